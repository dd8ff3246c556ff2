#include "main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "about_window.h"
#include "artwork.h"
#include "build.h"
#include "codepage.h"
#include "ep_button.h"
#include "extract.h"
#include "file_dialog.h"
#include "file_io.h"
#include "message_box.h"
#include "progress_window.h"
#include "registry_store.h"
#include "temp_files.h"

TfrmMain* frmMain = nullptr;

namespace {

// A deck this close to a screen edge lands on it.
constexpr int kSnap = 20;
const QRect kTapeLabel(11, 107, 103, 17);
constexpr qint64 kEventSliceMs = 5;

std::string CurrentFolder() { return std::filesystem::current_path().string(); }

// The tape file type, once: nothing is written while ".tap" exists, whatever it holds.
void RegisterTapeType(const std::string& folder) {
    Registry classes(RegistryRoot::kClassesRoot);
    if (classes.OpenKey(".tap", false)) return;
    classes.OpenKey(".tap", true);
    classes.WriteString("", "tapfile");
    classes.WriteString("Content Type", "EP128k Tape File");
    classes.OpenKey("tapfile", true);
    classes.WriteString("", "EP128k Tape File");
    classes.WriteBinaryData("EditFlags", {0, 0, 0, 0});
    classes.OpenKey("tapfile\\Shell", true);
    classes.WriteString("", "");
    classes.OpenKey("tapfile\\DefaultIcon", true);
    classes.WriteString("", folder + "/VORI.exe,4");
    classes.CloseKey();
}

void RecordFolder(const std::string& folder) {
    Registry user(RegistryRoot::kCurrentUser);
    user.OpenKey("Software\\VORI", true);
    user.WriteString("Path", folder);
    user.CloseKey();
}

QSize PrimaryScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

}  // namespace

TfrmMain::TfrmMain(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), ScreenSize(PrimaryScreenSize) {
    BuildComponents();
    BuildMenu();
    InstallReportCallbacks();
    const std::string folder = CurrentFolder();
    RegisterTapeType(folder);
    RecordFolder(folder);
    Help.help_file = QString::fromStdString(folder + "/VORI.hlp");
    dlgOpen.initial_dir = dlgSave.initial_dir = Utf8ToWin1252(folder).value_or("");
    const std::string deckSkin = SkinPath("DECK");
    imgDeck->setPixmap(FileExists(deckSkin) ? LoadBitmapFile(deckSkin) : LoadBuiltInBitmap("DECK"));
    imgDeck->resize(imgDeck->pixmap().size());
    CreateButtons();
    temp_folder = LocateTempFolder();
    AudioStale = true;
    log.hidden = false;
    mnuHide->setChecked(false);
    InstallPlayer();
    const QSize screen = ScreenSize();
    move((screen.width() - kWidth) / 2, (screen.height() - kHeight) / 2);
}

TfrmMain::~TfrmMain() {
    RecordButton = PlayButton = StopButton = PauseButton = EjectButton = nullptr;
}

void TfrmMain::BuildComponents() {
    setWindowTitle(QString::fromStdString(Win1252ToUtf8(ApplicationTitle())));
    setFixedSize(kWidth, kHeight);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    setFont(FormFont());

    imgDeck = new TImage(this);
    imgDeck->move(0, 0);
    // Presses on the picture, and those a disabled key lets through, reach the window.
    imgDeck->setAttribute(Qt::WA_TransparentForMouseEvents);

    txtInput = new QLabel(this);
    txtInput->setGeometry(kTapeLabel);
    txtInput->setToolTip("Input TAPE file");
    txtInput->setAlignment(Qt::AlignCenter);
    txtInput->setAutoFillBackground(true);
    QPalette label = txtInput->palette();
    label.setColor(QPalette::Window, QColor(0, 128, 0));
    label.setColor(QPalette::WindowText, Qt::black);
    txtInput->setPalette(label);
    QFont bold = FormFont();
    bold.setBold(true);
    txtInput->setFont(bold);
    txtInput->hide();

    InstallFileDialog(dlgOpen, DialogKind::kOpen, this);
    InstallFileDialog(dlgSave, DialogKind::kSave, this);
}

QAction* TfrmMain::AddItem(QMenu* menu, const char* caption, void (TfrmMain::*handler)(),
                           QKeySequence shortcut) {
    QAction* item = menu->addAction(caption);
    item->setShortcut(shortcut);
    // Shortcuts act while the deck has the keyboard focus, menu open or not.
    if (!shortcut.isEmpty()) addAction(item);
    if (handler)
        connect(item, &QAction::triggered, this,
                [this, handler] { RunEventHandler([this, handler] { (this->*handler)(); }); });
    return item;
}

