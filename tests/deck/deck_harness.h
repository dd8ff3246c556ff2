// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <vector>

class AboutBox;
class QAction;
class DeckKey;
class DeckWindow;
class OutputBox;

// What a deck test needs: a private home (HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// TMPDIR) made before the application object, message boxes answered into
// shown_boxes, and a current folder of the test's own for each start of the deck,
// with no answers to file dialogs or the tape contents window's questions left.

struct ShownBox {
    QString text;
    QString caption;
};
extern std::vector<ShownBox> shown_boxes;

// Sets up the private home and the application, then runs the test object.
int RunDeckTest(int argc, char** argv, QObject& test);
// As RunDeckTest, running part instead of a test object.
int RunInDeckHome(int argc, char** argv, const std::function<int()>& part);

// The per-user folders the deck reads, inside the private home.
QString ConfigHome();
QString StoreFile();

// The forms of the deck that stands; null while none does.
DeckWindow* Deck();
OutputBox* Box();
AboutBox* About();
// The standing deck's five keys, left to right; none while no deck stands.
std::vector<DeckKey*> DeckKeys();

// A part of the standing deck by its object name, as a user finds it on the
// screen: a menu item ("max_speed", "hide_output", "save_recording", ...), a
// menu ("menu", "device_menu"), a key ("play_key", ...), "tape_label",
// "deck_picture", "counter" or "contents_window". The test stops when there is none.
QObject* DeckPart(const char* name);
template <class Found = QAction>
Found* Part(const char* name) {
    return dynamic_cast<Found*>(DeckPart(name));
}

// Whether a start finds the settings the last one left, or none.
enum class Settings { kFresh, kKept };

// One start of the deck in a fresh current folder; the forms go with it.
class DeckStart {
public:
    explicit DeckStart(Settings settings = Settings::kFresh);
    ~DeckStart();
    DeckStart(const DeckStart&) = delete;
    DeckStart& operator=(const DeckStart&) = delete;

    // A file below the current folder, with its folders made.
    void WriteFile(const QString& name, const QByteArray& content) const;
    // Creates the forms (as start-up does) and shows the deck; false on a platform error.
    bool Start();
    QString Folder() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QString previous_;
};
