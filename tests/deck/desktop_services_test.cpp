// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop stand-ins: file dialogs, the settings store, the help window and
// the error box of event handlers.
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <stdexcept>

#include "deck_harness.h"
#include "deck_settings.h"
#include "file_dialog.h"
#include "help_window.h"
#include "message_box.h"
#include "single_instance.h"

namespace {

// Puts the deck's desktop helpers through their paces in throw-away folders and checks what they
// leave behind: dialog widgets, the settings file, recorded message boxes, the folder where
// instances meet. No person is needed, since boxes are collected in shown_boxes and
// file_dialog_answer plays the user. Both are globals shared by the tests, so init resets them,
// and the settings file, before each test function and data row. The current folder is not reset;
// a test that depends on it sets it first.
QString Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sets an environment variable (unsets it for a null value) until the end of the scope.
class ScopedVariable {
public:
    // Takes the old value in the initialisers, before the body changes the variable. The name is
    // kept as a bare pointer, so pass a string literal or something else that outlives the object.
    ScopedVariable(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
        // Tests for null, not for empty: an empty but non-null string sets the variable to an
        // empty text, while QString() unsets it.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    // Runs on an early return too, so a failing QVERIFY, which returns from the test function,
    // does not leak the changed environment into later tests.
    ~ScopedVariable() {
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    // Tells an unset variable from one set to an empty text, so that restoring does not turn the
    // one into the other.
    bool had_;
    QByteArray previous_;
};

}  // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for its
// namesake, which then runs once for each row.
class DesktopServicesTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        shown_boxes.clear();
        // Drops the previous test's lambda, which may hold references to local variables that are
        // gone by now.
        file_dialog_answer = nullptr;
        QFile::remove(StoreFile());
    }