void TfrmMain::BuildMenu() {
    mnuPopup = new QMenu(this);
    mnuCommands = mnuPopup->addMenu("Commands");
    mnuConversion = mnuPopup->addMenu("Conversion");
    mnuExtract = AddItem(mnuConversion, "Extract a .TAP file", &TfrmMain::mnuExtractClick);
    mnuBuild = AddItem(mnuConversion, "Build a .TAP file", &TfrmMain::mnuBuildClick);
    mnuSettings = mnuPopup->addMenu("Settings");
    mnuSpeed = mnuSettings->addMenu("Speed");
    actHalf = AddItem(mnuSpeed, "Half", &TfrmMain::mnuHalfClick, Qt::CTRL | Qt::Key_H);
    actNormal = AddItem(mnuSpeed, "Normal", &TfrmMain::mnuNormalClick, Qt::CTRL | Qt::Key_N);
    actMax = AddItem(mnuSpeed, "Max", &TfrmMain::mnuMaxClick, Qt::CTRL | Qt::Key_M);
    // Radio items, each in a group of its own: the menu never moves the tick by itself.
    for (QAction* speed : {actHalf, actNormal, actMax}) {
        speed->setCheckable(true);
        (new QActionGroup(speed))->addAction(speed);
    }
    SyncSpeedChecks();
    mnuHide = AddItem(mnuSettings, "Hide output box", &TfrmMain::mnuHideClick);
    mnuHide->setCheckable(true);
    mnuHelp = mnuPopup->addMenu("Help");
    mnuWelcome = AddItem(mnuHelp, "Welcome", &TfrmMain::mnuWelcomeClick, Qt::Key_F1);
    mnuContents = AddItem(mnuHelp, "Contents", &TfrmMain::mnuContentsClick);
    mnuHelp->addSeparator();
    mnuWeb = AddItem(mnuHelp, "VORI Home Page", &TfrmMain::mnuWebClick);
    mnuHelp->addSeparator();
    mnuAbout = AddItem(mnuHelp, "About...", &TfrmMain::mnuAboutClick);
    mnuPopup->addSeparator();
    mnuMinimize = AddItem(mnuPopup, "Minimize", &TfrmMain::mnuMinimizeClick);
    mnuPopup->addSeparator();
    mnuClose = AddItem(mnuPopup, "Close", &TfrmMain::mnuCloseClick, Qt::CTRL | Qt::Key_X);
    mnuPopup->setDefaultAction(mnuClose);
}

// The globals are set once all five stand: a key that fails to load takes the
// deck with it, and no global may point into it then.
void TfrmMain::CreateButtons() {
    auto* record = new TEpButton(this, "RECORD", 1, 10, 'R');
    auto* play = new TEpButton(this, "PLAY", 2, 31, 'P');
    auto* stop = new TEpButton(this, "STOP", 3, 52, 'S');
    auto* pause = new TEpButton(this, "PAUSE", 4, 73, 'U');
    auto* eject = new TEpButton(this, "EJECT", 5, 94, 'E');
    RecordButton = record;
    PlayButton = play;
    StopButton = stop;
    PauseButton = pause;
    EjectButton = eject;
    RecordButton->Enable();
    PlayButton->Enable();
}

void TfrmMain::InstallReportCallbacks() {
    log.on_dock = [this] { DockOutputBox(); };
    log.on_show = [] {
        if (frmProgress) frmProgress->show();
    };
    log.on_line_added = [](const std::string& line) {
        if (frmProgress) frmProgress->AddLine(line);
    };
    log.on_repaint = [] {
        if (frmProgress) frmProgress->RepaintNow();
    };
    log.on_cleared = [] {
        if (frmProgress) frmProgress->Clear();
    };
    // The focus comes back from the box within VORI only: never from another
    // program, nor while the About box holds the deck disabled.
    log.on_focus_deck = [this] {
        if (!isEnabled() || !QApplication::activeWindow()) return;
        activateWindow();
        setFocus();
    };
    // Letting queued events run costs about a microsecond even when none
    // wait; the synthesis asks once per byte, so they run every few
    // milliseconds instead, which keeps the deck as responsive.
    log.on_let_events_run = [pumped = QElapsedTimer()]() mutable {
        if (pumped.isValid() && !pumped.hasExpired(kEventSliceMs)) return;
        QCoreApplication::processEvents();
        pumped.start();
    };
    log.on_message_box = [this](const std::string& text, const std::string& caption) {
        ShowMessageBox(text, caption, this);
    };
}

void TfrmMain::DockOutputBox() {
    if (frmProgress) frmProgress->move(x() + kWidth, y());
}

std::vector<std::string> TfrmMain::AskOpen(const OpenRequest& request) {
    // One tape image is asked with the dialog as PLAY leaves it, opening at the
    // last choice; a choice of any files is set up for its run only.
    const bool one_tape = !request.multiple && request.filter_index == 1;
    if (!one_tape) {
        dlgOpen.allow_multi_select = request.multiple;
        dlgOpen.filter_index = request.filter_index;
        dlgOpen.file_name = request.file_name;
    }
    const bool chosen = dlgOpen.Execute();
    if (!one_tape) {
        dlgOpen.allow_multi_select = false;
        dlgOpen.filter_index = 1;
        dlgOpen.file_name = "*.tap";
    }
    if (!chosen) return {};
    return dlgOpen.files;
}

