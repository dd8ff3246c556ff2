#include "deck_settings.h"

#include <QSettings>

namespace {

constexpr char kExactDecoder[] = "decoding/exact";

struct DeckStore : QSettings {
    DeckStore() : QSettings(QSettings::IniFormat, QSettings::UserScope, "vori", "deck") {}
};

}  // namespace

bool ExactDecoderChosen() { return DeckStore().value(kExactDecoder, false).toBool(); }

// Written through at once: Close ends the deck without unwinding.
void ChooseExactDecoder(bool exact) {
    DeckStore store;
    store.setValue(kExactDecoder, exact);
    store.sync();
}
