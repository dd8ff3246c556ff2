// SPDX-License-Identifier: GPL-2.0-or-later
#include "deck_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "about_box.h"
#include "artwork.h"
#include "build.h"
#include "codepage.h"
#include "deck_frame.h"
#include "deck_key.h"
#include "deck_settings.h"
#include "extract.h"
#include "file_dialog.h"
#include "file_io.h"
#include "message_box.h"
#include "output_box.h"
#include "qt_paths.h"
#include "tape_contents_window.h"
#include "tape_counter.h"
#include "temp_files.h"

namespace {

// A deck this close to a screen edge lands on it.
constexpr int kSnap = 20;
// In the deck's own pixels, over the picture that lies at (0, 0). A press inside it while the
// label is shown starts no drag.
const QRect kTapeLabel(11, 107, 103, 17);

std::string CurrentFolder() { return std::filesystem::current_path().string(); }

// A remembered folder that still stands, else fallback; as Windows-1252 for the dialogs.
std::string FolderOr(const QString& remembered, const std::string& fallback) {
    // A folder deleted since the last run, or now a plain file, counts as not remembered.
    if (remembered.isEmpty() || !QFileInfo(remembered).isDir()) return fallback;
    return PathFromQt(remembered);
}

// The folder of a dialog's accepted choice.
QString ChosenFolder(const std::string& file_name) {
    // Drops the file's name: "/tapes/side1.tap" gives "/tapes".
    return QFileInfo(QtPath(file_name)).absolutePath();
}

// The one local file a drop carries, or nothing; a folder is no choice the open dialog allows.
QString DroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    // Two files dropped together are refused as a whole rather than one of them picked.
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    const QString path = urls.front().toLocalFile();
    return QFileInfo(path).isDir() ? QString() : path;
}

// m:ss of so many samples, rounded down.
QString MinutesSeconds(int64_t samples, int64_t rate) {
    // A rate of 0 is taken as 1, so it cannot divide by zero. At 44100 a second, 3000000 samples
    // are 68 whole seconds, shown as "1:08".
    const int64_t seconds = samples / std::max<int64_t>(rate, 1);
    return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

QSize PrimaryScreenSize() {
    // Qt gives null while no screen is connected; the size returned is then invalid, not 0 x 0.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

}  // namespace

// The order matters. BuildComponents makes the picture and the label, BuildMenu the Commands menu
// that CreateKeys hands to the keys and the items ticked later. CreateKeys ends in ShowPhase,
// which uses all five keys. The boxes are still null here, so whatever reports meanwhile has to do
// without them.
DeckWindow::DeckWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), screen_size_(PrimaryScreenSize) {
    BuildComponents();
    setAcceptDrops(true);
    BuildMenu();
    InstallReportCallbacks();
    const std::string folder = CurrentFolder();
    // Found at start, so F1 works wherever the deck was started and whatever folder is current
    // later.
    help_.help_file = HelpWindow::Locate(QString::fromStdString(folder));
    // The same folder as above, converted to the encoding the dialogs use; the help file is looked
    // for with the unconverted name.
    const std::string start_folder = PathFromDisk(folder);
    open_dialog_.initial_dir = FolderOr(LastOpenFolder(), start_folder);
    open_dialog_.filter = kDeckOpenFilter;
    save_dialog_.initial_dir = FolderOr(LastSaveFolder(), start_folder);
    const std::string deck_skin = SkinPath("DECK");
    // A DECK skin on disk goes before the built-in picture.
    deck_picture_->setPixmap(FileExists(deck_skin) ? LoadBitmapFile(deck_skin)
                                                   : LoadBuiltInBitmap("DECK"));
    // No layout sizes the picture, so it is fitted to its pixmap by hand. The counter is made
    // after it: it takes the pixmap, and as a younger sibling it is stacked above the picture.
    deck_picture_->resize(deck_picture_->pixmap().size());
    counter_ = new TapeCounter(this, deck_picture_->pixmap());
    counter_->setObjectName("counter");
    contents_window_ = new TapeContentsWindow(this);
    contents_window_->setObjectName("contents_window");
    WireTapeEditing();
    // Ten readings a second while the transport runs; ShowPhase starts and stops the timer.
    position_timer_.setInterval(100);
    connect(&position_timer_, &QTimer::timeout, this, [this] { UpdatePosition(); });
    CreateKeys();
    transport_.SetTempFolder(LocateTempFolder());
    log_.hidden = false;
    hide_output_->setChecked(false);
    PlaceOnScreen();
}

