#include "message_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <exception>

#include "codepage.h"

void ShowMessageBox(const std::string& text, const std::string& caption, QWidget* parent) {
    const QString shownText = QString::fromStdString(Win1252ToUtf8(text));
    const QString shownCaption = QString::fromStdString(Win1252ToUtf8(caption));
    if (MessageBoxAnswer) return MessageBoxAnswer(shownText, shownCaption);
    QMessageBox box(QMessageBox::NoIcon, shownCaption, shownText, QMessageBox::Ok, parent);
    box.exec();
}

std::string ApplicationTitle() {
    return Utf8ToWin1252(QCoreApplication::applicationName().toStdString()).value_or("VORI");
}

void RunEventHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        // The text of a platform error is UTF-8 when it names a file on disk.
        const std::string text = Utf8ToWin1252(error.what()).value_or(error.what());
        ShowMessageBox(text, ApplicationTitle());
    }
}
