// SPDX-License-Identifier: GPL-2.0-or-later
// The deck as a native Wayland client (wayland_test.sh starts a headless
// compositor): one window holds the deck and its output box, the compositor
// drags it, a tape plays through the audio server, and closing ends the run.
#include <QAction>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include "deck_harness.h"
#include "deck_key.h"
#include "deck_window.h"
#include "output_box.h"

namespace {

// A tape of one 300-byte block: a few seconds of signal.
QByteArray OneBlockTape() {
    QByteArray bytes(512, '\0');
    bytes.replace(128, 32, "ENTERPRISE 128K TAPE FILE       ");
    bytes[4] = char(300 % 256);
    bytes[5] = char(300 / 256);
    QByteArray block(300, '\0');
    for (int i = 0; i < block.size(); ++i) block[i] = char(i * 7);
    return bytes + block;
}

bool BoxSays(const QString& line, int timeout_ms = 20000) {
    return QTest::qWaitFor([&] { return Box()->Lines().contains(line); }, timeout_ms);
}

}  // namespace

class WaylandDeckTest : public QObject {
    Q_OBJECT

private slots:
    void TheDeckPlaysInOneWindowWithItsBoxAndCloses() {
        QVERIFY2(QGuiApplication::platformName().startsWith("wayland"),
                 qPrintable(QGuiApplication::platformName()));
        DeckStart deck;
        QVERIFY(deck.Start());
        QWidget* window = Deck()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The compositor places windows: the box lives in the deck's own window, beside the deck.
        QVERIFY(window != Deck());
        QCOMPARE(Box()->window(), window);
        QCOMPARE(window->width(), DeckWindow::kWidth);

        // A press on the deck hands the drag to the compositor; the deck moves nothing itself.
        Deck()->DeckMouseDown(Qt::LeftButton, 40, 20);
        QVERIFY(!Deck()->DragStart());

        deck.WriteFile("GAME.TAP", OneBlockTape());
        Deck()->OpenTape(deck.Folder() + "/GAME.TAP");
        Part<DeckKey>("play_key")->MenuItemClicked();
        QVERIFY(BoxSays("<<PLAYING...>>"));
        QVERIFY(Box()->isVisible());
        QCOMPARE(Box()->geometry().topLeft(), QPoint(DeckWindow::kWidth, 0));
        QVERIFY(window->width() >= DeckWindow::kWidth + OutputBox::kClientWidth);
        const QString started = Deck()->PositionText();
        QVERIFY(QTest::qWaitFor([&] { return Deck()->PositionText() != started; }, 10000));
        Part<DeckKey>("stop_key")->MenuItemClicked();
        QVERIFY(BoxSays("<<STOPPED>>"));

        // Hiding the box narrows the window to the deck; showing it widens it again.
        Part("hide_output")->trigger();
        QVERIFY(!Box()->isVisible());
        QTRY_COMPARE(window->width(), DeckWindow::kWidth);
        Part("hide_output")->trigger();
        QVERIFY(Box()->isVisible());
        QTRY_VERIFY(window->width() >= DeckWindow::kWidth + OutputBox::kClientWidth);

        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
    }
};

int main(int argc, char** argv) {
    WaylandDeckTest test;
    return RunDeckTest(argc, argv, test);
}

#include "wayland_deck_test.moc"
