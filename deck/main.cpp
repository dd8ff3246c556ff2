// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "deck_window.h"
#include "single_instance.h"
#include "start_up.h"

namespace {

// The tape named on the command line ("vori TAPE", or "vori -- TAPE"), as an
// absolute path, since a second start hands it to a deck running elsewhere.
QString TapeArgument(QStringList arguments) {
    arguments.removeFirst();
    if (!arguments.isEmpty() && arguments.front() == "--") arguments.removeFirst();
    if (arguments.isEmpty() || arguments.front().isEmpty()) return {};
    return QFileInfo(arguments.front()).absoluteFilePath();
}

}  // namespace

// One deck per user: a second start hands its tape, if any, to the running
// one, brings it to the front and ends. The program always ends with 0.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString tape = TapeArgument(QApplication::arguments());
    SingleInstance instance;
    if (!instance.Claim(tape)) {
        QApplication::setApplicationName("Testing");
        return 0;
    }
    QApplication::setApplicationName(kApplicationTitle);
    if (!CreateForms()) return 0;
    instance.on_second_start = [](const QString& handed_over) {
        BringDeckToFront();
        if (!handed_over.isEmpty()) OpenHandedTape(handed_over);
    };
    TheForms().deck->show();
    if (!tape.isEmpty()) OpenHandedTape(tape);
    QApplication::exec();
    DestroyForms();
    return 0;
}
