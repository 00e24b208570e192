// Line Bytes... of the real window on a real pseudo-terminal: the text of a
// known stream with its markers, Pause holding it while bytes are counted,
// Copy, the keys that close it, and the panel offering it when bytes make
// no picture.

#include "line/LineWatch.h"
#include "tests/support/WindowChecks.h"
#include "window/LineBytesWindow.h"
#include "window/LineStatePanel.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QtTest>

namespace {

LineBytesWindow* OpenBytes(Form1& form) {
    form.findChild<QAction*>("BytesAction")->trigger();
    auto* window = form.findChild<LineBytesWindow*>("BytesWindow");
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

} // namespace

class TestLineBytes : public QObject {
    Q_OBJECT
  private slots:
    void textOfAKnownStream();
    void keepsTheLastBytesInWholeLines();
    void pauseHoldsTheText();
    void closedItTakesNoReads();
    void offeredWhenBytesMakeNoPicture();
};

void TestLineBytes::textOfAKnownStream() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    LineBytesWindow* bytes = OpenBytes(form);
    QVERIFY(bytes);
    // A frame's end, bytes outside, a start: the markers in capitals.
    const Bytes sent{0x00, 0x01, 0x7f, 0xfe, 0xff, 0x10, 0x20, 0xfd, 0xfc,
                     0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0xfd, 0x80, 0x81};
    QVERIFY(pty.Write(sent));
    const QString expected = "00000000  00 01 7f fe FF 10 20 FD fc 0a 0b 0c 0d 0e 0f FD\n"
                             "00000010  80 81";
    QTRY_COMPARE(bytes->Text(), expected);
    bytes->Copy->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    // Escape closes it, as the Line window.
    QTest::keyClick(bytes, Qt::Key_Escape);
    QVERIFY(!bytes->isVisible());
}

void TestLineBytes::keepsTheLastBytesInWholeLines() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    LineBytesWindow* bytes = OpenBytes(form);
    QVERIFY(bytes);
    Bytes sent(LineBytesWindow::Kept + 40);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i % 200);
    // From a thread of its own: more than the pseudo-terminal holds.
    Writer writer(pty, sent);
    // The last byte in the last line, under its offset.
    const std::size_t last = sent.size() - 1;
    QTRY_VERIFY(
        bytes->Text().endsWith(QString::asprintf(" %02x", sent[last])) &&
        bytes->Text().split('\n').last().startsWith(QString::asprintf("%08zx ", last / 16 * 16)));
    // The oldest went a whole line at a time, so every line keeps its columns.
    const QStringList lines = bytes->Text().split('\n');
    QCOMPARE(lines.first(),
             QString("00000030 ") + " 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f");
    QCOMPARE(std::size_t(lines.size()), (sent.size() - 48 + 15) / 16);
}

void TestLineBytes::pauseHoldsTheText() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    LineBytesWindow* bytes = OpenBytes(form);
    QVERIFY(bytes);
    QVERIFY(pty.Write(Bytes{1, 2, 3}));
    QTRY_COMPARE(bytes->Text(), QString("00000000  01 02 03"));
    bytes->Pause->click();
    QVERIFY(pty.Write(Bytes(20, 4)));
    QTRY_COMPARE(form.Session().Stats.BytesReceived, std::uint64_t(23));
    QTest::qWait(2 * int(LineBytesWindow::RefreshInterval.count()));
    QCOMPARE(bytes->Text(), QString("00000000  01 02 03"));
    // Resumed, what went by meanwhile is a gap in the offsets.
    bytes->Pause->click();
    QVERIFY(pty.Write(Bytes{5, 6}));
    QTRY_COMPARE(bytes->Text(),
                 "00000000  01 02 03\n...\n00000010 " + QString(7 * 3, ' ') + " 05 06");
}

void TestLineBytes::closedItTakesNoReads() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    LineBytesWindow* bytes = OpenBytes(form);
    QVERIFY(bytes);
    bytes->close();
    QVERIFY(pty.Write(Bytes{7, 8, 9}));
    QTRY_COMPARE(form.Session().Stats.BytesReceived, std::uint64_t(3));
    // Opened again, it shows only what came since.
    bytes = OpenBytes(form);
    QVERIFY(pty.Write(Bytes{10}));
    QTRY_COMPARE(bytes->Text(), QString("00000000  0a"));
}

void TestLineBytes::offeredWhenBytesMakeNoPicture() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QPushButton* offer = form.StatePanel->findChild<QPushButton*>("ShowBytes");
    QVERIFY(offer);
    QVERIFY(!offer->isVisible());
    // Bytes that make no picture, for as long as the watch takes to say so.
    QElapsedTimer sending;
    sending.start();
    const int quiet = static_cast<int>(LineWatch::QuietTime.count());
    while (sending.elapsed() < 6 * quiet && !offer->isVisible()) {
        QVERIFY(pty.Write(Bytes(200, 0x55)));
        QTest::qWait(100);
    }
    QVERIFY(offer->isVisible());
    QVERIFY(form.StatePanel->findChild<QPushButton*>("FindSpeed")->isVisible());
    offer->click();
    auto* bytes = form.findChild<LineBytesWindow*>("BytesWindow");
    QVERIFY(QTest::qWaitForWindowExposed(bytes));
    QVERIFY(pty.Write(Bytes{0x55}));
    QTRY_VERIFY(bytes->Text().startsWith("00000000  55"));
    // Pictures again: the panel and its offers go.
    const Bytes frame = Framed(RandomPixels(FramePixels, 5));
    Writer writer(pty, frame + frame);
    QTRY_VERIFY(!form.StatePanel->isVisible());
}

QTEST_MAIN(TestLineBytes)
#include "tst_linebytes.moc"
