// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_contents_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QPixmap>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>

#include "codepage.h"
#include "file_dump_window.h"
#include "file_io.h"
#include "message_box.h"
#include "paths.h"
#include "qt_paths.h"
#include "recording_picture.h"
#include "tape_blocks.h"
#include "tape_editing.h"
#include "tape_listing.h"

namespace {

// The order is that of the heading labels in Clear() and of the cells in Row(). kColumns, 4,
// counts them and is also where the report's columns begin.
enum Column { kName, kBytes, kChecksums, kType, kColumns };
constexpr int kStripHeight = 110;
constexpr int kLeastStripWidth = 320;

// Gives "3 good" when three chunks were checked and none failed, or "bad: chunk 2, 5" when those
// two did. Problems found in the block follow either text after a semicolon; a block without
// chunks returns before them.
QString Checksums(const BlockCheck& block) {
    if (block.view.chunks.empty()) return "no chunks";
    QString text;
    if (block.health.Mismatched().empty()) {
        text = QString("%1 good").arg(block.health.checked);
    } else {
        QStringList bad;
        for (const int32_t chunk : block.health.Mismatched()) bad << QString::number(chunk);
        text = "bad: chunk " + bad.join(", ");
    }
    for (const std::string& problem : block.problems)
        text += "; " + QString::fromStdString(Win1252ToUtf8(problem));
    return text;
}

// Makes one cell for each of the four columns. Both roles go on all of them, so an index from
// whichever column was clicked tells its block and whether it stands for a file. The items have no
// owner until the caller puts the row into the model or under a parent item.
QList<QStandardItem*> Row(const QString& name, uint64_t bytes, const QString& checksums,
                          int32_t block, bool file, const std::string& type = {}) {
    QList<QStandardItem*> row;
    row << new QStandardItem(name) << new QStandardItem(QString::number(bytes))
        << new QStandardItem(checksums) << new QStandardItem(QString::fromStdString(type));
    for (QStandardItem* item : row) {
        item->setEditable(false);
        item->setData(block, TapeContentsModel::kBlockRole);
        item->setData(file, TapeContentsModel::kFileRole);
    }
    row[kBytes]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

// The image as the deck shows it: its description translated.
TapeImage Shown(TapeImage image) {
    // The image came in by value, so a caller passing edited_ or saved_ keeps its own description
    // as stored.
    image.TranslateDescription();
    return image;
}

// The position (from 1) of the file whose header block is header; 0 when none.
int32_t PositionOf(const std::vector<TapeFile>& files, int32_t header) {
    // Positions count from 1, which leaves 0 free to mean that no file starts at this block.
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].first_block == header) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

// The report's columns a recording's blocks show after kType: Start to Chunks,
// but the kind, which the rows tell already.
int ReportColumnAt(int report_column) {
    // Columns after the kind move one to the left to close its gap. Report column kReportStart + 2
    // lands in column 6 if it stands before the kind, and in column 5 if after it.
    return kColumns + report_column - kReportStart - (report_column > kReportKind ? 1 : 0);
}

void ShowReportHeadings(QStandardItemModel& model) {
    for (int cell = kReportStart; cell < kReportColumns; ++cell) {
        if (cell == kReportKind) continue;
        model.setHorizontalHeaderItem(
            ReportColumnAt(cell), new QStandardItem(kReportHeadings[static_cast<size_t>(cell)]));
    }
}

}  // namespace

TapeContentsModel::TapeContentsModel(QObject* owner) : QStandardItemModel(owner) { Clear(); }

// The base class's clear() takes the headings and all columns away with the rows, report columns
// included, so the four plain headings are set again here.
void TapeContentsModel::Clear() {
    clear();
    setHorizontalHeaderLabels({"Name", "Bytes", "Checksums", "Type"});
    tape_ = TapeImage();
    header_of_.clear();
    playing_ = 0;
    played_ = true;
}

