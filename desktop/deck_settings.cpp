// SPDX-License-Identifier: GPL-2.0-or-later
#include "deck_settings.h"

#include <QSettings>
#include <QVariant>

namespace {

constexpr char kPath[] = "Path";
constexpr char kExactDecoder[] = "decoding/exact";
constexpr char kRepair[] = "decoding/repair";
constexpr char kSpeed[] = "transport/speed";
constexpr char kSink[] = "audio/sink";
constexpr char kSource[] = "audio/source";
constexpr char kOpenFolder[] = "dialogs/open_folder";
constexpr char kSaveFolder[] = "dialogs/save_folder";
constexpr char kDeckPlace[] = "window/position";

// Holds the format, scope and names in one place, so that reading, writing and DeckSettingsFile
// all reach the same file.
struct DeckStore : QSettings {
    DeckStore() : QSettings(QSettings::IniFormat, QSettings::UserScope, "vori", "deck") {}
};

// A key not in the store gives unset; with the default, an invalid QVariant, toString then yields
// an empty string and toBool false.
QVariant Read(const char* key, const QVariant& unset = {}) { return DeckStore().value(key, unset); }

// setValue changes only memory, so sync has to come before status: a file that cannot be written
// shows up only once the write is tried.
bool Write(const char* key, const QVariant& value) {
    DeckStore store;
    store.setValue(key, value);
    store.sync();
    return store.status() == QSettings::NoError;
}

}  // namespace

QString DeckSettingsFile() { return DeckStore().fileName(); }

// The one setter here that passes Write's result on; the others drop it.
std::optional<Failure> RecordStartFolder(const QString& folder) {
    if (!Write(kPath, folder)) return Failure::SettingNotKept(kPath);
    return std::nullopt;
}

QString StartFolder() { return Read(kPath).toString(); }

bool ExactDecoderChosen() { return Read(kExactDecoder).toBool(); }

// A choice that cannot be kept is no reason to stop the deck; the next start forgets it.
void ChooseExactDecoder(bool exact) { Write(kExactDecoder, exact); }

// Unlike the exact decoder, a missing key counts as true here, so only a stored false turns the
// repair off.
bool RepairChosen() { return Read(kRepair, true).toBool(); }

void ChooseRepair(bool repair) { Write(kRepair, repair); }

QString ChosenSpeed() { return Read(kSpeed).toString(); }

void RememberSpeed(const QString& name) { Write(kSpeed, name); }

QString ChosenSink() { return Read(kSink).toString(); }

void ChooseSink(const QString& name) { Write(kSink, name); }

QString ChosenSource() { return Read(kSource).toString(); }

void ChooseSource(const QString& name) { Write(kSource, name); }

QString LastOpenFolder() { return Read(kOpenFolder).toString(); }

void RememberOpenFolder(const QString& folder) { Write(kOpenFolder, folder); }

QString LastSaveFolder() { return Read(kSaveFolder).toString(); }

void RememberSaveFolder(const QString& folder) { Write(kSaveFolder, folder); }

std::optional<QPoint> DeckPlace() {
    // A place never stored comes back invalid. It must end as nullopt, because toPoint would turn
    // it into (0, 0), which is also a real position.
    const QVariant place = Read(kDeckPlace);
    if (!place.canConvert<QPoint>() || !place.isValid()) return std::nullopt;
    return place.toPoint();
}

void RememberDeckPlace(QPoint place) { Write(kDeckPlace, place); }
