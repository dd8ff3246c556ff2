// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QStandardItemModel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs.h"
#include "gathering.h"
#include "message_box.h"
#include "progress.h"
#include "recording_report.h"
#include "tape_edit.h"
#include "tape_image.h"

class FileDumpWindow;
class QAction;
class QLabel;
class QToolBar;
class QTreeView;

// A tape's files and their blocks, as rows of a tree: a file (header block)
// with its data blocks below it; blocks before the first header block stand
// alone. Columns: name, bytes, checksums, and a file's type and protection;
// for a tape decoded from a recording, then each block's report from Start to
// Chunks. Each row's block number (from 1) is its item's kBlockRole. Refresh
// rebuilds it from a tape; MarkPlaying marks one block, and its file, without a rebuild.
class TapeContentsModel : public QStandardItemModel {
public:
    static constexpr int kBlockRole = Qt::UserRole + 1;
    // True on a header block's row: choosing it plays from there.
    static constexpr int kFileRole = Qt::UserRole + 2;

    explicit TapeContentsModel(QObject* owner = nullptr);

    // played: the tape is the one the deck plays, so its blocks can be marked;
    // an edited tape is not, until the audio is built from it.
    // heard: the report's rows for the tape's blocks (by block number - 1), when
    // it was decoded from a recording.
    void Refresh(const TapeImage& tape, bool played = true,
                 const std::vector<std::optional<BlockReport>>& heard = {});
    void Clear();
    // 0 marks none.
    void MarkPlaying(int32_t block);
    int32_t PlayingBlock() const { return playing_; }
    const TapeImage& Tape() const { return tape_; }
    bool Played() const { return played_; }
    // The row of block (from 1), or an invalid index.
    QModelIndex IndexOfBlock(int32_t block) const;
    // The top row of the file whose header block is header, or an invalid index.
    QModelIndex IndexOfFile(int32_t header) const;
    // The file that block belongs to, and its header block; 0 when none.
    int32_t FileHeaderOf(int32_t block) const;
    // The name of the file a block played belongs to: none while the tape
    // shown is not the one played.
    QString FileNameOf(int32_t block) const;

private:
    void SetMarked(int32_t block, bool marked);
    void ShowReport(const std::vector<std::optional<BlockReport>>& heard);

    TapeImage tape_;
    std::vector<int32_t> header_of_;  // by block number - 1
    int32_t playing_ = 0;
    bool played_ = true;
};

// Tests answer the Rename and Description dialog here instead of on the screen:
// given its label and the text it starts with, it gives the text confirmed
// (UTF-8) or nothing when cancelled.
inline std::function<std::optional<QString>(const QString& label, const QString& text)> text_answer;

// What the deck gives the tape contents window.
struct TapeContentsHooks {
    // The loaded tape's file (Windows-1252), which edits and Save are of; empty
    // while none is loaded.
    std::function<std::string()> tape_path;
    // True while the deck may not be disturbed (it builds audio): no edit is taken then.
    std::function<bool()> busy;
    // Asks the files to add; the output box tells what Save wrote.
    Dialogs* dialogs = nullptr;
    Progress* log = nullptr;
    // After each save: the audio built from the tape is stale.
    std::function<void()> on_saved;
    std::function<void(int32_t header_block)> on_file_chosen;
};

// The tape contents window: the loaded tape's files and blocks, the one now
// playing marked. Choosing a file (double click, Enter) asks on_file_chosen to
// play from its header block; View... shows the chosen file's hex dump. After
// a recording, a picture of it stands above the list and the list has the
// report's columns.
//
// The loaded tape is edited here: Add files..., Remove, Rename..., Move up,
// Move down and Description... change the tape shown at once, through the
// edits of tape_edit.h over the image as stored; Save writes it in place of the
// tape file. Nothing is written before Save; a refused edit changes nothing and
// says why in a message box.
//
// Its parts go by object name: "contents_model", "contents_list",
// "contents_caption", "recording_strip", "file_dump" and the tools
// "add_files", "remove_files", "rename_file", "move_up", "move_down",
// "describe_tape", "view_file", "save_tape".
class TapeContentsWindow : public QWidget {
public:
    explicit TapeContentsWindow(QWidget* owner);

