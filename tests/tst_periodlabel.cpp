// The period label looks exactly like a QLabel showing the same text at the
// top-left, whether its glyphs were put together from single characters or
// the text had to be laid out whole; read with grab() and from the screen.

#include "display/PeriodLabel.h"
#include "tests/WindowChecks.h"

#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

namespace {

constexpr QRect Place(30, 80, 81, 31);

/// A window holding a QLabel and a period label side by side, each at
/// Place within its own half, as the main window places its period label.
struct Pair {
    QWidget window;
    QWidget* left = new QWidget(&window);
    QWidget* right = new QWidget(&window);
    QLabel* label = new QLabel(left);
    PeriodLabel* period = new PeriodLabel(QString(), right);
    Pair() {
        window.resize(2 * 150, 150);
        left->setGeometry(0, 0, 150, 150);
        right->setGeometry(150, 0, 150, 150);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(Place);
        period->setGeometry(Place);
    }
    void Show(const QString& text) {
        label->setText(text);
        period->setText(text);
    }
};

QImage Grabbed(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

/// The window's halves as the screen has them, not painted afresh.
std::pair<QImage, QImage> OnScreen(QWidget& window) {
    const QImage screen = WindowOnScreen(&window);
    return {screen.copy(0, 0, 150, 150), screen.copy(150, 0, 150, 150)};
}

int Inked(const QImage& image) {
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixel(x, y) != image.pixel(0, 0);
    return inked;
}

} // namespace

class TestPeriodLabel : public QObject {
    Q_OBJECT
  private slots:
    void looksLikeQLabel_data();
    void looksLikeQLabel();
    void changingTextOnScreen();
    void fontChangeIsFollowed();
    void disabledLooksLikeQLabel();
};

void TestPeriodLabel::looksLikeQLabel_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("caption before any frame") << "Label1";
    QTest::newRow("whole seconds") << "100";
    QTest::newRow("one digit") << "7";
    QTest::newRow("period at line pace") << "0.6012345";
    QTest::newRow("short period") << "0.005123456";
    QTest::newRow("comma") << "2,5";
    QTest::newRow("exponent") << "1.234567e-05";
    QTest::newRow("wider than the label") << "86399.99999999999";
    QTest::newRow("kerned pair") << "AVAT.To";
    QTest::newRow("ligature") << "office fl";
    QTest::newRow("accents") << "\u00e9t\u00e9 1,5";
    QTest::newRow("fallback font") << "1.5 \u4e2d\u6587";
    QTest::newRow("right to left") << "\u05e9\u05dc\u05d5\u05dd 12";
    QTest::newRow("beyond the basic plane") << "1 \U0001d400";
    QTest::newRow("spaces") << " 1  2 ";
    QTest::newRow("tab") << "1\t2";
    QTest::newRow("arabic digits") << "\u0661\u0662.5";
}

void TestPeriodLabel::looksLikeQLabel() {
    QFETCH(QString, text);
    Pair pair;
    pair.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pair.window));
    // Twice, so that a second showing from what was laid out before is checked too.
    for (int round = 0; round < 2; ++round) {
        pair.Show(QString());
        pair.Show(text);
        QCOMPARE(pair.period->text(), text);
        QCOMPARE(Grabbed(pair.period), Grabbed(pair.label));
        QCOMPARE(Grabbed(pair.right), Grabbed(pair.left));
        QTest::qWait(20);
        const auto [left, right] = OnScreen(pair.window);
        QCOMPARE(right, left);
    }

    // Painted at once, outside a paint event, on memory as its window's is
    // painted: the same pixels; or, for text laid out whole, nothing, and a
    // repaint instead. A period's own characters are always painted at once.
    pair.period->setText(QString());
    QImage painted(pair.period->size(), QImage::Format_RGB32);
    const QRgb untouched = qRgb(255, 0, 255);
    painted.fill(untouched);
    {
        QPainter painter(&painted);
        pair.period->PaintText(text, painter);
    }
    QCOMPARE(pair.period->text(), text);
    if (text.contains(QRegularExpression("^[0-9.,e+-]+$")))
        QVERIFY2(painted.pixel(0, 0) != untouched, "a period is not painted at once");
    if (painted.pixel(0, 0) != untouched) QCOMPARE(painted, Grabbed(pair.label));
    QTest::qWait(20);
    const auto [left, right] = OnScreen(pair.window);
    QCOMPARE(right, left);
}

void TestPeriodLabel::changingTextOnScreen() {
    // A label whose text changes paints the new text over the old at once,
    // leaving nothing of the old behind, also where the new one is shorter.
    Pair pair;
    pair.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pair.window));
    const QStringList texts{"0.005123456", "0.0051", "0.6", "0.005987654", "12.5", "8"};
    for (const QString& text : texts) {
        pair.Show(text);
        pair.period->repaint();
        pair.label->repaint();
        const auto [left, right] = OnScreen(pair.window);
        QVERIFY2(right == left, qPrintable(text));
        QVERIFY(Inked(right) > 0);
    }
}

void TestPeriodLabel::fontChangeIsFollowed() {
    Pair pair;
    pair.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pair.window));
    pair.Show("0.0123");
    QFont big = pair.window.font();
    big.setPointSize(big.pointSize() * 2);
    pair.window.setFont(big);
    pair.Show("0.0321");
    QCOMPARE(Grabbed(pair.right), Grabbed(pair.left));
    QTest::qWait(20);
    const auto [left, right] = OnScreen(pair.window);
    QCOMPARE(right, left);
}

void TestPeriodLabel::disabledLooksLikeQLabel() {
    Pair pair;
    pair.Show("0.0123");
    pair.window.setEnabled(false);
    QCOMPARE(Grabbed(pair.right), Grabbed(pair.left));
}

QTEST_MAIN(TestPeriodLabel)
#include "tst_periodlabel.moc"