// Rebuilds all rows from a fresh check of the tape: files with their blocks beneath them, then the
// blocks outside any file, then the report cells, and last the playing mark. With played false the
// mark is dropped, as block numbers of an edited tape no longer match what is playing.
void TapeContentsModel::Refresh(const TapeImage& tape, bool played,
                                const std::vector<std::optional<BlockReport>>& heard) {
    // Read before Clear(), which sets playing_ to 0.
    const int32_t playing = played ? playing_ : 0;
    Clear();
    if (!heard.empty()) ShowReportHeadings(*this);
    tape_ = tape;
    played_ = played;
    const TapeListing listing = CheckTape(tape);
    // One entry per block, at its number less one, holding the number of its file's header block,
    // or 0. A file of blocks 1 to 3 followed by a stray block 4 gives 1, 1, 1, 0.
    header_of_.assign(listing.blocks.size(), 0);
    std::vector<bool> in_file(listing.blocks.size(), false);
    for (const FileCheck& file : listing.files) {
        const BlockCheck& header = listing.blocks[file.header_block];
        // Either a bad header or bad data is enough to call the whole file damaged.
        const bool damaged = !header.Ok() || file.data_damaged;
        auto row = Row(QString::fromStdString(Win1252ToUtf8(file.name)), file.size,
                       damaged ? "damaged" : "good", header.number, true,
                       TypeAndProtection(file.type, file.protection));
        in_file[file.header_block] = true;
        header_of_[file.header_block] = header.number;
        // The header's own row counts as a file too, so activating it plays the file just as the
        // row above it does. The data blocks below pass false and do nothing when activated.
        row[kName]->appendRow(Row(QString("Block %1 (header)").arg(header.number),
                                  static_cast<uint64_t>(header.length), Checksums(header),
                                  header.number, true));
        for (size_t k = 1; k <= file.data_blocks; ++k) {
            const size_t at = file.header_block + k;
            // The count of data blocks may reach past the end of the listing; the rows then stop
            // at the last block there is.
            if (at >= listing.blocks.size()) break;
            const BlockCheck& block = listing.blocks[at];
            in_file[at] = true;
            header_of_[at] = header.number;
            row[kName]->appendRow(Row(QString("Block %1").arg(block.number),
                                      static_cast<uint64_t>(block.length), Checksums(block),
                                      block.number, false));
        }
        appendRow(row);
    }
    // Blocks no header block claims, where they lie on the tape.
    for (size_t at = 0; at < listing.blocks.size(); ++at) {
        if (in_file[at]) continue;
        const BlockCheck& block = listing.blocks[at];
        // The top rows stand in order of their block numbers, and the stray block goes before the
        // first row with a higher one. With files starting at blocks 1 and 5, a stray block 4
        // becomes the second row.
        int before = 0;
        while (before < rowCount() && item(before)->data(kBlockRole).toInt() < block.number)
            ++before;
        insertRow(before,
                  Row(QString("Block %1").arg(block.number), static_cast<uint64_t>(block.length),
                      Checksums(block), block.number, false));
    }
    // Waits until the stray blocks are in, since their report cells are set by row number and need
    // the rows in their final places.
    if (!heard.empty()) ShowReport(heard);
    // Comes after the report cells so that they turn bold with the rest of the row. Clear() has
    // set playing_ to 0, so MarkPlaying() does not take the same block for one already marked.
    MarkPlaying(playing);
}

// Each block's row gets its report; a file's own row stands for its blocks, which tell theirs.
void TapeContentsModel::ShowReport(const std::vector<std::optional<BlockReport>>& heard) {
    // A null parent means a top row. The report of block n is at heard[n - 1]; a block past the
    // end of heard, or one with an empty entry, keeps blank cells.
    const auto fill = [&](QStandardItem* parent, int row, int32_t block) {
        if (block < 1 || static_cast<size_t>(block) > heard.size()) return;
        const auto& report = heard[static_cast<size_t>(block) - 1];
        if (!report) return;
        const auto cells = ReportCells(*report);
        for (int cell = kReportStart; cell < kReportColumns; ++cell) {
            if (cell == kReportKind) continue;
            auto* item =
                new QStandardItem(QString::fromStdString(cells[static_cast<size_t>(cell)]));
            item->setEditable(false);
            item->setData(block, kBlockRole);
            if (cell != kReportChunks) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            const int column = ReportColumnAt(cell);
            parent ? parent->setChild(row, column, item) : setItem(row, column, item);
        }
    };
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem* top = item(row);
        for (int child = 0; child < top->rowCount(); ++child)
            fill(top, child, top->child(child)->data(kBlockRole).toInt());
        // A file's row has at least its header block as a child, so a top row without children is
        // a stray block.
        if (top->rowCount() == 0) fill(nullptr, row, top->data(kBlockRole).toInt());
    }
}

