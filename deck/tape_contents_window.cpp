#include "tape_contents_window.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

#include "codepage.h"
#include "tape_listing.h"

namespace {

enum Column { kName, kBytes, kChecksums, kColumns };

QString Checksums(const BlockCheck& block) {
    if (block.view.chunks.empty()) return "no chunks";
    QString text;
    if (block.bad_chunks.empty()) {
        text = QString("%1 good").arg(block.verified);
    } else {
        QStringList bad;
        for (const size_t chunk : block.bad_chunks) bad << QString::number(chunk);
        text = "bad: chunk " + bad.join(", ");
    }
    for (const std::string& problem : block.problems)
        text += "; " + QString::fromStdString(Win1252ToUtf8(problem));
    return text;
}

QList<QStandardItem*> Row(const QString& name, uint64_t bytes, const QString& checksums,
                          int32_t block, bool file) {
    QList<QStandardItem*> row;
    row << new QStandardItem(name) << new QStandardItem(QString::number(bytes))
        << new QStandardItem(checksums);
    for (QStandardItem* item : row) {
        item->setEditable(false);
        item->setData(block, TapeContentsModel::kBlockRole);
        item->setData(file, TapeContentsModel::kFileRole);
    }
    row[kBytes]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

}  // namespace

TapeContentsModel::TapeContentsModel(QObject* owner) : QStandardItemModel(owner) { Clear(); }

void TapeContentsModel::Clear() {
    clear();
    setHorizontalHeaderLabels({"Name", "Bytes", "Checksums"});
    tape_ = TapeImage();
    header_of_.clear();
    playing_ = 0;
}

void TapeContentsModel::Refresh(const TapeImage& tape) {
    const int32_t playing = playing_;
    Clear();
    tape_ = tape;
    const TapeListing listing = CheckTape(tape);
    header_of_.assign(listing.blocks.size(), 0);
    std::vector<bool> in_file(listing.blocks.size(), false);
    for (const FileCheck& file : listing.files) {
        const BlockCheck& header = listing.blocks[file.header_block];
        const bool damaged = !header.Ok() || file.data_damaged;
        auto row = Row(QString::fromStdString(Win1252ToUtf8(file.name)), file.size,
                       damaged ? "damaged" : "good", header.number, true);
        in_file[file.header_block] = true;
        header_of_[file.header_block] = header.number;
        row[kName]->appendRow(Row(QString("Block %1 (header)").arg(header.number),
                                  static_cast<uint64_t>(header.length), Checksums(header),
                                  header.number, true));
        for (size_t k = 1; k <= file.data_blocks; ++k) {
            const size_t at = file.header_block + k;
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
        int before = 0;
        while (before < rowCount() && item(before)->data(kBlockRole).toInt() < block.number)
            ++before;
        insertRow(before,
                  Row(QString("Block %1").arg(block.number), static_cast<uint64_t>(block.length),
                      Checksums(block), block.number, false));
    }
    MarkPlaying(playing);
}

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

int32_t TapeContentsModel::FileHeaderOf(int32_t block) const {
    if (block < 1 || static_cast<size_t>(block) > header_of_.size()) return 0;
    return header_of_[static_cast<size_t>(block) - 1];
}

QString TapeContentsModel::FileNameOf(int32_t block) const {
    const int32_t header = FileHeaderOf(block);
    if (header == 0) return {};
    for (int row = 0; row < rowCount(); ++row) {
        if (item(row)->data(kBlockRole).toInt() == header && item(row)->rowCount() > 0)
            return item(row)->text();
    }
    return {};
}

void TapeContentsModel::SetMarked(int32_t block, bool marked) {
    const QModelIndex at = IndexOfBlock(block);
    if (!at.isValid()) return;
    const auto embolden = [&](QStandardItem* parent, int row) {
        for (int column = 0; column < kColumns; ++column) {
            QStandardItem* cell = parent ? parent->child(row, column) : item(row, column);
            if (!cell) continue;
            QFont font = cell->font();
            font.setBold(marked);
            cell->setFont(font);
        }
    };
    QStandardItem* file = itemFromIndex(at.parent());
    embolden(file, at.row());
    if (file) embolden(nullptr, file->row());
}

void TapeContentsModel::MarkPlaying(int32_t block) {
    if (block == playing_) return;
    if (playing_) SetMarked(playing_, false);
    playing_ = IndexOfBlock(block).isValid() ? block : 0;
    if (playing_) SetMarked(playing_, true);
}

TapeContentsWindow::TapeContentsWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool),
      model(new TapeContentsModel(this)),
      view(new QTreeView(this)),
      caption(new QLabel(this)) {
    setWindowTitle("Tape contents");
    resize(320, 240);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(caption);
    layout->addWidget(view);
    view->setModel(model);
    view->setUniformRowHeights(true);
    view->setToolTip("Double-click a file to play the tape from it");
    view->header()->setStretchLastSection(true);
    connect(view, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (!index.data(TapeContentsModel::kFileRole).toBool()) return;
        if (on_file_chosen) on_file_chosen(index.data(TapeContentsModel::kBlockRole).toInt());
    });
    ShowNoTape();
}

void TapeContentsWindow::ShowTape(const TapeImage& tape, const QString& title) {
    model->Refresh(tape);
    caption->setText(title);
    view->expandAll();
    for (int column = 0; column < kColumns; ++column) view->resizeColumnToContents(column);
}

void TapeContentsWindow::ShowNoTape() {
    model->Clear();
    caption->setText("No tape loaded");
}

void TapeContentsWindow::Choose(int32_t block) {
    const QModelIndex at = model->IndexOfBlock(block);
    if (at.isValid()) emit view->activated(at);
}
