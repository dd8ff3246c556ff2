// SPDX-License-Identifier: GPL-2.0-or-later
#include "deck_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdlib>

#include "deck_window.h"
#include "file_dialog.h"
#include "message_box.h"
#include "start_up.h"
#include "tape_contents_window.h"

std::vector<ShownBox> shown_boxes;

namespace {

// Empty until MakePrivateHome has run; ConfigHome and StoreFile build on it.
QString home;

void SetVariable(const char* name, const QString& value) { qputenv(name, value.toUtf8()); }

void MakePrivateHome() {
    // Static, so that the folder lasts until the process ends and every start of the deck shares
    // it.
    static QTemporaryDir folder;
    home = folder.path();
    for (const char* sub : {"config", "cache", "tmp"}) QDir(home).mkpath(sub);
    SetVariable("HOME", home);
    SetVariable("XDG_CONFIG_HOME", home + "/config");
    SetVariable("XDG_CACHE_HOME", home + "/cache");
    SetVariable("TMPDIR", home + "/tmp");
}

}  // namespace

QString ConfigHome() { return home + "/config"; }

QString StoreFile() { return ConfigHome() + "/vori/deck.ini"; }

DeckWindow* Deck() { return TheForms().deck; }

OutputBox* Box() { return TheForms().output_box; }

AboutBox* About() { return TheForms().about_box; }

std::vector<DeckKey*> DeckKeys() {
    const DeckWindow* deck = Deck();
    if (!deck) return {};
    return {deck->record_key, deck->play_key, deck->stop_key, deck->pause_key, deck->eject_key};
}

int RunInDeckHome(int argc, char** argv, const std::function<int()>& part) {
    MakePrivateHome();
    // A platform set from outside is kept; otherwise the tests run without a display. QApplication
    // reads the variable as it is built, so it must be set before.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) SetVariable("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SetApplicationTitle(kApplicationTitle);
    // Boxes are noted rather than shown, so that no test waits for a click.
    message_box_answer = [](const QString& text, const QString& caption) {
        shown_boxes.push_back({text, caption});
    };
    return part();
}

int RunDeckTest(int argc, char** argv, QObject& test) {
    return RunInDeckHome(argc, argv, [&] { return QTest::qExec(&test, argc, argv); });
}

// Every start finds an empty settings store unless the test writes one or
// keeps the last start's, and no dialog answers left by an earlier test.
DeckStart::DeckStart(Settings settings) : previous_(QDir::currentPath()) {
    // Before CreateForms, since the deck takes the current folder for its start folder.
    QDir::setCurrent(folder_.path());
    if (settings == Settings::kFresh) QFile::remove(StoreFile());
    shown_boxes.clear();
    file_dialog_answer = nullptr;
    unsaved_answer = nullptr;
    text_answer = nullptr;
}

DeckStart::~DeckStart() {
    // The forms go while their folder still exists, and the process leaves that folder before
    // folder_ removes it.
    DestroyForms();
    QDir::setCurrent(previous_);
}

void DeckStart::WriteFile(const QString& name, const QByteArray& content) const {
    const QString path = folder_.filePath(name);
    // For "files/HELLO.BAS" this makes files first, as opening a file makes no folders.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(content);
}

bool DeckStart::Start() {
    if (!CreateForms()) return false;
    Deck()->window()->show();
    return true;
}
