#include <QApplication>

#include "deck_window.h"
#include "single_instance.h"
#include "start_up.h"

// One deck per user: a second start brings the running one to the front and
// ends. The program reads no arguments and always ends with 0.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    SingleInstance instance;
    if (!instance.Claim()) {
        QApplication::setApplicationName("Testing");
        return 0;
    }
    QApplication::setApplicationName(kApplicationTitle);
    if (!CreateForms()) return 0;
    instance.on_second_start = BringDeckToFront;
    TheForms().deck->show();
    QApplication::exec();
    DestroyForms();
    return 0;
}