// Where the deck was last put, while the whole deck fits on the screen there;
// else the middle of the screen.
void DeckWindow::PlaceOnScreen() {
    // The screen is taken to begin at (0, 0). On 1920 x 1080 the last place that still fits is
    // (1795, 847), as 1795 + 125 = 1920 and 847 + 233 = 1080; one pixel further and the deck goes
    // to the middle, (897, 423).
    const QSize screen = screen_size_();
    const std::optional<QPoint> place = DeckPlace();
    if (place && QRect(QPoint(0, 0), screen).contains(QRect(*place, QSize(kWidth, kHeight)))) {
        move(*place);
        return;
    }
    move((screen.width() - kWidth) / 2, (screen.height() - kHeight) / 2);
}

// The deck keeps plain pointers and does not own the boxes, so they must live as long as it may
// use them. Each use tests for null first.
void DeckWindow::AttachBoxes(OutputBox* output_box, AboutBox* about_box) {
    output_box_ = output_box;
    about_box_ = about_box;
}

void DeckWindow::BuildComponents() {
    setWindowTitle(QString::fromStdString(Win1252ToUtf8(ApplicationTitle())));
    // Placing, centring and the skin all count on exactly this size, so the user cannot resize the
    // window.
    setFixedSize(kWidth, kHeight);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    setFont(FormFont());

    deck_picture_ = new Picture(this);
    deck_picture_->setObjectName("deck_picture");
    deck_picture_->move(0, 0);
    // Presses on the picture, and those a disabled key lets through, reach the window.
    deck_picture_->setAttribute(Qt::WA_TransparentForMouseEvents);

    tape_label_ = new QLabel(this);
    tape_label_->setObjectName("tape_label");
    tape_label_->setGeometry(kTapeLabel);
    tape_label_->setToolTip("Input TAPE file");
    tape_label_->setAlignment(Qt::AlignCenter);
    // A child label paints no background by default; without this the green set below would not
    // show.
    tape_label_->setAutoFillBackground(true);
    QPalette label = tape_label_->palette();
    label.setColor(QPalette::Window, QColor(0, 128, 0));
    label.setColor(QPalette::WindowText, Qt::black);
    tape_label_->setPalette(label);
    QFont bold = FormFont();
    bold.setBold(true);
    tape_label_->setFont(bold);
    tape_label_->hide();

    InstallFileDialog(open_dialog_, DialogKind::kOpen, this);
    InstallFileDialog(save_dialog_, DialogKind::kSave, this);
}

// Makes the item, names it and ties it to its handler. It listens to triggered, which setChecked()
// does not send, so code may set ticks without running the handler again.
QAction* DeckWindow::AddItem(QMenu* to, const char* name, const char* caption,
                             void (DeckWindow::*handler)(), QKeySequence shortcut) {
    QAction* item = to->addAction(caption);
    item->setObjectName(name);
    item->setShortcut(shortcut);
    // Shortcuts act while the deck has the keyboard focus, menu open or not.
    if (!shortcut.isEmpty()) addAction(item);
    // Every handler runs inside RunEventHandler, as drops and files chosen in the tape contents
    // do. An item given a null handler stays unconnected.
    if (handler)
        connect(item, &QAction::triggered, this,
                [this, handler] { RunEventHandler([this, handler] { (this->*handler)(); }); });
    return item;
}