// For a header block this is the child row within the file, not the file's own row, which
// IndexOfFile() finds. The index is invalid when the tape has no such block.
QModelIndex TapeContentsModel::IndexOfBlock(int32_t block) const {
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem* top = item(row);
        // A file's own row stands for its header block; its children list every block.
        for (int child = 0; child < top->rowCount(); ++child) {
            if (top->child(child)->data(kBlockRole).toInt() == block)
                return top->child(child)->index();
        }
        if (top->rowCount() == 0 && top->data(kBlockRole).toInt() == block) return top->index();
    }
    return {};
}

// Gives the top row of the file, the one SelectFiles() selects, or an invalid index if no file
// starts at this header block.
QModelIndex TapeContentsModel::IndexOfFile(int32_t header) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (item(row)->data(kFileRole).toBool() && item(row)->data(kBlockRole).toInt() == header)
            return item(row)->index();
    }
    return {};
}

// The answer 0 covers both a number outside the tape and a block that belongs to no file.
int32_t TapeContentsModel::FileHeaderOf(int32_t block) const {
    if (block < 1 || static_cast<size_t>(block) > header_of_.size()) return 0;
    return header_of_[static_cast<size_t>(block) - 1];
}

// Empty for a stray block, and also while an edited tape is shown: the caller's block number is
// then one of the tape as played, and could fall into another file.
QString TapeContentsModel::FileNameOf(int32_t block) const {
    const int32_t header = FileHeaderOf(block);
    if (header == 0 || !played_) return {};
    for (int row = 0; row < rowCount(); ++row) {
        if (item(row)->data(kBlockRole).toInt() == header && item(row)->rowCount() > 0)
            return item(row)->text();
    }
    return {};
}

// Sets or clears bold across the block's row and, if it lies in a file, across the file's row too,
// so the mark can still be seen when the file is folded up.
void TapeContentsModel::SetMarked(int32_t block, bool marked) {
    const QModelIndex at = IndexOfBlock(block);
    if (!at.isValid()) return;
    const auto embolden = [&](QStandardItem* parent, int row) {
        for (int column = 0; column < columnCount(); ++column) {
            QStandardItem* cell = parent ? parent->child(row, column) : item(row, column);
            // Report columns have no item where a block has no report, and none in a file's own
            // row.
            if (!cell) continue;
            QFont font = cell->font();
            font.setBold(marked);
            cell->setFont(font);
        }
    };
    // Null for a stray block, whose index has no parent; embolden then takes the row as a top row.
    QStandardItem* file = itemFromIndex(at.parent());
    embolden(file, at.row());
    if (file) embolden(nullptr, file->row());
}

// Moves the mark, clearing the old one first. A block the tape does not have, such as 0, leaves
// nothing marked, and so does a tape changed by edits.
void TapeContentsModel::MarkPlaying(int32_t block) {
    if (block == playing_) return;
    if (playing_) SetMarked(playing_, false);
    // The blocks played are those of the tape before its edits.
    playing_ = played_ && IndexOfBlock(block).isValid() ? block : 0;
    if (playing_) SetMarked(playing_, true);
}

