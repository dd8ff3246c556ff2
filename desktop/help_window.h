// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

// The help system: a window that shows VORI's help file, an HTML page in which
// every topic begins with an anchor <a name="topic">Title</a>. The topic named
// "contents" is where the help opens. A help file that cannot be read is
// reported here, when it is opened, not before.
class HelpWindow : public QWidget {
public:
    HelpWindow();

    // The help file's full path; set once at start, read at every opening.
    QString help_file;

    // Where "VORI.hlp" is for a deck started in folder: there, else installed
    // under a data folder (XDG_DATA_HOME, XDG_DATA_DIRS) as vori/VORI.hlp. When
    // neither holds it, folder's, which the missing file's message then names.
    static QString Locate(const QString& folder);

    // Opens the help file at its contents topic (the original's HELP_CONTENTS).
    void ShowContents();
    // Shows the list of topics; choosing one opens it (HELP_FINDER).
    void ShowTopics();
    // The topics of the file as (anchor, title), in their order in the file.
    static QList<QPair<QString, QString>> Topics(const QString& html);

    QTextBrowser* Browser() const { return browser_; }

private:
    bool Load();
    void Open(const QString& anchor);
    void Present();

    QTextBrowser* browser_;
    QString html_;
};