// Builds the popup menu from top to bottom. The Commands submenu is left empty here and passed to
// each key in CreateKeys. Items whose state changes later are kept in members, the others are
// reached by their object names.
void DeckWindow::BuildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName("menu");
    commands_menu_ = menu_->addMenu("Commands");
    QMenu* conversion = menu_->addMenu("Conversion");
    AddItem(conversion, "extract", "Extract a .TAP file", &DeckWindow::ExtractClicked);
    AddItem(conversion, "build", "Build a .TAP file", &DeckWindow::BuildClicked);
    save_recording_ =
        AddItem(menu_, "save_recording", "Save recording...", &DeckWindow::SaveRecordingClicked);
    // Stays grey until ShowTape finds a recording with at least one image in it.
    save_recording_->setEnabled(false);
    AddItem(menu_->addMenu("View"), "tape_contents", "Tape contents",
            &DeckWindow::TapeContentsClicked, Qt::CTRL | Qt::Key_T);
    QMenu* settings = menu_->addMenu("Settings");
    QMenu* speed = settings->addMenu("Speed");
    half_speed_ =
        AddItem(speed, "half_speed", "Half", &DeckWindow::ChooseHalfSpeed, Qt::CTRL | Qt::Key_H);
    normal_speed_ = AddItem(speed, "normal_speed", "Normal", &DeckWindow::ChooseNormalSpeed,
                            Qt::CTRL | Qt::Key_N);
    max_speed_ =
        AddItem(speed, "max_speed", "Max", &DeckWindow::ChooseMaxSpeed, Qt::CTRL | Qt::Key_M);
    // Radio items, each in a group of its own: the menu never moves the tick by itself.
    for (QAction* item : {half_speed_, normal_speed_, max_speed_}) {
        // An exclusive group of one also keeps a click on the ticked speed from clearing its tick.
        // The ticks of the other two are cleared by SyncSpeedChecks.
        item->setCheckable(true);
        (new QActionGroup(item))->addAction(item);
    }
    hide_output_ =
        AddItem(settings, "hide_output", "Hide output box", &DeckWindow::HideOutputClicked);
    hide_output_->setCheckable(true);
    exact_decoder_ =
        AddItem(settings, "exact_decoder", "Exact decoder", &DeckWindow::ExactDecoderClicked);
    exact_decoder_->setCheckable(true);
    // The tick starts from the remembered choice, and the handler writes the new tick back.
    exact_decoder_->setChecked(ExactDecoderChosen());
    repair_chunks_ = AddItem(settings, "repair_chunks", "Repair damaged chunks",
                             &DeckWindow::RepairChunksClicked);
    repair_chunks_->setCheckable(true);
    repair_chunks_->setChecked(RepairChosen());
    device_menu_ = settings->addMenu("Audio device");
    device_menu_->setObjectName("device_menu");
    device_menu_->setToolTipsVisible(true);
    // Listed when opened, so that a device plugged in meanwhile is there.
    connect(device_menu_, &QMenu::aboutToShow, this, [this] { RefreshDeviceMenu(); });
    // Needs all three speed items made; from here on the ticks follow the transport's speed.
    SyncSpeedChecks();
    QMenu* help = menu_->addMenu("Help");
    AddItem(help, "welcome", "Welcome", &DeckWindow::WelcomeClicked, Qt::Key_F1);
    AddItem(help, "contents", "Contents", &DeckWindow::ContentsClicked);
    help->addSeparator();
    AddItem(help, "home_page", "VORI Home Page", &DeckWindow::HomePageClicked);
    help->addSeparator();
    about_ = AddItem(help, "about", "About...", &DeckWindow::AboutClicked);
    menu_->addSeparator();
    AddItem(menu_, "minimize", "Minimize", &DeckWindow::MinimizeClicked);
    menu_->addSeparator();
    menu_->setDefaultAction(
        AddItem(menu_, "close_deck", "Close", &DeckWindow::CloseClicked, Qt::CTRL | Qt::Key_X));
}

// The object name comes from the key's name: "RECORD" becomes "record_key". The operation is a
// member of this deck, called through a closure, so DeckKey need not know the deck's methods.
DeckKey* DeckWindow::AddKey(const std::string& name, int left, char letter,
                            void (DeckWindow::*operation)()) {
    auto* key = new DeckKey(this, commands_menu_, name, left, letter,
                            [this, operation] { (this->*operation)(); });
    key->setObjectName(QString::fromStdString(name).toLower() + "_key");
    return key;
}

// The keys stand 21 pixels apart. PAUSE takes U because P is PLAY's. RECORD, PLAY and EJECT go
// through methods that ask about unsaved work first; STOP and PAUSE reach the transport directly.
void DeckWindow::CreateKeys() {
    record_key_ = AddKey("RECORD", 10, 'R', &DeckWindow::RecordNewTape);
    play_key_ = AddKey("PLAY", 31, 'P', &DeckWindow::PlayEditedTape);
    stop_key_ = AddKey("STOP", 52, 'S', &DeckWindow::StopTape);
    pause_key_ = AddKey("PAUSE", 73, 'U', &DeckWindow::PauseTape);
    eject_key_ = AddKey("EJECT", 94, 'E', &DeckWindow::EjectEditedTape);
    // Gives the new keys the state of the transport's present phase. It must come last, as
    // ShowPhase uses all five keys.
    ShowPhase(transport_.phase());
}

