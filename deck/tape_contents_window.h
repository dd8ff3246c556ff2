#pragma once

#include <QStandardItemModel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "tape_image.h"

class QLabel;
class QTreeView;

// A tape's files and their blocks, as rows of a tree: a file (header block)
// with its data blocks below it; blocks before the first header block stand
// alone. Columns: name, bytes, checksums. Each row's block number (from 1) is
// its item's kBlockRole. Refresh rebuilds it from a tape; MarkPlaying marks one
// block, and its file, without a rebuild.
class TapeContentsModel : public QStandardItemModel {
public:
    static constexpr int kBlockRole = Qt::UserRole + 1;
    // True on a header block's row: choosing it plays from there.
    static constexpr int kFileRole = Qt::UserRole + 2;

    explicit TapeContentsModel(QObject* owner = nullptr);

    void Refresh(const TapeImage& tape);
    void Clear();
    // 0 marks none.
    void MarkPlaying(int32_t block);
    int32_t PlayingBlock() const { return playing_; }
    const TapeImage& Tape() const { return tape_; }
    // The row of block (from 1), or an invalid index.
    QModelIndex IndexOfBlock(int32_t block) const;
    // The file that block belongs to, and its header block; 0 when none.
    int32_t FileHeaderOf(int32_t block) const;
    QString FileNameOf(int32_t block) const;

private:
    void SetMarked(int32_t block, bool marked);

    TapeImage tape_;
    std::vector<int32_t> header_of_;  // by block number - 1
    int32_t playing_ = 0;
};

// The tape contents window: the loaded tape's files and blocks, the one now
// playing marked. Choosing a file (double click, Enter) asks on_file_chosen to
// play from its header block.
class TapeContentsWindow : public QWidget {
public:
    explicit TapeContentsWindow(QWidget* owner);

    // The tape shown, with the caption it is shown under; an empty caption
    // and tape say that none is loaded.
    void ShowTape(const TapeImage& tape, const QString& caption);
    void ShowNoTape();
    void MarkPlaying(int32_t block) { model->MarkPlaying(block); }
    // As a user choosing the row of block.
    void Choose(int32_t block);

    TapeContentsModel* model;
    QTreeView* view;
    QLabel* caption;
    std::function<void(int32_t header_block)> on_file_chosen;
};