std::optional<std::string> TfrmMain::AskSave(const std::string& file_name) {
    repaint();
    if (!file_name.empty()) dlgSave.file_name = file_name;
    if (!dlgSave.Execute()) return std::nullopt;
    return dlgSave.file_name;
}

void TfrmMain::SyncSpeedChecks() {
    actHalf->setChecked(speed_ == Speed::kHalf);
    actNormal->setChecked(speed_ == Speed::kNormal);
    actMax->setChecked(speed_ == Speed::kMax);
}

void TfrmMain::ShowTapeLabel(const std::string& caption) {
    const QString text = QString::fromStdString(Win1252ToUtf8(caption));
    txtInput->setText(text);
    txtInput->setToolTip(text);
    txtInput->show();
}

void TfrmMain::HideTapeLabel() { txtInput->hide(); }

std::string TfrmMain::TapeLabel() const {
    return Utf8ToWin1252(txtInput->text().toStdString()).value_or("");
}

void TfrmMain::HideOutputBox() {
    if (frmProgress) frmProgress->hide();
}

void TfrmMain::imgDeckMouseDown(Qt::MouseButton button, int x, int y) {
    if (button != Qt::LeftButton) return;
    DragX = x;
    DragY = y;
    imgDeckTag = 1;
}

void TfrmMain::imgDeckMouseUp(Qt::MouseButton button) {
    if (button == Qt::LeftButton) imgDeckTag = 0;
}

void TfrmMain::imgDeckMouseMove(int x, int y) {
    if (imgDeckTag != 1) return;
    const QSize screen = ScreenSize();
    const QRect deck = frameGeometry();
    const bool boxShown = frmProgress && frmProgress->isVisible();
    const int boxWidth = boxShown ? frmProgress->frameGeometry().width() : 0;
    int newLeft = deck.left() + x - DragX;
    int newTop = deck.top() + y - DragY;
    if (newLeft < kSnap)
        newLeft = 0;
    else if (screen.width() - kSnap - boxWidth < newLeft + deck.width())
        newLeft = screen.width() - deck.width() - boxWidth;
    if (newTop < kSnap)
        newTop = 0;
    else if (screen.height() - kSnap < newTop + deck.height())
        newTop = screen.height() - deck.height();
    move(newLeft, newTop);
    if (boxShown) frmProgress->move(newLeft + kWidth, newTop);
}

void TfrmMain::mousePressEvent(QMouseEvent* event) {
    // A press on the tape label, while it is shown, is the label's.
    const QPoint at = event->position().toPoint();
    if (txtInput->isVisible() && txtInput->geometry().contains(at)) return;
    imgDeckMouseDown(event->button(), at.x(), at.y());
}

void TfrmMain::mouseMoveEvent(QMouseEvent* event) {
    // Measured from where the deck was last put, not from where the window
    // system has it yet, so a window manager that moves late brings no jitter.
    const QPoint at = event->globalPosition().toPoint() - frameGeometry().topLeft();
    imgDeckMouseMove(at.x(), at.y());
}

void TfrmMain::mouseReleaseEvent(QMouseEvent* event) { imgDeckMouseUp(event->button()); }

void TfrmMain::contextMenuEvent(QContextMenuEvent* event) { mnuPopup->popup(event->globalPos()); }

// Any way out but Close ends the message loop and leaves the temporary wave file.
void TfrmMain::closeEvent(QCloseEvent* event) {
    event->accept();
    QCoreApplication::quit();
}

// Neither runs inside a build of audio, whose log it would clear and whose queued clicks it
// would answer in the middle.
void TfrmMain::mnuExtractClick() {
    if (!Converting) ExtractTapeImage(*this, log);
}

void TfrmMain::mnuBuildClick() {
    if (Converting) return;
    // Found anew for every build, which makes the folder again if it has gone.
    temp_folder = LocateTempFolder();
    BuildTapeImage(temp_folder, *this, log);
}

void TfrmMain::mnuMinimizeClick() { showMinimized(); }

void TfrmMain::mnuCloseClick() {
    if (!wave_path.empty()) DeleteFileAt(wave_path);
    std::fflush(nullptr);
    std::_Exit(0);
}

void TfrmMain::mnuHideClick() {
    log.hidden = !log.hidden;
    mnuHide->setChecked(log.hidden);
    DockOutputBox();
    if (frmProgress) frmProgress->setVisible(!log.hidden);
    mnuAbout->setEnabled(!log.hidden);
}

void TfrmMain::mnuWelcomeClick() { Help.ShowContents(); }

void TfrmMain::mnuContentsClick() { Help.ShowTopics(); }

void TfrmMain::mnuWebClick() { QDesktopServices::openUrl(QUrl(HomePage)); }

void TfrmMain::mnuAboutClick() { ShowAbout(); }

void TfrmMain::ShowAbout() {
    setEnabled(false);
    if (frmAbout) frmAbout->show();
}