// Connects the log to the windows. The callbacks look at output_box_ when they are called, not
// now, so they can be installed before AttachBoxes and act as soon as a box is there.
void DeckWindow::InstallReportCallbacks() {
    log_.on_dock = [this] { DockOutputBox(); };
    log_.on_show = [this] {
        if (output_box_) output_box_->show();
    };
    log_.on_line_added = [this](const std::string& line) {
        if (output_box_) output_box_->AddLine(line);
    };
    log_.on_repaint = [this] {
        if (output_box_) output_box_->RepaintNow();
    };
    log_.on_cleared = [this] {
        if (output_box_) output_box_->Clear();
    };
    // The focus comes back from the box only: never from another program or
    // another window of VORI's (the tape contents), nor while the About box
    // holds the deck disabled.
    log_.on_focus_deck = [this] {
        if (!isEnabled() || !output_box_ || QApplication::activeWindow() != output_box_) return;
        activateWindow();
        setFocus();
    };
    log_.on_message_box = [this](const std::string& text, const std::string& caption) {
        ShowMessageBox(text, caption, this);
    };
}

// In a window of the compositor's the box stands beside the deck already.
void DeckWindow::DockOutputBox() {
    // A box that is not a window of its own lies inside another widget, where a screen position
    // would mean nothing.
    if (!output_box_ || !output_box_->isWindow()) return;
    const QRect screen(QPoint(0, 0), screen_size_());
    output_box_->move(
        DockedPlace(QRect(pos(), size()), output_box_->frameGeometry().size(), screen));
}

std::vector<std::string> DeckWindow::AskOpen(const OpenRequest& request) {
    // One tape image is asked with the dialog as PLAY leaves it, opening at the
    // last choice; a choice of any files is set up for its run only.
    const bool one_tape = !request.multiple && request.filter_index == 1;
    // For a single tape the request's file name is not used; the dialog keeps its own.
    if (!one_tape) {
        open_dialog_.allow_multi_select = request.multiple;
        open_dialog_.filter_index = request.filter_index;
        open_dialog_.file_name = request.file_name;
    }
    const bool chosen = RunOpenDialog();
    // Put back before the answer is looked at, so a cancelled choice also leaves the dialog ready
    // for a single tape. The chosen files are in another field and are not touched.
    if (!one_tape) {
        open_dialog_.allow_multi_select = false;
        open_dialog_.filter_index = 1;
        open_dialog_.file_name = "*.tap";
    }
    if (!chosen) return {};
    return open_dialog_.files;
}

std::optional<std::string> DeckWindow::AskSave(const std::string& file_name) {
    // repaint() draws at once, where update() would wait for the event loop.
    repaint();
    // An empty name means no suggestion: the dialog keeps the name it had.
    if (!file_name.empty()) save_dialog_.file_name = file_name;
    if (!save_dialog_.Execute()) return std::nullopt;
    RememberSaveFolder(ChosenFolder(save_dialog_.file_name));
    return save_dialog_.file_name;
}

bool DeckWindow::RunOpenDialog() {
    // A cancelled dialog leaves the remembered folder as it was.
    if (!open_dialog_.Execute()) return false;
    RememberOpenFolder(ChosenFolder(open_dialog_.file_name));
    return true;
}

void DeckWindow::SyncSpeedChecks() {
    half_speed_->setChecked(speed() == Speed::kHalf);
    normal_speed_->setChecked(speed() == Speed::kNormal);
    max_speed_->setChecked(speed() == Speed::kMax);
}

// The ticks are read back from the transport afterwards, so they show the speed it holds and not
// merely the item clicked.
void DeckWindow::ChooseSpeed(Speed chosen) {
    transport_.ChooseSpeed(chosen);
    SyncSpeedChecks();
}

void DeckWindow::ChooseHalfSpeed() { ChooseSpeed(Speed::kHalf); }

void DeckWindow::ChooseNormalSpeed() { ChooseSpeed(Speed::kNormal); }

void DeckWindow::ChooseMaxSpeed() { ChooseSpeed(Speed::kMax); }

// KeysFor alone decides which keys a phase allows; this applies its answer to the five keys. The
// transport calls it through TransportView, and CreateKeys once for the first state.
void DeckWindow::ShowPhase(Phase phase) {
    const KeysOn on = KeysFor(phase);
    const std::pair<DeckKey*, bool> keys[] = {{record_key_, on.record},
                                              {play_key_, on.play},
                                              {stop_key_, on.stop},
                                              {pause_key_, on.pause},
                                              {eject_key_, on.eject}};
    for (const auto& [key, enabled] : keys) {
        if (enabled) {
            key->Enable();
        } else {
            key->Disable();
        }
    }
    // The position is polled while the tape runs. Once it stops, the last reading stays in view
    // until the position is shown again.
    if (transport_.Running()) {
        position_timer_.start();
    } else {
        position_timer_.stop();
    }
}

