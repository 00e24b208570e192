/*
 * Shows the bytes a session reads as hex text in a tool window. Showing the window registers a
 * read observer and starts a timer, and hiding it undoes both. The observer only feeds dump_ and
 * sets changed_. The timer's Refresh turns the dump into text, so many reads between two ticks
 * cost one rebuild. Pause holds both the dump and the text still.
 */
#include "window/LineBytesWindow.h"

#include "line/LineSession.h"
#include "window/PlaceBeside.h"

#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QVBoxLayout>

namespace {

/// The markers in colour: the only capitals in the text are FD and FF.
class MarkerColours : public QSyntaxHighlighter {
  public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

  protected:
    // The pattern needs a space before the marker, but only the captured pair is coloured: in "0a
    // FD 12" the match starts at 2 and the colour covers 3 and 4.
    void highlightBlock(const QString& line) override {
        static const QRegularExpression marker(" (FD|FF)");
        QTextCharFormat start;
        start.setForeground(QColor(0, 110, 0));
        start.setFontWeight(QFont::Bold);
        QTextCharFormat end;
        end.setForeground(QColor(180, 0, 0));
        end.setFontWeight(QFont::Bold);
        for (auto found = marker.globalMatch(line); found.hasNext();) {
            const QRegularExpressionMatch one = found.next();
            setFormat(one.capturedStart(1), 2, one.captured(1) == "FD" ? start : end);
        }
    }
};

} // namespace

LineBytesWindow::LineBytesWindow(LineSession& session, QWidget* parent)
    : QDialog(parent, Qt::Tool), Pause(new QPushButton("&Pause", this)),
      Copy(new QPushButton("&Copy", this)), session_(session), sessionLeft_(&session),
      text_(new QPlainTextEdit(this)) {
    setWindowTitle("Line Bytes");
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setObjectName("Bytes");
    text_->setAccessibleName("The line's last bytes in hex");
    // The document owns the highlighter and deletes it, so no pointer is kept.
    new MarkerColours(text_->document());
    // Wide enough for a line of sixteen bytes under its offset.
    const QFontMetrics metrics(text_->font());
    // With sixteen bytes a line this is 9 + 3 * 16 = 57 characters: the offset's share, then a
    // space and two digits for each byte.
    text_->setMinimumWidth(metrics.horizontalAdvance(QString(9 + 3 * ByteDump::PerLine, '0')) +
                           text_->verticalScrollBar()->sizeHint().width() + 16);
    text_->setMinimumHeight(metrics.lineSpacing() * 20);
    auto* legend = new QLabel("FD opens a frame, FF closes it; the rest are pixels or bytes "
                              "outside frames. The last 4096 bytes, offsets counted from the "
                              "window's opening.",
                              this);
    legend->setWordWrap(true);
    legend->setTextFormat(Qt::PlainText);
    Pause->setCheckable(true);
    Pause->setObjectName("Pause");
    Copy->setObjectName("Copy");
    // Resuming refreshes at once, which brings up bytes that were added after the last tick but
    // before the pause.
    connect(Pause, &QPushButton::toggled, this, [this](bool paused) {
        Pause->setText(paused ? "&Resume" : "&Pause");
        if (!paused) Refresh();
    });
    connect(Copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(Text()); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Pause);
    buttons->addWidget(Copy);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(legend);
    layout->addLayout(buttons);

    auto* closeKeys = new QAction("Close", this);
    QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    // Ctrl+W stays first in the list, and a platform that already binds it to Close does not get
    // it twice.
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close))
        if (!keys.contains(key)) keys << key;
    closeKeys->setShortcuts(keys);
    connect(closeKeys, &QAction::triggered, this, &QWidget::close);
    addAction(closeKeys);

    timer_.setInterval(RefreshInterval);
    connect(&timer_, &QTimer::timeout, this, &LineBytesWindow::Refresh);
}

// A window destroyed while shown does not get its own hideEvent from the base destructor, so the
// observer, which captures this, must be removed here.
LineBytesWindow::~LineBytesWindow() {
    if (observer_ && sessionLeft_) session_.RemoveReadObserver(observer_);
}

QString LineBytesWindow::Text() const {
    return text_->toPlainText();
}

void LineBytesWindow::Refresh() {
    // Returning before changed_ is cleared keeps a change pending through a pause. Ticks without
    // new bytes leave the reader's scroll position and selection alone.
    if (!changed_ || Pause->isChecked()) return;
    changed_ = false;
    text_->setPlainText(QString::fromLatin1(dump_.Text()));
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

void LineBytesWindow::PlaceBeside() {
    const std::optional<BesideMain> main = BesideMainOf(*this);
    if (!main) return;
    // The larger of hint and current size is taken in each direction: 500x400 and 640x300 give
    // 640x400. The leading :: is needed because the member of the same name hides the free
    // function.
    move(::PlaceBeside(main->Main, sizeHint().expandedTo(size()) + main->Border, main->Room));
}

void LineBytesWindow::showEvent(QShowEvent* event) {
    // A nonzero observer_ means one is registered already; a second would add each read twice.
    if (!observer_)
        observer_ = session_.AddReadObserver([this](std::span<const std::uint8_t> bytes) {
            // Paused, the text stands; what goes by is only counted.
            if (Pause->isChecked()) {
                dump_.Skip(bytes.size());
            } else {
                dump_.Add(bytes);
                changed_ = true;
            }
        });
    // Only the first showing places the window, so later ones leave it where the user moved it.
    if (!placed_) {
        PlaceBeside();
        placed_ = true;
    }
    QDialog::showEvent(event);
    timer_.start();
}

void LineBytesWindow::hideEvent(QHideEvent* event) {
    // Closed, it costs the reads nothing.
    timer_.stop();
    if (observer_ && sessionLeft_) session_.RemoveReadObserver(observer_);
    // Zero lets the next showing register again and keeps the destructor from removing the
    // observer a second time.
    observer_ = 0;
    QDialog::hideEvent(event);
}