TapeContentsWindow::TapeContentsWindow(QWidget* owner)
    // A window of its own, not a tool window: while it is active the deck's
    // shortcuts rest, so its own (Ctrl+S is Save here) never clash with them.
    : QWidget(owner, Qt::Window),
      model_(new TapeContentsModel(this)),
      view_(new QTreeView(this)),
      caption_(new QLabel(this)),
      strip_(new QLabel(this)),
      tools_(new QToolBar(this)) {
    model_->setObjectName("contents_model");
    view_->setObjectName("contents_list");
    caption_->setObjectName("contents_caption");
    strip_->setObjectName("recording_strip");
    strip_->setToolTip("The recording's level, its blocks and the speed each ran at");
    // The window narrows as the user likes: the picture is drawn again at its width.
    strip_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    strip_->hide();
    // Qt shows the [*] as an asterisk while setWindowModified(true) holds and hides it otherwise.
    // Dialogs that borrow the title take it out first.
    setWindowTitle("Tape contents[*]");
    resize(480, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tools_);
    layout->addWidget(caption_);
    layout->addWidget(strip_);
    layout->addWidget(view_);
    view_->setModel(model_);
    view_->setUniformRowHeights(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setToolTip("Double-click a file to play the tape from it");
    view_->header()->setStretchLastSection(true);
    // The menu is made of the actions added to the view, so the tools below appear in it as well.
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(view_, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (!index.data(TapeContentsModel::kFileRole).toBool()) return;
        if (hooks_.on_file_chosen)
            hooks_.on_file_chosen(index.data(TapeContentsModel::kBlockRole).toInt());
    });
    // The selection model comes with setModel(), so this connection has to follow it.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActions(); });

    // Makes one action serve the toolbar, the list's context menu and the shortcut. The handler
    // goes through RunEventHandler(), and the keyboard returns to the list once that is done.
    const auto add = [this](const char* name, const char* text, QKeySequence shortcut,
                            const std::function<void()>& handler) {
        QAction* action = tools_->addAction(text);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        view_->addAction(action);
        connect(action, &QAction::triggered, this, [this, handler] {
            RunEventHandler(handler);
            KeepKeyboard();
        });
        return action;
    };
    add_files_ = add("add_files", "Add files...", Qt::Key_Insert, [this] { AddFilesClicked(); });
    remove_ = add("remove_files", "Remove", QKeySequence::Delete, [this] { RemoveClicked(); });
    rename_ = add("rename_file", "Rename...", Qt::Key_F2, [this] { RenameClicked(); });
    move_up_ = add("move_up", "Move up", Qt::CTRL | Qt::Key_Up, [this] { MoveClicked(-1); });
    move_down_ = add("move_down", "Move down", Qt::CTRL | Qt::Key_Down, [this] { MoveClicked(1); });
    describe_ = add("describe_tape", "Description...", {}, [this] { DescribeClicked(); });
    view_file_ = add("view_file", "View...", Qt::Key_F3, [this] { ViewClicked(); });
    tools_->addSeparator();
    save_ = add("save_tape", "Save", QKeySequence::Save, [this] { SaveClicked(); });
    add_files_->setToolTip("Add files after the file chosen, or at the end");
    // Escape goes through close(), and so through closeEvent(), which asks about unsaved edits.
    auto* close_window = new QAction(this);
    close_window->setShortcut(Qt::Key_Escape);
    connect(close_window, &QAction::triggered, this, &QWidget::close);
    addAction(close_window);
    // Ends in UpdateActions(), which touches the actions made above, so it cannot come before
    // them.
    ShowNoTape();
    // Wide enough for every tool, Save included, and no narrower than before.
    resize(std::max(width(), tools_->sizeHint().width() + 8), height());
}

// Refilling the model folds the tree and leaves the columns at their default widths, so both are
// set again after every refill.
void TapeContentsWindow::ShowRows(const TapeImage& tape, bool played,
                                  const std::vector<std::optional<BlockReport>>& heard) {
    model_->Refresh(tape, played, heard);
    view_->expandAll();
    for (int column = 0; column < model_->columnCount(); ++column)
        view_->resizeColumnToContents(column);
}

// A list narrower than 320 pixels, as it can be before the first layout, still gets a picture 320
// wide; a list 480 wide gets 480.
int TapeContentsWindow::StripWidth() const { return std::max(view_->width(), kLeastStripWidth); }

void TapeContentsWindow::ShowStrip() {
    if (!report_) return strip_->hide();
    // The same picture as `vori-tape decode --picture`, as wide as the list.
    const RecordingPicture picture = DrawRecording(*report_, levels_, StripWidth(), kStripHeight);
    // Wraps the picture's own pixels, four bytes each, without copying them, so picture has to
    // outlive this image.
    const QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width,
                       picture.height, picture.width * 4, QImage::Format_ARGB32_Premultiplied);
    // The copy owns its pixels, so the pixmap does not hang on picture, which goes at the end of
    // this method.
    strip_->setPixmap(QPixmap::fromImage(image.copy()));
    strip_->show();
}

void TapeContentsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A change of height alone leaves the picture as it is, which spares drawing it again.
    if (report_ && strip_->pixmap().width() != StripWidth()) ShowStrip();
}

void TapeContentsWindow::FocusList() { view_->setFocus(); }

// Empty when the hook is not set; callers take that as a tape without a file.
std::string TapeContentsWindow::TapePath() const {
    return hooks_.tape_path ? hooks_.tape_path() : std::string();
}

// A dialog an edit asked, or the deck's output box, may have left another window active.
void TapeContentsWindow::KeepKeyboard() {
    if (!isVisible()) return;
    activateWindow();
    view_->setFocus();
}

// The rows come from the image given, but edits work on the file read again from disk. If there is
// no path or the read fails, saved_ and edited_ stay empty and the editing tools are off. Unsaved
// edits are dropped without a question, so SettleEdits() has to be called before this if they
// matter.
void TapeContentsWindow::ShowTape(const TapeImage& tape, const QString& title) {
    // Reset first, because ShowStrip() hides the picture when there is no report.
    report_.reset();
    ShowStrip();
    ShowRows(tape, true);
    caption_->setText(title);
    // Edited as stored, so that Save writes the description back as it was.
    saved_.reset();
    const std::string path = TapePath();
    if (!path.empty()) {
        TapeReadResult read = LoadTapeImage(path, DescriptionAs::kStored);
        if (auto* stored = std::get_if<TapeImage>(&read)) saved_ = std::move(*stored);
    }
    edited_ = saved_;
    // The file holds the tape as played, so its block numbers match those MarkPlaying() is given.
    saved_played_ = true;
    unsaved_ = false;
    told_.clear();
    setWindowModified(false);
    UpdateActions();
}

// ShowTape() goes first, as it sets up the editing state and drops any earlier report. The new
// report is stored after it, and the rows are filled a second time, now with report cells. The
// recording must hold at least one image.
void TapeContentsWindow::ShowRecording(const DecodedRecording& recording, const QString& title) {
    const TapeImage& tape = recording.images.front();
    ShowTape(tape, title);
    report_ = ReportRecording(recording);
    levels_ = recording.levels;
    std::vector<std::optional<BlockReport>> heard;
    // Blocks without a report still add an empty entry, so that an entry's place keeps telling its
    // block number.
    for (const auto& index : HeardBlocksOf(recording, tape)) {
        heard.push_back(index ? std::optional(report_->blocks[*index]) : std::nullopt);
    }
    ShowRows(tape, true, heard);
    ShowStrip();
}

// With no edited_ tape, UpdateActions() turns all the tools off. As in ShowTape(), unsaved edits
// go without a question.
void TapeContentsWindow::ShowNoTape(const QString& title) {
    report_.reset();
    ShowStrip();
    model_->Clear();
    caption_->setText(title);
    saved_.reset();
    edited_.reset();
    unsaved_ = false;
    told_.clear();
    setWindowModified(false);
    UpdateActions();
}

// Takes the same path as a double-click. A header block's number starts its file; any other block
// is found but ignored by the activated handler, its row not being a file's.
void TapeContentsWindow::Choose(int32_t block) {
    const QModelIndex at = model_->IndexOfBlock(block);
    if (at.isValid()) emit view_->activated(at);
}