// The label is set before ShowTapeContents, which takes the tape's name from the label's text.
void DeckWindow::ShowTape() {
    if (transport_.tape_label().empty()) {
        HideTapeLabel();
        // Hiding leaves the text in place, and TapeLabel() would go on giving the old caption; so
        // it is emptied too.
        tape_label_->clear();
    } else {
        ShowTapeLabel(transport_.tape_label());
    }
    const auto& recording = transport_.recording();
    save_recording_->setEnabled(recording && !recording->images.empty());
    ShowTapeContents();
}

void DeckWindow::ShowMessage(const std::string& text) {
    ShowMessageBox(text, ApplicationTitle(), this);
}

// Chooses what the contents window lists: with no tape loaded, a recording that has images, or
// else nothing; with a recording loaded for playing, what was heard in it; otherwise the tape
// file, read anew from disk on each call.
void DeckWindow::ShowTapeContents() {
    if (!transport_.TapeLoaded()) {
        const auto& recording = transport_.recording();
        if (recording && !recording->images.empty()) {
            contents_window_->ShowRecording(*recording, "Recording (not loaded)");
        } else {
            contents_window_->ShowNoTape();
        }
        return;
    }
    const QString label = tape_label_->text();
    if (transport_.PlaysRecording()) {
        const auto& heard = transport_.RecordingContents();
        // When nothing was heard yet, an empty image is listed under the same label.
        contents_window_->ShowTape(heard ? *heard : TapeImage(), label);
        return;
    }
    const TapeReadResult read = LoadTapeImage(transport_.tape_path());
    if (const auto* tape = std::get_if<TapeImage>(&read)) {
        contents_window_->ShowTape(*tape, label);
    } else {
        contents_window_->ShowNoTape(label + ": Can't read TAPE");
    }
}

// Gathers the position once and gives it to the counter, the status line, the tooltip and the
// contents window, so that they agree. With neither a recording nor a signal the text is empty and
// the counter shows 0.
void DeckWindow::UpdatePosition() {
    QStringList lines;
    int64_t samples = 0;
    const int64_t rate = transport_.SamplesPerSecond();
    const std::vector<BlockTiming>& blocks = transport_.Blocks();
    // Blocks count from 1, so 0 says that none is playing.
    int32_t playing = 0;
    if (transport_.ShowsRecording()) {
        samples = transport_.RecordedSamples();
        lines << MinutesSeconds(samples, rate) + " recorded";
        const std::string hint = transport_.level().Hint();
        if (!hint.empty() && transport_.Running()) lines << QString::fromStdString(hint);
        // A recording that is shown but no longer running passes -1 in place of a peak. The last
        // argument compares the hint's text, so the wording here must stay the same as Hint()
        // gives.
        if (output_box_) {
            output_box_->ShowLevel(transport_.Running() ? transport_.level().Peak() : -1,
                                   hint == "Signal clipped");
        }
    } else if (transport_.SignalLength() > 0) {
        const int64_t length = transport_.SignalLength();
        // A position past the end is held at the end, so the time remaining cannot fall below
        // zero.
        samples = std::min(transport_.PositionInSamples(), length);
        // Time elapsed is rounded down and time remaining up, so for a length of whole seconds the
        // two add up to it. At 44100 a second, 1.5 s into 10 s: 66150 samples give 0:01, and
        // 374850 + 44099 give 0:09.
        lines << MinutesSeconds(samples, rate) + " / -" +
                     MinutesSeconds(length - samples + rate - 1, rate);
        if (!blocks.empty()) {
            // Finds the first block that ends after the position, which needs the blocks in tape
            // order. An end belongs to the next block: with ends at 1000 and 2500, sample 999 is
            // in the first block and sample 1000 in the second.
            const auto at = std::find_if(
                blocks.begin(), blocks.end(),
                [samples](const BlockTiming& block) { return samples < block.end_sample; });
            // At the very end no block ends later, and the last one stays shown.
            playing = at == blocks.end() ? blocks.back().block : at->block;
            QString line = QString("Block %1/%2").arg(playing).arg(blocks.size());
            const QString file = contents_window_->FileNameOf(playing);
            if (!file.isEmpty()) line += " " + file;
            lines << line;
        }
    }
    // Whole seconds on three digits: after 999 the counter goes on from 0, so 1003 seconds show as
    // 3.
    counter_->SetValue(static_cast<int>(samples / rate % 1000));
    position_text_ = lines.join('\n');
    if (output_box_) output_box_->ShowStatus(position_text_);
    setToolTip(position_text_);
    contents_window_->MarkPlaying(playing);
}