    void Wire(TapeContentsHooks hooks) { hooks_ = std::move(hooks); }
    // The tape shown, with the caption it is shown under; an empty caption
    // and tape say that none is loaded. A tape at tape_path() can be edited;
    // edits not saved are dropped.
    void ShowTape(const TapeImage& tape, const QString& caption);
    // The first image a recording was decoded into, with the report's columns
    // and the recording's picture; not edited.
    void ShowRecording(const DecodedRecording& recording, const QString& caption);
    void ShowNoTape(const QString& caption = "No tape loaded");
    void MarkPlaying(int32_t block) { model_->MarkPlaying(block); }
    // As a user choosing the row of block.
    void Choose(int32_t block);
    // As a user selecting the files whose header blocks these are.
    void SelectFiles(const std::vector<int32_t>& headers);
    // The name of the file the block played belongs to (TapeContentsModel::FileNameOf).
    QString FileNameOf(int32_t block) const { return model_->FileNameOf(block); }
    // Whether the blocks shown are those played: not after an edit.
    bool ShowsPlayed() const { return model_->Played(); }
    void FocusList();

    bool HasUnsavedEdits() const { return unsaved_; }
    // Asks what becomes of the edits not saved, and does it. Gives what was
    // done: kSave also when there were none, kCancel also when the save failed
    // (the edits are kept then).
    UnsavedChoice SettleEdits();
    // Writes the edited tape in place of the tape file; false, with the edits
    // kept, when it cannot be written.
    bool Save();
    // Drops the edits not saved: the tape as last read or saved again.
    void Discard();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddFilesClicked();
    void RemoveClicked();
    void RenameClicked();
    void MoveClicked(int32_t by);
    void DescribeClicked();
    void ViewClicked();
    void SaveClicked();
    // The rows of tape, expanded, each column as wide as its contents.
    void ShowRows(const TapeImage& tape, bool played,
                  const std::vector<std::optional<BlockReport>>& heard = {});
    void ShowStrip();
    int StripWidth() const;
    void KeepKeyboard();
    bool MayEdit() const;
    std::string TapePath() const;
    // The chosen files' positions (from 1), in tape order.
    std::vector<int32_t> ChosenFiles() const;
    std::optional<std::string> AskText(const QString& label, const std::string& text);
    // Shows the edit's result and notes what it did, or shows why it was
    // refused; the files at select (positions) are selected after it.
    void Apply(const EditResult& result, std::vector<event::FileEdited> told,
               const std::vector<int32_t>& select);
    void Refuse(const Failure& failure);
    void UpdateActions();

    TapeContentsModel* model_;
    QTreeView* view_;
    QLabel* caption_;
    QLabel* strip_;
    QToolBar* tools_;
    QAction* add_files_;
    QAction* remove_;
    QAction* rename_;
    QAction* move_up_;
    QAction* move_down_;
    QAction* describe_;
    QAction* view_file_;
    QAction* save_;
    // The chosen file's hex dump, made at the first View...
    FileDumpWindow* dump_ = nullptr;
    TapeContentsHooks hooks_;

    // The tape as saved last (or read) and as edited, descriptions as stored;
    // none when the tape shown cannot be edited.
    std::optional<TapeImage> saved_;
    std::optional<TapeImage> edited_;
    // Whether the deck's audio was built from saved_.
    bool saved_played_ = true;
    bool unsaved_ = false;
    std::vector<event::FileEdited> told_;
    // The recording shown, drawn again at each width.
    std::optional<RecordingReport> report_;
    LevelTrace levels_;
};