void TapeContentsWindow::SelectFiles(const std::vector<int32_t>& headers) {
    view_->clearSelection();
    for (const int32_t header : headers) {
        const QModelIndex at = model_->IndexOfFile(header);
        if (!at.isValid()) continue;
        view_->selectionModel()->select(at,
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current row without touching the selection, so files selected earlier
        // in the loop stay selected. The last one found ends up current.
        view_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    }
    // Called outright, since selecting nothing after a refill need not send selectionChanged.
    UpdateActions();
}

// Without a busy hook the deck counts as idle.
bool TapeContentsWindow::MayEdit() const { return edited_ && !(hooks_.busy && hooks_.busy()); }

// Gives positions in edited_, from 1, in rising order. A selected block stands for its whole file:
// file 2 chosen together with two of its data blocks gives just 2. Stray blocks add nothing.
std::vector<int32_t> TapeContentsWindow::ChosenFiles() const {
    if (!edited_) return {};
    const std::vector<TapeFile> files = TapeFiles(*edited_);
    std::vector<int32_t> chosen;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
        const int32_t block = index.data(TapeContentsModel::kBlockRole).toInt();
        if (const int32_t position = PositionOf(files, model_->FileHeaderOf(block)))
            chosen.push_back(position);
    }
    // unique() drops equal neighbours, so sorting must come first. Callers also rely on front()
    // being the lowest position and back() the highest.
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

// Has to run after each change to the selection, edited_ or unsaved_. Whether the deck is busy is
// not looked at here; the handlers that edit or save ask that when they are clicked.
void TapeContentsWindow::UpdateActions() {
    const std::vector<int32_t> chosen = ChosenFiles();
    const bool one = chosen.size() == 1;
    const auto files = edited_ ? static_cast<int32_t>(TapeFiles(*edited_).size()) : 0;
    add_files_->setEnabled(edited_.has_value());
    describe_->setEnabled(edited_.has_value());
    remove_->setEnabled(!chosen.empty());
    rename_->setEnabled(one);
    view_file_->setEnabled(one);
    // Of three files, the first can only move down, the third only up, and the second both ways.
    move_up_->setEnabled(one && chosen.front() > 1);
    move_down_->setEnabled(one && chosen.front() < files);
    save_->setEnabled(unsaved_);
}

// Takes Windows-1252 text but returns UTF-8, which the callers convert back and may have to
// refuse. No value means the user cancelled, while an empty string is an answer. If text_answer is
// set it replies in place of the dialog.
std::optional<std::string> TapeContentsWindow::AskText(const QString& label,
                                                       const std::string& text) {
    const QString shown = QString::fromStdString(Win1252ToUtf8(text));
    std::optional<QString> typed;
    if (text_answer) {
        typed = text_answer(label, shown);
    } else {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, windowTitle().remove("[*]"), label,
                                                     QLineEdit::Normal, shown, &ok);
        if (ok) typed = answer;
    }
    if (!typed) return std::nullopt;
    return typed->toStdString();
}

void TapeContentsWindow::Refuse(const Failure& failure) {
    std::string text = FailureText(failure);
    if (!failure.reason().empty()) text += ": " + failure.reason();
    ShowMessageBox(text, ApplicationTitle(), this);
}

// The common end of every edit. A refusal is shown and changes nothing, so the events in told are
// dropped with it. Otherwise the result becomes edited_, the events wait in told_ for Save() to
// log them, and the positions in select, which count in the new image, are selected.
void TapeContentsWindow::Apply(const EditResult& result, std::vector<event::FileEdited> told,
                               const std::vector<int32_t>& select) {
    if (const auto* refusal = std::get_if<Failure>(&result)) return Refuse(*refusal);
    edited_ = std::get<TapeImage>(result);
    unsaved_ = true;
    told_.insert(told_.end(), told.begin(), told.end());
    // The rows are made from a translated copy while edited_ keeps the stored description. False
    // says that block numbers may have shifted, which takes the playing mark off.
    ShowRows(Shown(*edited_), false);
    const std::vector<TapeFile> files = TapeFiles(*edited_);
    std::vector<int32_t> headers;
    for (const int32_t position : select) {
        // Position 0, which RemoveClicked() passes when no file is left, is skipped here.
        if (position >= 1 && static_cast<size_t>(position) <= files.size())
            headers.push_back(files[static_cast<size_t>(position) - 1].first_block);
    }
    setWindowModified(true);
    // Comes after the refill, which lost the old selection, and brings the tools up to date too.
    SelectFiles(headers);
}