// Everything that can refuse the tape comes first: a busy transport, a path that is no file, edits
// the user wants to keep working on. Up to there neither the current folder nor the dialog nor the
// loaded tape has changed.
void DeckWindow::OpenTape(const QString& path) {
    if (transport_.Busy() || transport_.Running()) {
        ShowMessageBox("Stop the tape before loading another.", ApplicationTitle(), this);
        return;
    }
    const QFileInfo file(path);
    if (!file.isFile()) {
        const std::string name = PathFromQt(file.fileName());
        ShowMessageBox(name + ": " + (file.exists() ? "Not a file" : "No such file"),
                       ApplicationTitle(), this);
        return;
    }
    // Saving and discarding both go on to the new tape; Cancel alone stops here.
    if (contents_window_->SettleEdits() == UnsavedChoice::kCancel) return;
    // Made absolute before the current folder changes below, so a relative name from the command
    // line still means the file just checked.
    const std::string name = PathFromQt(file.absoluteFilePath());
    // As accepting the open dialog: the tape's folder becomes current, and the
    // dialog opens at it next time.
    std::error_code error;
    // With an error code given, a failure does not throw. The load goes on regardless, as the name
    // is absolute.
    std::filesystem::current_path(QFile::encodeName(file.absolutePath()).toStdString(), error);
    open_dialog_.file_name = name;
    RememberOpenFolder(file.absolutePath());
    transport_.Load(name);
}

void DeckWindow::SaveRecordingClicked() { transport_.SaveRecording(); }

void DeckWindow::ShowTapeLabel(const std::string& caption) {
    const QString text = ScreenQString(caption);
    tape_label_->setText(text);
    tape_label_->setToolTip(text);
    tape_label_->show();
}

void DeckWindow::HideTapeLabel() { tape_label_->hide(); }

std::string DeckWindow::TapeLabel() const {
    return PathFromDisk(tape_label_->text().toStdString());
}

void DeckWindow::HideOutputBox() {
    if (output_box_) output_box_->hide();
}

void DeckWindow::DeckMouseDown(Qt::MouseButton button, int x, int y) {
    if (button != Qt::LeftButton) return;
    // Under Wayland only the compositor moves windows: it drags the deck, the box in its window.
    if (CompositorPlacesWindows() && window()->windowHandle()) {
        // drag_start_ stays empty on this path, so DeckMouseMove and DeckMouseUp do nothing and no
        // place is remembered.
        window()->windowHandle()->startSystemMove();
        return;
    }
    drag_start_ = QPoint(x, y);
}

void DeckWindow::DeckMouseUp(Qt::MouseButton button) {
    // A release without a drag, as after a press on the tape label, stores no place.
    if (button != Qt::LeftButton || !drag_start_) return;
    drag_start_.reset();
    // Stored once, when the drag ends, for PlaceOnScreen to read at the next start.
    RememberDeckPlace(pos());
}

void DeckWindow::DeckMouseMove(int x, int y) {
    if (!drag_start_) return;
    const QSize screen = screen_size_();
    const QRect deck = frameGeometry();
    const bool box_shown = output_box_ && output_box_->isVisible();
    const int box_width = box_shown ? output_box_->frameGeometry().width() : 0;
    // The deck moves by as much as the pointer has left the point it was grabbed at: grabbed at x
    // 40 with the pointer now at 55, it goes 15 to the right.
    int new_left = deck.left() + x - drag_start_->x();
    int new_top = deck.top() + y - drag_start_->y();
    // On the right the shown box counts as part of the deck, leaving it room to dock. On a screen
    // 1920 wide with a box of 300, any left beyond 1475 becomes 1495, so deck and box end at the
    // edge. Positions off the screen are brought back in the same way.
    if (new_left < kSnap)
        new_left = 0;
    else if (screen.width() - kSnap - box_width < new_left + deck.width())
        new_left = screen.width() - deck.width() - box_width;
    if (new_top < kSnap)
        new_top = 0;
    else if (screen.height() - kSnap < new_top + deck.height())
        new_top = screen.height() - deck.height();
    move(new_left, new_top);
    // The box is docked anew at each step, so it follows the drag.
    if (box_shown) DockOutputBox();
}

