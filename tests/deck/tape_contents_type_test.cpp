// SPDX-License-Identifier: GPL-2.0-or-later
// What the tape contents window tells of each file: its type from its header
// and its protection byte, in a column, and View... with the file's hex dump.
#include <QAction>
#include <QPlainTextEdit>
#include <QTest>

#include "deck_harness.h"
#include "deck_window.h"
#include "file_dump_window.h"
#include "start_up.h"
#include "tape_blocks.h"
#include "tape_contents_window.h"
#include "tape_image.h"

namespace {

// A protected new application program of 16 bytes and a file with no header.
QByteArray TwoFileTape() {
    TapeImage tape;
    std::vector<uint8_t> program(32, 0);
    // Bytes 0 and 1 give the type 00 05. Bytes 2 and 3 hold the program's size, low byte first: 10
    // 00 is 16. With the 16 bytes of header that makes the 32 of the file.
    program[1] = 0x05;
    program[2] = 16;
    // The first byte after the header, so the dump's second line starts with 48 and its text with
    // H.
    program[16] = 'H';
    const std::vector<std::pair<std::vector<uint8_t>, uint8_t>> files = {
        {program, kProtected}, {{1, 2, 3}, kNotProtected}};
    for (size_t f = 0; f < files.size(); ++f) {
        // Taken before this file's blocks are added. Each file adds two, header and data, and the
        // table entry after each block holds the offset where it ends: entries 1 and 2 for the
        // first file, 3 and 4 for the second.
        const int32_t k = tape.BlockCount();
        AppendHeaderBlock(tape.data, f == 0 ? "GAME.PRG" : "NOTES", files[f].second);
        tape.table[static_cast<size_t>(k + 1)] = static_cast<int32_t>(tape.data.size());
        AppendDataBlock(tape.data, files[f].first);
        tape.table[static_cast<size_t>(k + 2)] = static_cast<int32_t>(tape.data.size());
    }
    // Encoded only after the loop, when the table is complete.
    const TapeHeaderBytes header = tape.EncodeHeader();
    QByteArray bytes(reinterpret_cast<const char*>(header.data()), header.size());
    bytes.append(reinterpret_cast<const char*>(tape.data.data()),
                 static_cast<qsizetype>(tape.data.size()));
    return bytes;
}

class TapeContentsTypeTest : public QObject {
    Q_OBJECT

private slots:
    void ShowsEachFilesTypeAndItsDump() {
        DeckStart start;
        start.WriteFile("Two.tap", TwoFileTape());
        QVERIFY(start.Start());
        OpenHandedTape(start.Folder() + "/Two.tap");
        Part("tape_contents")->trigger();
        TapeContentsWindow* window = Part<TapeContentsWindow>("contents_window");
        const TapeContentsModel* model = Part<TapeContentsModel>("contents_model");
        QAction* view_file = Part("view_file");
        QCOMPARE(model->horizontalHeaderItem(3)->text(), QString("Type"));
        QCOMPARE(model->item(0, 3)->text(),
                 QString("new application program, 16 bytes, protected"));
        QCOMPARE(model->item(1, 3)->text(), QString("no header, not protected"));
        // The row below a file is one of its blocks; its type cell exists but stays empty, as the
        // type is told on the file's row only.
        QCOMPARE(model->item(0)->child(0, 3)->text(), QString());

        QVERIFY(!view_file->isEnabled());
        // The number is that of the file's first block, counted from 1, and not its row, which is
        // 0 for GAME.PRG.
        window->SelectFiles({1});
        QVERIFY(view_file->isEnabled());
        view_file->trigger();
        const auto* shown = Part<FileDumpWindow>("file_dump");
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->windowTitle(), QString("GAME.PRG"));
        const QStringList dump = shown->text->toPlainText().split('\n');
        // The dump is compared in two parts, six lines of summary and then all the rest, so a line
        // too many fails as well.
        QCOMPARE(
            dump.mid(0, 6),
            QStringList({"name        GAME.PRG", "size        32 bytes", "protection  protected",
                         "header      00 05 10 00 00 00 00 00 00 00 00 00 00 00 00 00",
                         "type        00 05  new application program",
                         "program     10 00  16 bytes after the header, loaded at 0100h"}));
        // An empty line, then 16 bytes to a line: the 32 bytes fill two, at offsets 00000000 and
        // 00000010. Bytes that are not printable appear as dots.
        QCOMPARE(dump.mid(6),
                 QStringList({"",
                              "00000000  00 05 10 00 00 00 00 00  00 00 00 00 00 00 00 00  "
                              "|................|",
                              "00000010  48 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  "
                              "|H...............|"}));
    }
};

}  // namespace

int main(int argc, char** argv) {
    TapeContentsTypeTest test;
    return RunDeckTest(argc, argv, test);
}

#include "tape_contents_type_test.moc"