void TapeContentsWindow::AddFilesClicked() {
    if (!MayEdit() || !hooks_.dialogs) return;
    // No paths means that the dialog was cancelled.
    const std::vector<std::string> paths = hooks_.dialogs->AskOpen(kOpenAnyFiles);
    if (paths.empty()) return;
    auto read = ReadNewFiles(paths, edited_->BlockCount());
    if (const auto* refusal = std::get_if<Failure>(&read)) return Refuse(*refusal);
    const auto& files = std::get<std::vector<NewFile>>(read);
    const std::vector<int32_t> chosen = ChosenFiles();
    std::optional<int32_t> position;
    if (!chosen.empty()) position = chosen.back() + 1;
    // The position the first new file will have. With five files and files 2 and 4 chosen it is 5,
    // so two new files become 5 and 6; with none chosen they become 6 and 7.
    const int32_t first = position.value_or(static_cast<int32_t>(TapeFiles(*edited_).size()) + 1);
    std::vector<event::FileEdited> told;
    std::vector<int32_t> added;
    for (size_t i = 0; i < files.size(); ++i) {
        added.push_back(first + static_cast<int32_t>(i));
        told.push_back({EditStep::kAdding, files[i].name, {}, added.back()});
    }
    Apply(AddFiles(*edited_, files, position), std::move(told), added);
}

void TapeContentsWindow::RemoveClicked() {
    const std::vector<int32_t> chosen = ChosenFiles();
    if (!MayEdit() || chosen.empty()) return;
    // The names are taken from the tape before the edit, where the chosen positions still hold.
    const std::vector<TapeFile> files = TapeFiles(*edited_);
    std::vector<event::FileEdited> told;
    for (const int32_t position : chosen) {
        const TapeFile& file = files[static_cast<size_t>(position) - 1];
        told.push_back({EditStep::kRemoving, file.name.value_or(""), {}, 0});
    }
    // The file after the first removed is chosen next, else the last one left.
    const auto left = static_cast<int32_t>(files.size() - chosen.size());
    // Removing files 2 and 4 of five leaves three and selects position 2, the former file 3.
    // Removing file 5 leaves four and selects 4.
    Apply(RemoveFiles(*edited_, chosen), std::move(told), {std::min(chosen.front(), left)});
}

void TapeContentsWindow::RenameClicked() {
    const std::vector<int32_t> chosen = ChosenFiles();
    if (!MayEdit() || chosen.size() != 1) return;
    const int32_t position = chosen.front();
    const std::string old_name =
        TapeFiles(*edited_)[static_cast<size_t>(position) - 1].name.value_or("");
    const std::optional<std::string> typed = AskText("New name:", old_name);
    if (!typed) return;
    const std::optional<std::string> name = Utf8ToWin1252(*typed);
    // Held as a path holds it, a name that cannot go onto a tape still shows as typed.
    if (!name) return Refuse(Failure::NotWindows1252(PathFromDisk(*typed)));
    // The same name again is no edit, so the tape does not become unsaved.
    if (*name == old_name) return;
    Apply(RenameFile(*edited_, position, *name), {{EditStep::kRenaming, old_name, *name, 0}},
          {position});
}

// by is -1 or 1. The target is checked here as well, so a move past either end does nothing; to is
// also the file's position afterwards, which is the one selected.
void TapeContentsWindow::MoveClicked(int32_t by) {
    const std::vector<int32_t> chosen = ChosenFiles();
    if (!MayEdit() || chosen.size() != 1) return;
    const int32_t from = chosen.front();
    const int32_t to = from + by;
    const std::vector<TapeFile> files = TapeFiles(*edited_);
    if (to < 1 || static_cast<size_t>(to) > files.size()) return;
    const std::string name = files[static_cast<size_t>(from) - 1].name.value_or("");
    Apply(MoveFile(*edited_, from, to), {{EditStep::kMoving, name, {}, to}}, {to});
}

void TapeContentsWindow::DescribeClicked() {
    if (!MayEdit()) return;
    // The user sees the translated text, and the comparison below is made with that same text.
    const std::string shown = Shown(*edited_).DescriptionText();
    const std::optional<std::string> typed = AskText("Description:", shown);
    if (!typed) return;
    const std::optional<std::string> text = Utf8ToWin1252(*typed);
    if (!text) return Refuse(Failure::NotWindows1252(PathFromDisk(*typed)));
    // Left as it was, the description keeps the bytes it is stored in.
    if (*text == shown) return;
    // ChosenFiles() is read before Apply() refills the rows, so the same files are selected again
    // afterwards.
    Apply(SetDescription(*edited_, *text), {{EditStep::kDescribing, *text, {}, 0}}, ChosenFiles());
}

