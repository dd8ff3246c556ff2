// SPDX-License-Identifier: GPL-2.0-or-later
#include "help_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "codepage.h"
#include "qt_paths.h"
#include "message_box.h"

namespace {

constexpr const char* kContentsTopic = "contents";
// Marks the links ShowTopics writes, such as "topic:play", so that the click handler can tell them
// from links within the help page.
constexpr const char* kTopicScheme = "topic";
constexpr const char* kHelpFileName = "VORI.hlp";

}  // namespace

HelpWindow::HelpWindow() : browser_(new QTextBrowser(this)) {
    setWindowTitle("VORI Help");
    resize(520, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    // Left to itself the browser would try to load a clicked link as a document; each click is
    // handled below instead.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // "topic:play" carries its anchor in the path, "#play" in the fragment. An absolute link
        // with another scheme does nothing.
        if (link.scheme() == kTopicScheme)
            Open(link.path());
        else if (link.isRelative())
            Open(link.fragment());
    });
}

QString HelpWindow::Locate(const QString& folder) {
    const QString here = QDir(folder).filePath(kHelpFileName);
    if (QFileInfo(here).isFile()) return here;
    const QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                     QString("vori/") + kHelpFileName);
    return installed.isEmpty() ? here : installed;
}

QList<QPair<QString, QString>> HelpWindow::Topics(const QString& html) {
    // The lazy (.*?) ends a title at the first </a>, and the dot matches line breaks too, so a
    // title may span lines. An anchor with attributes besides name is not matched.
    static const QRegularExpression kAnchor(
        R"re(<a\s+name="([^"]+)"\s*>(.*?)</a>)re",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QList<QPair<QString, QString>> topics;
    for (const auto& match : kAnchor.globalMatch(html))
        topics.append({match.captured(1), match.captured(2).trimmed()});
    return topics;
}

// On failure html_ keeps its former text, so callers go on only when this returns true.
bool HelpWindow::Load() {
    QFile file(help_file);
    if (!file.open(QIODevice::ReadOnly)) {
        const std::string name = PathFromQt(help_file);
        ShowMessageBox("Cannot open the help file " + name + ".", "VORI Help", this);
        return false;
    }
    html_ = QString::fromUtf8(file.readAll());
    return true;
}

void HelpWindow::Open(const QString& anchor) {
    // The browser may be showing the topic list, so the page is set again before scrolling. Link
    // clicks come here without Load and use the text last read.
    browser_->setHtml(html_);
    browser_->scrollToAnchor(anchor);
    Present();
}

void HelpWindow::Present() {
    show();
    raise();
    activateWindow();
}

void HelpWindow::ShowContents() {
    if (Load()) Open(kContentsTopic);
}

void HelpWindow::ShowTopics() {
    if (!Load()) return;
    QString list = "<h2>Help Topics</h2><ul>";
    // The three-argument arg fills all places in one pass, so a "%1" within a title stays as it
    // is.
    for (const auto& [anchor, title] : Topics(html_))
        list += QString("<li><a href=\"%1:%2\">%3</a></li>").arg(kTopicScheme, anchor, title);
    browser_->setHtml(list + "</ul>");
    Present();
}