void DeckWindow::mousePressEvent(QMouseEvent* event) {
    // A press on the tape label, while it is shown, is the label's.
    const QPoint at = event->position().toPoint();
    if (tape_label_->isVisible() && tape_label_->geometry().contains(at)) return;
    DeckMouseDown(event->button(), at.x(), at.y());
}

void DeckWindow::mouseMoveEvent(QMouseEvent* event) {
    // Measured from where the deck was last put, not from where the window
    // system has it yet, so a window manager that moves late brings no jitter.
    const QPoint at = event->globalPosition().toPoint() - frameGeometry().topLeft();
    DeckMouseMove(at.x(), at.y());
}

void DeckWindow::mouseReleaseEvent(QMouseEvent* event) { DeckMouseUp(event->button()); }

// popup() returns at once and the event loop goes on, unlike exec().
void DeckWindow::contextMenuEvent(QContextMenuEvent* event) { menu_->popup(event->globalPos()); }

// Any way out but Close ends the message loop and leaves the temporary wave file.
void DeckWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open, with the recording and edits as the user left
    // them.
    if (!SettleWork()) return event->ignore();
    event->accept();
    QCoreApplication::quit();
}

void DeckWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void DeckWindow::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    RunEventHandler([this, &path] { OpenTape(path); });
}

// Neither runs while a recording is decoded, whose log it would clear.
void DeckWindow::ExtractClicked() {
    if (!transport_.Busy()) ExtractTapeImage(*this, log_);
}

void DeckWindow::BuildClicked() {
    if (transport_.Busy()) return;
    // Found anew for every build, which makes the folder again if it has gone.
    transport_.SetTempFolder(LocateTempFolder());
    BuildTapeImage(transport_.temp_folder(), *this, log_);
}

void DeckWindow::MinimizeClicked() { window()->showMinimized(); }

bool DeckWindow::SettleWork() {
    // A cancel over the recording ends it there, and the edits are not asked about.
    return SettleRecording() && contents_window_->SettleEdits() != UnsavedChoice::kCancel;
}

// True means that nothing unsaved is left and the caller may go on. Discard drops the recording at
// once, before the caller does anything else.
bool DeckWindow::SettleRecording() {
    if (!transport_.RecordingUnsaved()) return true;
    const UnsavedChoice choice = AskSaveDiscardCancel("The recording is not saved. Save it?",
                                                      ScreenQString(ApplicationTitle()), this);
    if (choice == UnsavedChoice::kCancel) return false;
    if (choice == UnsavedChoice::kDiscard) {
        transport_.DropRecording();
        return true;
    }
    SaveRecordingClicked();
    // A save dialog cancelled keeps the recording, and the deck as it was.
    return !transport_.RecordingUnsaved();
}

void DeckWindow::RecordNewTape() {
    if (SettleRecording()) RecordTape();
}

// Ends the process on the spot: _Exit runs no destructors or exit handlers and need not flush
// streams. So the temporary wave file is deleted and all C output streams are flushed by hand
// first.
void DeckWindow::CloseClicked() {
    if (!SettleWork()) return;
    if (!transport_.wave_path().empty()) DeleteFileAt(transport_.wave_path());
    std::fflush(nullptr);
    std::_Exit(0);
}

// Qt flips the tick before it sends triggered, so isChecked() is already the new choice.
void DeckWindow::ExactDecoderClicked() { ChooseExactDecoder(exact_decoder_->isChecked()); }

void DeckWindow::RepairChunksClicked() { ChooseRepair(repair_chunks_->isChecked()); }

// The log's flag is the state; the menu tick, the box and the About item are set from it. The box
// is docked before it is shown, so it appears in its place. About is greyed while the output is
// hidden.
void DeckWindow::HideOutputClicked() {
    log_.hidden = !log_.hidden;
    hide_output_->setChecked(log_.hidden);
    DockOutputBox();
    if (output_box_) output_box_->setVisible(!log_.hidden);
    about_->setEnabled(!log_.hidden);
}

void DeckWindow::WelcomeClicked() { help_.ShowContents(); }

void DeckWindow::ContentsClicked() { help_.ShowTopics(); }