// Viewing changes nothing, so it is allowed while the deck is busy. One chosen file also proves
// that edited_ holds a tape.
void TapeContentsWindow::ViewClicked() {
    const std::vector<int32_t> chosen = ChosenFiles();
    if (chosen.size() != 1) return;
    // Made at the first use and then used again for each later file.
    if (!dump_) {
        dump_ = new FileDumpWindow(this);
        dump_->setObjectName("file_dump");
    }
    dump_->ShowFile(*edited_, chosen.front());
}

void TapeContentsWindow::SaveClicked() {
    // The busy check is here and not in Save(), which SettleEdits() calls directly.
    if (!(hooks_.busy && hooks_.busy())) Save();
}

// True means that nothing is left unsaved, even if there was nothing to write. On false, edited_,
// told_ and the unsaved mark stay as they were, so the user can try again.
bool TapeContentsWindow::Save() {
    if (!unsaved_) return true;
    const std::string path = TapePath();
    if (path.empty() || !edited_ || !saved_) return false;
    if (const FileResult written = WriteTapeImage(*edited_, path); !written) {
        const Failure failure = Failure::CantSaveTape(path).Because(written.error());
        if (hooks_.log) hooks_.log->Fail(failure);
        Refuse(failure);
        return false;
    }
    // The log is optional. It has to be written before saved_ is replaced, because it describes
    // the tape as it was opened.
    if (Progress* log = hooks_.log) {
        // As the tool tells its edits: the tape opened, what was done, the file saved.
        log->Emit(event::LogCleared{});
        log->Emit(event::FileOpened{BaseName(path)});
        log->Emit(event::TapeDescribed{Shown(*saved_).DescriptionText()});
        log->Emit(event::FileTypeFound{saved_->HasSignature()});
        for (size_t i = 0; i < told_.size(); ++i) {
            // Edits of one kind in a row share a heading: adding, adding, removing gives two
            // EditStarted events, before the first and the third edit.
            if (i == 0 || told_[i].step != told_[i - 1].step)
                log->Emit(event::EditStarted{told_[i].step});
            log->Emit(told_[i]);
        }
        log->Emit(event::BuiltImageSaved{BaseName(path)});
        log->End(Outcome::kComplete);
    }
    // The edited tape is now the one Discard() goes back to. It is no longer the tape that was
    // played, so its rows get no playing mark.
    saved_ = edited_;
    saved_played_ = false;
    unsaved_ = false;
    told_.clear();
    setWindowModified(false);
    UpdateActions();
    // Called last, so the hook finds the window with nothing unsaved.
    if (hooks_.on_saved) hooks_.on_saved();
    return true;
}

// Goes back to the tape as last saved or loaded, together with whether its blocks are those
// played. Edits had set playing_ to 0, so the mark returns with the next MarkPlaying() call.
void TapeContentsWindow::Discard() {
    if (!unsaved_) return;
    edited_ = saved_;
    unsaved_ = false;
    told_.clear();
    if (saved_) ShowRows(Shown(*saved_), saved_played_);
    setWindowModified(false);
    UpdateActions();
}

// Callers need to look for kCancel alone, which means stop. With nothing unsaved the answer is
// kSave without a question.
UnsavedChoice TapeContentsWindow::SettleEdits() {
    if (!unsaved_) return UnsavedChoice::kSave;
    const std::string path = TapePath();
    const QString text = "Save the changes to " + ScreenQString(BaseName(path)) + "?";
    // While this window is hidden, the question belongs to the window it was opened from.
    const UnsavedChoice choice = AskSaveDiscardCancel(text, windowTitle().remove("[*]"),
                                                      isVisible() ? this : parentWidget());
    switch (choice) {
        case UnsavedChoice::kSave:
            // A save that fails counts as a cancel, so the caller does not go on and lose the
            // edits.
            return Save() ? UnsavedChoice::kSave : UnsavedChoice::kCancel;
        case UnsavedChoice::kDiscard:
            Discard();
            break;
        case UnsavedChoice::kCancel:
            break;
    }
    return choice;
}

void TapeContentsWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open with its edits.
    if (SettleEdits() == UnsavedChoice::kCancel) return event->ignore();
    event->accept();
    // The keyboard goes back to the deck the window was opened from.
    if (parentWidget()) parentWidget()->window()->activateWindow();
}
