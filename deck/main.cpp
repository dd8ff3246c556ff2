// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "deck_window.h"
#include "message_box.h"
#include "single_instance.h"
#include "start_up.h"

namespace {

// The tape named on the command line ("vori TAPE", or "vori -- TAPE"), as an
// absolute path, since a second start hands it to a deck running elsewhere.
// --help and --version are answered here and end the program before any deck
// is started or told.
QString TapeArgument(const QApplication& application) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Cassette deck for Enterprise 128 tape images.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("tape", "The tape image to load (after -- when it begins with -).",
                                 "[TAPE]");
    parser.process(application);
    const QStringList tapes = parser.positionalArguments();
    if (tapes.size() > 1) {
        std::fputs("vori: one tape at most\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    if (tapes.isEmpty() || tapes.front().isEmpty()) return {};
    return QFileInfo(tapes.front()).absoluteFilePath();
}

}  // namespace

// One deck per user: a second start hands its tape, if any, to the running
// one, brings it to the front and ends. The program always ends with 0.
int main(int argc, char** argv) {
    // The window class and the Wayland application id tie the deck to vori.desktop;
    // the title is what message boxes and the taskbar show.
    QApplication::setApplicationName("vori");
    QApplication::setApplicationVersion(VORI_VERSION);
    QGuiApplication::setDesktopFileName("vori");
    QApplication application(argc, argv);
    const QString tape = TapeArgument(application);
    SingleInstance instance;
    if (!instance.Claim(tape)) {
        SetApplicationTitle("Testing");
        return 0;
    }
    SetApplicationTitle(kApplicationTitle);
    if (!CreateForms()) return 0;
    instance.on_second_start = [](const QString& handed_over) {
        BringDeckToFront();
        if (!handed_over.isEmpty()) OpenHandedTape(handed_over);
    };
    TheForms().deck->window()->show();
    if (!tape.isEmpty()) OpenHandedTape(tape);
    QApplication::exec();
    DestroyForms();
    return 0;
}