void DeckWindow::HomePageClicked() { QDesktopServices::openUrl(QUrl(home_page_url_)); }

void DeckWindow::AboutClicked() { ShowAbout(); }

void DeckWindow::ShowAbout() {
    setEnabled(false);
    if (about_box_) about_box_->show();
}

// show() does nothing for a window already open behind others, so it is raised and activated as
// well.
void DeckWindow::TapeContentsClicked() {
    contents_window_->show();
    contents_window_->raise();
    contents_window_->activateWindow();
    contents_window_->FocusList();
}

// The tape contents window edits the loaded tape; the deck gives it the file,
// its dialogs and its log, and plays an edited tape only once it is saved.
void DeckWindow::WireTapeEditing() {
    TapeContentsHooks hooks;
    // Asked each time it is needed, so a tape loaded later is found without wiring again; an empty
    // path says that no tape is loaded.
    hooks.tape_path = [this] {
        return transport_.TapeLoaded() ? transport_.tape_path() : std::string();
    };
    hooks.busy = [this] { return transport_.Busy(); };
    hooks.dialogs = this;
    hooks.log = &log_;
    // A saved edit changes the file under the transport, which is told that what it holds is out
    // of date.
    hooks.on_saved = [this] { transport_.MarkStale(); };
    hooks.on_file_chosen = [this](int32_t block) {
        RunEventHandler([this, block] {
            // A tape playing on runs as built, before the edits shown: their blocks are not its.
            if (transport_.Running() && !contents_window_->ShowsPlayed()) return;
            // Dropped edits leave no block of theirs to play from.
            if (contents_window_->SettleEdits() == UnsavedChoice::kSave) PlayFromBlock(block);
        });
    };
    contents_window_->Wire(std::move(hooks));
}

// Discarded edits still let the tape play, from its file as saved. Choosing a file in the contents
// is stricter, because its block may have gone with the edits.
void DeckWindow::PlayEditedTape() {
    if (contents_window_->SettleEdits() != UnsavedChoice::kCancel) PlayTape();
}

// Ejecting takes away the recording as well as the tape, so both are settled first.
void DeckWindow::EjectEditedTape() {
    if (SettleWork()) EjectTape();
}

// Rebuilds the whole menu each time it opens. Playback and recording go through the same steps,
// with the flag choosing between sinks and sources.
void DeckWindow::RefreshDeviceMenu() {
    device_menu_->clear();
    const auto add_section = [this](const char* title, bool sources) {
        device_menu_->addSection(title);
        const QString chosen = sources ? ChosenSource() : ChosenSink();
        // One group to a section, so ticking a playback device leaves the recording choice alone.
        auto* group = new QActionGroup(device_menu_);
        // An empty name stands for the server's default, both here and in the remembered choice.
        const auto add = [&](const QString& caption, const QString& name, bool present) {
            QAction* item = device_menu_->addAction(caption);
            item->setCheckable(true);
            item->setChecked(name == chosen);
            item->setEnabled(present || name == chosen);
            item->setToolTip(name.isEmpty() ? "The audio server's default" : name);
            item->setData(name);
            group->addAction(item);
            // Captured by value: the item is clicked long after the loop's variables are gone.
            connect(item, &QAction::triggered, this, [sources, name] {
                if (sources) {
                    ChooseSource(name);
                } else {
                    ChooseSink(name);
                }
            });
        };
        add("Default", {}, true);
        const AudioDevices listed_devices = transport_.player().Devices(sources);
        // Null when the answer is not a list of devices. The menu then gets a grey "No audio
        // server" line, and the loop below runs over an empty list.
        const auto* devices = std::get_if<std::vector<AudioDevice>>(&listed_devices);
        if (!devices) device_menu_->addAction("No audio server")->setEnabled(false);
        // The default is always in the menu, so an empty choice counts as found from the start.
        bool listed = chosen.isEmpty();
        for (const AudioDevice& device : devices ? *devices : std::vector<AudioDevice>()) {
            const QString name = QString::fromStdString(device.name);
            // A device without a description is shown by its name; the choice stored is the name
            // in either case.
            add(QString::fromStdString(device.description.empty() ? device.name
                                                                  : device.description),
                name, true);
            listed = listed || name == chosen;
        }
        // A remembered device the server no longer has stays in view, so the choice can be undone.
        if (!listed) add(chosen + " (not found)", chosen, false);
    };
    add_section("Playback", false);
    add_section("Recording", true);
}