    void FiltersBecomeQtNameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        // The name keeps its own brackets and the patterns are added behind it. "*.*" turns into
        // "*", because in Qt's matching "*.*" would miss names without a dot.
        QTest::newRow("tape images")
            << QString(kTapeFilter) << "EP Tape Files (*.tap) (*.tap);;All files (*.*) (*)";
        // Semicolons between patterns become blanks, the separator Qt expects inside the brackets.
        QTest::newRow("several patterns") << "Texts|*.txt;*.doc"
                                          << "Texts (*.txt *.doc)";
        QTest::newRow("a name without its patterns") << "Pictures|*.bmp"
                                                     << "Pictures (*.bmp)";
        // Without a "|" there is no pattern to pair with the name, so the entry is dropped and the
        // result is empty.
        QTest::newRow("a name without patterns after it") << "Lonely"
                                                          << "";
    }
    void FiltersBecomeQtNameFilters() {
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(QtNameFilters(filter.toStdString()), expected);
    }

    // The dialogs are set up but never run; the test reads the result from their child widgets.
    // The object names used for the search are those of Qt's own widget dialog, so these checks
    // depend on that dialog, not a native one.
    void TheDialogWindowTakesTheSettings() {
        QTemporaryDir start, last;
        QDir::setCurrent(start.path());
        FileDialog open_dialog = TapeOpenDialog();
        FileDialog save_dialog = TapeSaveDialog();
        open_dialog.initial_dir = start.path().toStdString();
        QFileDialog open;
        SetUpFileDialog(open, open_dialog, DialogKind::kOpen);
        QCOMPARE(open.acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(open.fileMode(), QFileDialog::ExistingFile);
        // The filters read as the original writes them; "*.*" matches every file.
        const QComboBox* types = open.findChild<QComboBox*>("fileTypeCombo");
        QCOMPARE(types->currentText(), QString("EP Tape Files (*.tap)"));
        QStringList shown;
        for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        QCOMPARE(shown, (QStringList{"EP Tape Files (*.tap)", "All files (*.*)"}));
        QCOMPARE(open.findChild<QFileSystemModel*>()->nameFilters(), QStringList{"*.tap"});
        // A fresh tape dialog starts with the pattern in the name field instead of a file name.
        QCOMPARE(open.findChild<QLineEdit*>("fileNameEdit")->text(), QString("*.tap"));
        QCOMPARE(open.defaultSuffix(), QString("tap"));
        QCOMPARE(open.directory().path(), start.path());
        open_dialog.allow_multi_select = true;
        // The index counts from one: 2 picks the second filter, "All files (*.*)".
        open_dialog.filter_index = 2;
        // A full path is split: its folder wins over initial_dir, which still names the start
        // folder, and only "GAMES.tap" reaches the name field.
        open_dialog.file_name = (last.path() + "/GAMES.tap").toStdString();
        QFileDialog several;
        SetUpFileDialog(several, open_dialog, DialogKind::kOpen);
        QCOMPARE(several.fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(several.findChild<QComboBox*>("fileTypeCombo")->currentText(),
                 QString("All files (*.*)"));
        QCOMPARE(several.findChild<QFileSystemModel*>()->nameFilters(), QStringList{"*"});
        QCOMPARE(several.findChild<QLineEdit*>("fileNameEdit")->text(), QString("GAMES.tap"));
        QCOMPARE(several.directory().path(), last.path());
        QFileDialog save;
        SetUpFileDialog(save, save_dialog, DialogKind::kSave);
        QCOMPARE(save.acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(!save.testOption(QFileDialog::DontConfirmOverwrite));
        // The same window is set up a second time, so the option has to follow the changed setting
        // and not only the defaults of a new window.
        save_dialog.overwrite_prompt = false;
        SetUpFileDialog(save, save_dialog, DialogKind::kSave);
        QVERIFY(save.testOption(QFileDialog::DontConfirmOverwrite));
    }

    void AnAcceptedChoiceMakesItsFolderCurrent() {
        QTemporaryDir start, other;
        QDir::setCurrent(start.path());
        FileDialog dialog;
        InstallFileDialog(dialog, DialogKind::kOpen, nullptr);
        // Starts with the other kind, so that kOpen can only have come from the callback.
        DialogKind asked = DialogKind::kSave;
        file_dialog_answer = [&](DialogKind kind, FileDialog& settings) {
            asked = kind;
            settings.file_name = (other.path() + "/GAMES.tap").toStdString();
            return true;
        };
        QVERIFY(dialog.Execute());
        QCOMPARE(asked, DialogKind::kOpen);
        QCOMPARE(QDir::currentPath(), other.path());
        QCOMPARE(dialog.files.size(), size_t(1));
        // Goes back to the start folder, since the accepted choice above moved away from it. The
        // refused one below fills in a file name as well, which shows that the answer, not the
        // name, decides about the move.
        QDir::setCurrent(start.path());
        file_dialog_answer = [&](DialogKind, FileDialog& settings) {
            settings.file_name = (other.path() + "/GAMES.tap").toStdString();
            return false;
        };
        QVERIFY(!dialog.Execute());
        QCOMPARE(QDir::currentPath(), start.path());
    }

    void TheStoreKeepsAwkwardValues_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("quotes and backslashes") << R"(C:\back\slash "and quotes")";
        QTest::newRow("outside ASCII") << QString::fromUtf8("/home/user/caf\u00e9 \u20ac");
        QTest::newRow("a line break") << "two\nlines";
        // Written without escaping, the first line would read as a section header and the second
        // as another Path entry.
        QTest::newRow("ini syntax") << "[General]\nPath=/elsewhere ; not a comment = #";
    }
    void TheStoreKeepsAwkwardValues() {
        QFETCH(QString, folder);
        // The result holds a failure only when the write failed, so an empty one means success.
        QVERIFY(!RecordStartFolder(folder));
        RememberOpenFolder(folder + "/open");
        // A negative coordinate and one beyond 16 bits: both have to survive the trip through
        // text.
        RememberDeckPlace(QPoint(-3, 70000));
        QCOMPARE(StartFolder(), folder);
        QCOMPARE(DeckSettingsFile(), StoreFile());
        // A copy is read from its file, not from what this process holds of the store.
        const QString copy = StoreFile() + ".copy";
        // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(copy);
        QVERIFY(QFile::copy(StoreFile(), copy));
        QSettings reread(copy, QSettings::IniFormat);
        QCOMPARE(reread.value("Path").toString(), folder);
        QCOMPARE(reread.value("dialogs/open_folder").toString(), folder + "/open");
        QCOMPARE(reread.value("window/position").toPoint(), QPoint(-3, 70000));
        // "Path" stands outside any group, and the list is exact only because init removed the
        // store beforehand.
        QCOMPARE(reread.childGroups(), (QStringList{"dialogs", "window"}));
        QFile::remove(copy);
    }

    void AStoreThatCannotBeWrittenFailsOnlyForThePath() {
        // A file where the store's folder should be: nothing can be written there.
        QDir(ConfigHome() + "/vori").removeRecursively();
        // A plain file in the folder's place stops the writing even for root, whom permission bits
        // would not hold back.
        QFile blocker(ConfigHome() + "/vori");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const std::optional<Failure> failure = RecordStartFolder("/");
        QVERIFY(failure);
        QCOMPARE(QString::fromStdString(FailureText(*failure)),
                 QString("Failed to set data for 'Path'"));
        // The other choices are only forgotten.
        RememberSpeed("max");
        ChooseExactDecoder(true);
        // The blocker has to go before later tests need the store. The call after it replaces the
        // true chosen above.
        QVERIFY(QFile::remove(ConfigHome() + "/vori"));
        ChooseExactDecoder(false);
    }

    void AnEventHandlerShowsItsErrorUnderTheTitle() {
        // The exception must end inside RunEventHandler; if it came through, the test would never
        // reach the checks of the box.
        RunEventHandler([] { throw std::runtime_error("No MCI device open"); });
        QCOMPARE(shown_boxes.size(), size_t(1));
        QCOMPARE(shown_boxes[0].text, QString("No MCI device open"));
        QCOMPARE(shown_boxes[0].caption, QString("VORI 2.11"));
    }

    void ASecondInstanceFindsTheFirstAndTellsIt() {
        QTemporaryDir runtime;
        const ScopedVariable place("XDG_RUNTIME_DIR", runtime.path());
        // Declared outside the inner block because the first instance's handler refers to it and
        // must not outlive it.
        QStringList handed;
        {
            SingleInstance first;
            first.on_second_start = [&handed](const QString& tape) { handed << tape; };
            QVERIFY(first.Claim());
            QVERIFY(QFile::exists(runtime.filePath("vori/VORI")));
            SingleInstance second;
            QVERIFY(!second.Claim());
            // The message arrives through the event loop, which QTRY_COMPARE keeps running while
            // it waits. A start without a tape hands over an empty string.
            QTRY_COMPARE(handed, QStringList{QString()});
            // A path as the file system holds it, with a character outside ASCII and a blank.
            const QString tape = QString::fromUtf8("/tapes/caf\u00e9 n\u00ba 1/GAME.TAP");
            SingleInstance third;
            QVERIFY(!third.Claim(tape));
            QTRY_COMPARE(handed, (QStringList{QString(), tape}));
        }
        // The inner block has destroyed the first instance, so its claim must have ended with it
        // and a newcomer counts as first again.
        SingleInstance after_the_first_ended;
        QVERIFY(after_the_first_ended.Claim());
    }

    // The runtime folder when it is the user's own and private; else the
    // temporary folder, as long as nobody else can enter the folder there.
    void InstancesMeetInTheRuntimeFolderOrElseInTheTemporaryOne_data() {
        QTest::addColumn<QString>("runtime");  // "private", "open", "relative" or "unset"
        QTest::addColumn<bool>("planted_open");
        QTest::addColumn<QString>("expected");  // "runtime", "temporary" or "none"
        QTest::newRow("the user's private runtime folder") << "private" << false << "runtime";
        QTest::newRow("a runtime folder others may enter") << "open" << false << "temporary";
        QTest::newRow("a relative runtime folder") << "relative" << false << "temporary";
        QTest::newRow("no runtime folder") << "unset" << false << "temporary";
        // The test cannot make a folder owned by someone else, so the same user's folder with mode
        // 0777 takes its part.
        QTest::newRow("another's folder in the temporary one") << "unset" << true << "none";
        QTest::newRow("the runtime folder wins over a planted one")
            << "private" << true << "runtime";
    }
    void InstancesMeetInTheRuntimeFolderOrElseInTheTemporaryOne() {
        QFETCH(QString, runtime);
        QFETCH(bool, planted_open);
        QFETCH(QString, expected);
        QTemporaryDir runtime_folder, temporary;
        // QTemporaryDir creates its folder for the owner alone, so "private" needs no step and
        // only "open" has to be widened.
        if (runtime == "open") QVERIFY(chmod(QFile::encodeName(runtime_folder.path()), 0755) == 0);
        const QString runtime_value = runtime == "unset"      ? QString()
                                      : runtime == "relative" ? QString("run/user")
                                                              : runtime_folder.path();
        const ScopedVariable place("XDG_RUNTIME_DIR", runtime_value);
        // Qt takes the temporary folder from TMPDIR on Unix, so the fallback lands in this test's
        // own folder.
        const ScopedVariable temp("TMPDIR", temporary.path());
        // The name carries the effective user id: for user 1000 it is "vori-1000".
        const QString fallback = temporary.filePath("vori-" + QString::number(geteuid()));
        if (planted_open) {
            QVERIFY(QDir().mkpath(fallback));
            // mkpath is subject to the umask, so the wide mode has to be set separately.
            QVERIFY(chmod(QFile::encodeName(fallback), 0777) == 0);
        }
        const QString folder = expected == "runtime"     ? runtime_folder.filePath("vori")
                               : expected == "temporary" ? fallback
                                                         : QString();
        QCOMPARE(SingleInstance::MeetingFolder(), folder);
        // Without a safe place the deck runs alone rather than not at all, and listens nowhere.
        SingleInstance alone;
        QVERIFY(alone.Claim());
        // Covers both planted rows: the folder is left alone when it is refused and when the
        // runtime folder is used instead.
        if (planted_open) QVERIFY(!QFile::exists(fallback + "/VORI"));
    }

    void AMissingHelpFileIsReportedByTheHelpWindow() {
        HelpWindow help;
        help.help_file = "/nowhere/VORI.hlp";
        help.ShowContents();
        help.ShowTopics();
        // One box for each call; the first failure does not silence the second.
        QCOMPARE(shown_boxes.size(), size_t(2));
        QVERIFY(shown_boxes[0].text.contains("/nowhere/VORI.hlp"));
        QVERIFY(!help.isVisible());
    }

    void TheHelpFileTeachesEveryPartOfTheDeck() {
        // An unreadable file gives an empty text and thus no anchors, so the test then fails at
        // "contents".
        const QString html = Read(VORI_HELP_FILE);
        QStringList anchors;
        for (const auto& [anchor, title] : HelpWindow::Topics(html)) {
            QVERIFY(!title.isEmpty());
            anchors << anchor;
        }
        for (const char* topic : {"contents", "connecting", "playing", "speeds", "recording",
                                  "extract", "build", "skin", "tool"})
            QVERIFY2(anchors.contains(topic), topic);
    }

    void HelpOpensAtItsContentsOrItsTopics() {
        HelpWindow help;
        help.help_file = VORI_HELP_FILE;
        help.ShowContents();
        QVERIFY(help.isVisible());
        QVERIFY(help.Browser()->toPlainText().contains("Welcome to VORI"));
        help.ShowTopics();
        const QString topics = help.Browser()->toPlainText();
        QVERIFY(topics.startsWith("Help Topics"));
        QVERIFY(topics.contains("Recording a tape"));
        // The list may hold the title "Welcome to VORI", so the check includes the start of the
        // paragraph below it, which only the page itself has.
        QVERIFY(!topics.contains("Welcome to VORI\nVORI is"));
        // Plays a click on an entry: the link is "topic:" followed by the anchor in the help file.
        emit help.Browser()->anchorClicked(QUrl("topic:recording"));
        QVERIFY(help.Browser()->toPlainText().contains("Press RECORD"));
    }
};

int main(int argc, char** argv) {
    DesktopServicesTest test;
    return RunDeckTest(argc, argv, test);
}

#include "desktop_services_test.moc"
