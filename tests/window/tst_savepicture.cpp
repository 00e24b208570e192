// Keeping the picture on screen: Save, Save As and Copy on the real window
// read back against what its views show, the names that never take an
// existing file, and failures that are told while the viewer goes on.

#include "tests/support/WindowChecks.h"
#include "window/DoneNote.h"
#include "window/PictureActions.h"
#include "window/PictureFile.h"
#include "window/PrintablePath.h"

#include <QMenu>

#include <QClipboard>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QtTest>

#include <filesystem>

namespace {

/// Writes the frame and waits until the window shows it.
bool ShowFrame(Form1& form, Pty& pty, const Bytes& pixels) {
    // The pixels travel framed through the pseudo-terminal, as on a real line. The condition is
    // tried before any waiting, so pixels already on screen give true at once; otherwise false
    // comes after 5 seconds.
    pty.Write(Framed(pixels));
    return QTest::qWaitFor([&] { return ShowsFrame(form, pixels); }, 5000);
}

/// True when picture is 8-bit gray and has, pixel for pixel, the gray
/// levels that shown (grabbed from a view) has.
bool SameGray(const QImage& picture, const QImage& shown) {
    // The loop reads one byte per pixel, which fits this format alone. A null image, as from a
    // file that could not be read, has an invalid format and fails here too.
    if (picture.format() != QImage::Format_Grayscale8) return false;
    // The bounds come from picture, so shown must be at least as large; a difference in size is
    // not noticed here and is for the caller to check.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!IsGray(shown.pixel(x, y), picture.constScanLine(y)[x])) return false;
    return true;
}

// Cropped at the top left corner to exactly one frame, so its size can be compared with that of a
// saved or copied picture.
QImage ShownSmall(Form1& form) {
    return Shown(form.findChild<PictureView*>("Picture1")).copy(0, 0, FrameWidth, FrameHeight);
}

// Four times the frame each way: 96 x 72 becomes 384 x 288, the sizes the Save As dialog names.
QImage ShownLarge(Form1& form) {
    return Shown(form.findChild<PictureView*>("Picture2"))
        .copy(0, 0, FrameWidth * 4, FrameHeight * 4);
}

// System entries take in links that lead nowhere and Hidden ones the dot files, so a leftover of
// either kind is listed too. The names come sorted and without the folder; a missing folder gives
// an empty list.
QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

/// The warning boxes the window has up, by their text.
QStringList BoxesUp() {
    // A box that was closed can stay among the top-level widgets until it is deleted, so hidden
    // ones are passed over.
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            texts << box->text();
    return texts;
}

// The short wait at the end runs the event loop, so that what closing a box posts is dealt with
// before the next test looks for boxes.
void CloseBoxes() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget)) box->close();
    QTest::qWait(10);
}

// A file that cannot be opened reads as empty.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. The folder must exist already. A failed QVERIFY leaves just this
// helper: the test is marked as failed, but its caller runs on.
void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// QtTest runs initTestCase() once before the tests and cleanup() after each test function, once
// per data row. The window tests make their own pseudo-terminal and Form1; what they share is the
// home folder below, so cleanup() has to put it back as it was.
class TestSavePicture : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanup();

    void grayPictureKeepsEveryLevel_data();
    void grayPictureKeepsEveryLevel();
    void namesNeverTakeAnExistingFile();

    void actionsWaitForTheFirstFrame();
    void saveWritesTheSmallViewIntoPictures();
    void saveKeysWork();
    void accessKeysInTheContextMenu_data();
    void accessKeysInTheContextMenu();
    void saveAsWritesTheChosenPicture_data();
    void saveAsWritesTheChosenPicture();
    void saveAsDialogOffersBothPictures_data();
    void saveAsDialogOffersBothPictures();
    void saveAsCancelledWritesNothing();
    void saveAsOffersTheNameOfTheFramesTime();
    void copyPutsTheSmallViewOnTheClipboard();
    void failureIsToldAndViewingGoesOn_data();
    void failureIsToldAndViewingGoesOn();
    void saveMakesNoHome();
    void doneIsSaidOverTheWindow_data();
    void doneIsSaidOverTheWindow();

  private:
    // Deleted with its contents when the test object goes.
    QTemporaryDir home_;
    // Nothing exists at this path when a test starts. A test may leave a folder or a plain file
    // there, and cleanup() removes either.
    QString pictures_;
};

void TestSavePicture::initTestCase() {
    // A home of our own, whose Pictures folder does not exist yet.
    qputenv("HOME", QFile::encodeName(home_.path()));
    // The desktop's user-dirs.dirs in the config folder can name another Pictures folder; with an
    // empty config folder of the test's own, the user's setting has no say.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(".config")));
    pictures_ = home_.filePath("Pictures");
    // Checked before anything is saved: when initTestCase() fails, QtTest runs none of the tests,
    // so no picture lands in the user's real folder.
    QCOMPARE(PicturesFolder(), pictures_);
}

// Runs after failed tests as well, so a box or file left by one row cannot upset the next.
void TestSavePicture::cleanup() {
    CloseBoxes();
    // failureIsToldAndViewingGoesOn() puts a plain file where the folder would be, which
    // removeRecursively() is not meant for. Where nothing exists, remove() just returns false.
    if (QFileInfo(pictures_).isDir())
        QDir(pictures_).removeRecursively();
    else
        QFile::remove(pictures_);
}

// The formats differ in bytes per pixel, three against four. They travel as int and are cast back
// in the test.
void TestSavePicture::grayPictureKeepsEveryLevel_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("24-bit") << int(QImage::Format_RGB888);
    QTest::newRow("32-bit") << int(QImage::Format_RGB32);
}

/// Whichever format the views keep their bitmaps in, each of the 256 gray
/// levels comes out as itself.
void TestSavePicture::grayPictureKeepsEveryLevel() {
    QFETCH(int, format);
    // One column for each gray level. Rows 0 and 1 are filled with it, while row 2 stays red and
    // must not reach the result.
    QImage bitmap(256, 3, QImage::Format(format));
    bitmap.fill(Qt::red); // outside the part taken
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 2; ++y)
            bitmap.setPixel(x, y, qRgb(x, x, x));
    const QImage gray = GrayPicture(bitmap, 256, 2);
    QCOMPARE(gray.format(), QImage::Format_Grayscale8);
    QCOMPARE(gray.size(), QSize(256, 2));
    // Row 1 is read, not row 0, so a wrong step from line to line shows as well. Column 200 was
    // set to (200, 200, 200) and has to come out as exactly 200; a conversion that rounds one
    // level off fails.
    for (int x = 0; x < 256; ++x)
        QCOMPARE(int(gray.constScanLine(1)[x]), x);
}

void TestSavePicture::namesNeverTakeAnExistingFile() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("new/Pictures"); // made when missing
    // A fixed time down to the millisecond makes the whole file name predictable.
    const QDateTime when(QDate(2026, 12, 21), QTime(10, 50, 7, 123));
    const QString stem = folder + "/serialcam-2026-12-21T10-50-07.123";
    QImage picture(FrameWidth, FrameHeight, QImage::Format_Grayscale8);
    picture.fill(99);

    // The first save finds the name free and takes it without a number; it also has to make both
    // missing folders, new and Pictures.
    QCOMPARE(SavePictureInFolder(picture, folder, when), stem + ".png");
    WriteText(stem + "_2.png", "not a picture, kept");
    // A link to nowhere is a taken name too, and is not followed.
    const QString target = dir.filePath("target.png");
    // exists() is false for a link whose target is missing, so a test by exists() alone would take
    // this name for free, and writing to it would create target.png.
    QVERIFY(QFile::link(target, stem + "_3.png"));
    const QByteArray first = ReadAll(stem + ".png");

    // The plain name, _2 and _3 are taken, so the next free one is _4, and after that _5.
    QCOMPARE(SavePictureInFolder(picture, folder, when), stem + "_4.png");
    QCOMPARE(SavePictureInFolder(picture, folder, when), stem + "_5.png");
    // One millisecond later the stem itself is new, so the numbering does not carry over.
    QCOMPARE(SavePictureInFolder(picture, folder, when.addMSecs(1)),
             folder + "/serialcam-2026-12-21T10-50-07.124.png");
    QCOMPARE(ReadAll(stem + ".png"), first);
    QCOMPARE(ReadAll(stem + "_2.png"), QByteArray("not a picture, kept"));
    // Had the save gone through the link, this file would now exist.
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(QImage(stem + "_5.png"), picture);
}

void TestSavePicture::actionsWaitForTheFirstFrame() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    // In the order the context menu has to list them. The menu is compared by pointer, so it must
    // hold these very actions and not copies with an enabled state of their own.
    const QList<QAction*> actions{form.findChild<PictureActions*>("Actions")->Save,
                                  form.findChild<PictureActions*>("Actions")->SaveAs,
                                  form.findChild<PictureActions*>("Actions")->Copy};
    // The context menu of a right-click on either view starts with them.
    for (PictureView* view :
         {form.findChild<PictureView*>("Picture1"), form.findChild<PictureView*>("Picture2")}) {
        // Sent straight to the view, so the test depends on no real mouse or window under the
        // pointer.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                view->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view, &click);
        QTRY_VERIFY(form.findChild<QMenu*>("ContextMenu")->isVisible());
        QCOMPARE(form.findChild<QMenu*>("ContextMenu")->actions().mid(0, 3), actions);
        // Hidden again, or the wait for the second view would be met by the menu still open from
        // the first.
        form.findChild<QMenu*>("ContextMenu")->hide();
    }
    for (QAction* action : actions)
        QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
    // Triggering from code does not pass through the grayed menu item, so the direct call is shown
    // to write nothing either.
    form.findChild<PictureActions*>("Actions")->Save->trigger(); // the test card is no picture
    QVERIFY(!QFileInfo::exists(pictures_));

    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 40)));
    for (QAction* action : actions)
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    QVERIFY(!QFileInfo::exists(pictures_)); // nothing is written unless asked
}

void TestSavePicture::saveWritesTheSmallViewIntoPictures() {
    Pty pty;
    Form1 form(pty.SlavePath());
    QSignalSpy warned(&form, &Form1::Warned);
    form.show();
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 41)));
    form.findChild<PictureActions*>("Actions")->Save->trigger();

    // Looked at without any wait: the file has to be complete by the time trigger() returns.
    const QStringList files = FilesIn(pictures_);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(R"(^serialcam-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.png$)")
                 .match(files[0])
                 .hasMatch(),
             qPrintable(files[0]));
    const QString path = pictures_ + "/" + files[0];
    // The format and pixel type are asked for before read(), which moves the file past the
    // picture's header.
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.imageFormat(), QImage::Format_Grayscale8);
    QVERIFY(SameGray(reader.read(), ShownSmall(form)));
    QVERIFY2(form.findChild<QLabel*>("DoneNote")->text().contains(path),
             qPrintable(form.findChild<QLabel*>("DoneNote")->text()));
    QCOMPARE(warned.count(), 0);

    // Straight again: another name, within the second or not.
    form.findChild<PictureActions*>("Actions")->Save->trigger();
    // Two files mean that the second save did not replace the first, even if no new frame came
    // between them.
    QCOMPARE(FilesIn(pictures_).size(), 2);
}

void TestSavePicture::saveKeysWork() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    // Shortcuts are matched against the active window, so the keys are sent once the form really
    // is active.
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 42)));
    // Emptied first, so an image left by an earlier test cannot pass for this copy.
    QApplication::clipboard()->clear();
    QTest::keySequence(&form, QKeySequence("Ctrl+C"));
    QCOMPARE(QApplication::clipboard()->image().size(), QSize(FrameWidth, FrameHeight));
    QTest::keySequence(&form, QKeySequence("Ctrl+S"));
    QCOMPARE(FilesIn(pictures_).size(), 1);

    bool asked = false;
    form.findChild<PictureActions*>("Actions")->AskSaveAs = [&] {
        asked = true;
        return std::optional<SaveAsChoice>();
    };
    QTest::keySequence(&form, QKeySequence("Ctrl+Shift+S"));
    QVERIFY(asked);
}

void TestSavePicture::accessKeysInTheContextMenu_data() {
    QTest::addColumn<char>("key");
    QTest::addColumn<QString>("item");
    QTest::newRow("Save") << 's' << "Save Picture";
    QTest::newRow("Save As") << 'a' << "Save Picture As...";
    QTest::newRow("Copy") << 'c' << "Copy Picture";
    QTest::newRow("Export") << 'e' << "Export...";
}

/// Each item of the context menu has an access key of its own, and the
/// picture's three are taken by theirs once the menu is open.
void TestSavePicture::accessKeysInTheContextMenu() {
    QFETCH(char, key);
    QFETCH(QString, item);
    Pty pty;
    Form1 form(pty.SlavePath());
    // Answers as cancelled at once, so the row that picks Save As opens no dialog.
    form.findChild<PictureActions*>("Actions")->AskSaveAs = [] {
        return std::optional<SaveAsChoice>();
    };
    form.show();
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 48)));

    QStringList keys;
    QAction* wanted = nullptr;
    for (QAction* action : form.findChild<QMenu*>("ContextMenu")->actions()) {
        if (action->isSeparator()) continue;
        // The ampersand that marks the access key is part of the text and is taken out before the
        // text is compared with the item looked for.
        const QString shown = QString(action->text()).remove('&');
        // Gives Alt with the marked letter, or an empty sequence when no letter is marked.
        const QKeySequence access = QKeySequence::mnemonic(action->text());
        QVERIFY2(!access.isEmpty(), qPrintable(shown + " has no access key"));
        QVERIFY2(!keys.contains(access.toString()), qPrintable(shown + " shares its access key"));
        keys << access.toString();
        if (shown == item) wanted = action;
    }
    // Stays null when no item has the text; the test ends here instead of using it below.
    QVERIFY(wanted);
    // For 'c' the distance from 'a' is 2, and Key_A + 2 is Key_C, so Alt+C is expected.
    QCOMPARE(QKeySequence::mnemonic(wanted->text()),
             QKeySequence(Qt::ALT | (Qt::Key_A + (key - 'a'))));
    QSignalSpy triggered(wanted, &QAction::triggered);
    // popup() returns at once, where exec() would hold the test until the menu closed.
    form.findChild<QMenu*>("ContextMenu")->popup(form.mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(form.findChild<QMenu*>("ContextMenu")->isVisible());
    // In an open menu the letter alone picks the item, without Alt.
    QTest::keyClick(form.findChild<QMenu*>("ContextMenu"), key);
    QCOMPARE(triggered.count(), 1);
    QTRY_VERIFY(!form.findChild<QMenu*>("ContextMenu")->isVisible());
}

// The format column is what the file's content must be, whatever its name says. Where lossless is
// false, the pixels are not compared, since JPEG changes them.
void TestSavePicture::saveAsWritesTheChosenPicture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enlarged");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("png") << "shot.png" << false << QByteArray("png") << true;
    QTest::newRow("png, enlarged") << "large.png" << true << QByteArray("png") << true;
    QTest::newRow("bmp by its suffix") << "shot.bmp" << false << QByteArray("bmp") << true;
    QTest::newRow("upper-case suffix") << "SHOT.BMP" << true << QByteArray("bmp") << true;
    QTest::newRow("jpeg") << "shot.jpg" << true << QByteArray("jpeg") << false;
    // The file keeps the bare name: the test reads it back at the path it gave, with no suffix
    // added.
    QTest::newRow("no suffix is png") << "shot" << false << QByteArray("png") << true;
    QTest::newRow("replaces the file chosen") << "taken.png" << false << QByteArray("png") << true;
}

void TestSavePicture::saveAsWritesTheChosenPicture() {
    QFETCH(QString, name);
    QFETCH(bool, enlarged);
    QFETCH(QByteArray, format);
    QFETCH(bool, lossless);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // Present in all rows; the last row chooses this path and must find a picture there instead of
    // the text.
    WriteText(dir.filePath("taken.png"), "the old file");

    Pty pty;
    Form1 form(pty.SlavePath());
    QSignalSpy warned(&form, &Form1::Warned);
    form.findChild<PictureActions*>("Actions")->AskSaveAs = [&] {
        return std::optional(SaveAsChoice{path, enlarged});
    };
    form.show();
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 43)));
    form.findChild<PictureActions*>("Actions")->SaveAs->trigger();

    QCOMPARE(warned.count(), 0);
    QImageReader reader(path);
    // Judges by the file's bytes and not its suffix, so a PNG written under the name shot.bmp
    // would be found out.
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), format);
    const QImage saved = reader.read();
    const QImage shown = enlarged ? ShownLarge(form) : ShownSmall(form);
    QCOMPARE(saved.size(), shown.size());
    // A BMP may be read back in another pixel format, and SameGray() accepts 8-bit gray alone.
    if (lossless) QVERIFY(SameGray(saved.convertToFormat(QImage::Format_Grayscale8), shown));
    QVERIFY2(form.findChild<QLabel*>("DoneNote")->text().contains(path),
             qPrintable(form.findChild<QLabel*>("DoneNote")->text()));
    QVERIFY(!QFileInfo::exists(pictures_)); // Save As leaves the Pictures folder alone
}

// filter is the place of the file type in the dialog's list: 0 for the picture as shown, 1 for the
// enlarged one.
void TestSavePicture::saveAsDialogOffersBothPictures_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enlarged");
    QTest::newRow("small, png added") << 0 << "shot"
                                      << "shot.png" << false;
    QTest::newRow("enlarged, png added") << 1 << "shot"
                                         << "shot.png" << true;
    QTest::newRow("enlarged, own suffix") << 1 << "shot.bmp"
                                          << "shot.bmp" << true;
}

/// The dialog as a user answers it: a name typed, one of the two pictures
/// chosen by the file type.
void TestSavePicture::saveAsDialogOffersBothPictures() {
    QFETCH(int, filter);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(bool, enlarged);
    QTemporaryDir dir;
    QStringList filters;
    // Set up before the call that blocks: the dialog's own event loop fires the timer, and the
    // lambda then answers the dialog from inside.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                filters = dialog->nameFilters();
                dialog->selectNameFilter(filters.value(filter));
                dialog->selectFile(typed);
                // QFileDialog makes accept() protected, while it is public in QDialog. The call is
                // virtual, so the file dialog's own version still runs.
                static_cast<QDialog*>(dialog)->accept(); // as the Save button does
            }
    });
    const std::optional<SaveAsChoice> choice = AskWhereToSave(nullptr, dir.path());
    // Checked before the entries are indexed; the list is still empty if the lambda found no
    // dialog.
    QCOMPARE(filters.size(), 2);
    // Compared up to the second suffix; which formats follow is left open.
    QVERIFY2(filters[0].startsWith("Picture as shown, 96 x 72 (*.png *.bmp"),
             qPrintable(filters[0]));
    QVERIFY2(filters[1].startsWith("Enlarged picture, 384 x 288 (*.png *.bmp"),
             qPrintable(filters[1]));
    QVERIFY(choice.has_value());
    QCOMPARE(choice->Path, dir.filePath(name));
    QCOMPARE(choice->Enlarged, enlarged);
}

void TestSavePicture::saveAsCancelledWritesNothing() {
    QTemporaryDir dir;
    Pty pty;
    Form1 form(pty.SlavePath());
    QSignalSpy warned(&form, &Form1::Warned);
    form.findChild<PictureActions*>("Actions")->AskSaveAs = [] {
        return std::optional<SaveAsChoice>();
    };
    form.show();
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 44)));
    form.findChild<PictureActions*>("Actions")->SaveAs->trigger();
    // Cancelling is no failure, so nothing may be warned about.
    QCOMPARE(warned.count(), 0);
    QVERIFY(FilesIn(dir.path()).isEmpty());
    QVERIFY(!QFileInfo::exists(pictures_));
}

/// The name offered is the one Save gives, after the time the picture on
/// screen was drawn, not the time it is saved.
void TestSavePicture::saveAsOffersTheNameOfTheFramesTime() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    // The two times enclose the drawing of the frame, and the time in the offered name must fall
    // between them.
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 49)));
    const QDateTime drawn = QDateTime::currentDateTime();
    QTest::qWait(1100); // the time of the save is another second

    QString offered;
    // Fires inside the dialog that Save As opens below, notes the name offered and cancels.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                offered = QFileInfo(dialog->selectedFiles().value(0)).fileName();
                dialog->reject();
            }
    });
    form.findChild<PictureActions*>("Actions")->SaveAs->trigger();
    const QRegularExpressionMatch name =
        QRegularExpression(R"(^serialcam-(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3})\.png$)")
            .match(offered);
    QVERIFY2(name.hasMatch(), qPrintable(offered));
    const QDateTime named = QDateTime::fromString(name.captured(1), "yyyy-MM-ddTHH-mm-ss.zzz");
    // The lower bound is taken down to the start of its second: 10:50:07.640 becomes 10:50:07.000.
    // The upper bound stays exact, and the wait of 1100 ms puts any name made from the time of
    // saving beyond it.
    QVERIFY2(named >= before.addMSecs(-before.time().msec()) && named <= drawn,
             qPrintable(offered));
    QVERIFY(!QFileInfo::exists(pictures_)); // cancelled: nothing written

    // Save names its file the same.
    form.findChild<PictureActions*>("Actions")->Save->trigger();
    // Equal to the millisecond although Save ran later, so both names come from the same kept
    // time.
    QCOMPARE(FilesIn(pictures_), QStringList{offered});
}

void TestSavePicture::copyPutsTheSmallViewOnTheClipboard() {
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 45)));
    QApplication::clipboard()->clear();
    form.findChild<PictureActions*>("Actions")->Copy->trigger();
    const QImage copied = QApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(FrameWidth, FrameHeight));
    // The clipboard may hand the image back in another pixel format, so it is made 8-bit gray
    // before the comparison.
    QVERIFY(SameGray(copied.convertToFormat(QImage::Format_Grayscale8), ShownSmall(form)));
    QVERIFY(!QFileInfo::exists(pictures_));
}

// <home> and <dir> stand for folders known only when the test runs, which fills them in. The
// messages are matched as parts of the sentence told, so some stop before the reason or the list
// of formats.
void TestSavePicture::failureIsToldAndViewingGoesOn_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("saveAsName"); // in the test's own folder
    QTest::addColumn<QString>("message");
    QTest::newRow("Pictures cannot be made") << "save"
                                             << ""
                                             << "the folder <home>/Pictures cannot be made";
    QTest::newRow("save as into no folder") << "save as"
                                            << "missing/shot.png"
                                            << "cannot save the picture as <dir>/missing/shot.png";
    QTest::newRow("save as an unknown format")
        << "save as"
        << "shot.xyz"
        << "pictures cannot be written as .xyz; end the name in one of ";
    // A name can hold what a terminal acts on: the sentence shows it escaped.
    QTest::newRow("control characters in the name")
        << "save as" << QString::fromUtf8("missing/a\nb\x1b[2J\u202ec.png")
        << "cannot save the picture as <dir>/missing/a\\nb\\x1b[2J\\u202ec.png: ";
    // The tab shows up twice in the sentence, in the path and in the quoted suffix, and must be
    // escaped in both.
    QTest::newRow("control characters in the format")
        << "save as" << QString::fromUtf8("shot.x\ty")
        << "cannot save the picture as <dir>/shot.x\\ty: pictures cannot be written as .x\\ty;";
}

/// A failed save is told on stderr, by the window's signal and in a box
/// that does not wait; the window keeps its picture and shows the next.
void TestSavePicture::failureIsToldAndViewingGoesOn() {
    QFETCH(QString, action);
    QFETCH(QString, saveAsName);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // A plain file at this path keeps the folder from being made, which is what the "save" row
    // needs. The "save as" rows go to dir instead.
    WriteText(pictures_, "a file where the folder would go");
    const QString expected =
        QString(message).replace("<home>", home_.path()).replace("<dir>", dir.path());

    Pty pty;
    Form1 form(pty.SlavePath());
    QSignalSpy warned(&form, &Form1::Warned);
    QSignalSpy failed(&form, &Form1::FatalError);
    form.findChild<PictureActions*>("Actions")->AskSaveAs = [&] {
        return std::optional(SaveAsChoice{dir.filePath(saveAsName), false});
    };
    form.show();
    const Bytes pixels = RandomPixels(FramePixels, 46);
    QVERIFY(ShowFrame(form, pty, pixels));
    (action == "save" ? form.findChild<PictureActions*>("Actions")->Save
                      : form.findChild<PictureActions*>("Actions")->SaveAs)
        ->trigger();

    QCOMPARE(warned.count(), 1);
    // The first argument of the first signal: the sentence as the window sent it out.
    const QString told = warned[0][0].toString();
    QVERIFY2(told.contains(expected), qPrintable(told));
    // One box, with the signal's very words. That this line is reached while the box is up shows
    // that the box does not hold the program.
    QCOMPARE(BoxesUp(), QStringList{told});
    // A failed save leaves no empty or half-written file behind.
    QVERIFY(FilesIn(dir.path()).isEmpty());
    // First the picture from before the failure, then a new one sent through the same line.
    QVERIFY(ShowsFrame(form, pixels));
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 47)));
    QCOMPARE(failed.count(), 0);
    QVERIFY(form.isVisible());
}

/// A HOME that does not exist is said, and neither it nor its Pictures
/// folder is made.
void TestSavePicture::saveMakesNoHome() {
    const QString missing = home_.filePath("gone");
    qputenv("HOME", QFile::encodeName(missing));
    // Restores HOME however the test ends: a failed QVERIFY returns early, and later tests would
    // otherwise save towards the missing folder.
    auto homeBack = qScopeGuard([&] { qputenv("HOME", QFile::encodeName(home_.path())); });
    Pty pty;
    Form1 form(pty.SlavePath());
    QSignalSpy warned(&form, &Form1::Warned);
    form.show();
    QVERIFY(ShowFrame(form, pty, RandomPixels(FramePixels, 48)));
    form.findChild<PictureActions*>("Actions")->Save->trigger();
    QCOMPARE(warned.count(), 1);
    QVERIFY2(warned[0][0].toString().contains("the home folder " + missing + " does not exist"),
             qPrintable(warned[0][0].toString()));
    // Pictures lies inside this folder, so its absence covers both.
    QVERIFY(!QFileInfo::exists(missing));
}

void TestSavePicture::doneIsSaidOverTheWindow_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name"); // for Save As, in a folder of the test's
    QTest::addColumn<QString>("said"); // <path> is the file written
    QTest::newRow("Save") << "Save"
                          << ""
                          << "Saved the picture as <path>";
    QTest::newRow("Save As, a name that breaks a line") << "SaveAs"
                                                        << "two\nlines.png"
                                                        << "Saved the picture as <path>";
    QTest::newRow("Copy") << "Copy"
                          << ""
                          << "Copied the picture";
}

/// A note over the window says it, the path as printable text, and goes by
/// itself; under it and after it the pictures are as before.
void TestSavePicture::doneIsSaidOverTheWindow() {
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QString, said);
    QTemporaryDir folder;
    Pty pty;
    Form1 form(pty.SlavePath());
    form.show();
    const Bytes pixels = RandomPixels(FramePixels, 43);
    QVERIFY(ShowFrame(form, pty, pixels));
    // Taken before the action: the note must change this image while it is up and give its own
    // area back afterwards.
    const QImage before = form.grab().toImage();
    auto* actions = form.findChild<PictureActions*>("Actions");
    const QString chosen = folder.filePath(name);
    // For Save and Copy this answer goes unused; their name is empty.
    actions->AskSaveAs = [&] { return std::optional<SaveAsChoice>({chosen, false}); };
    (action == "Save"     ? actions->Save
     : action == "SaveAs" ? actions->SaveAs
                          : actions->Copy)
        ->trigger();
    QString path = chosen;
    // Save picks its own name, so it is read from the folder, which holds just this one file since
    // cleanup() removed the folder after the test before.
    if (action == "Save") path = pictures_ + "/" + FilesIn(pictures_).value(0);
    auto* note = form.findChild<QLabel*>("DoneNote");
    QVERIFY(note);
    QVERIFY(note->isVisible());
    // The Copy row has no <path> in its text, so there the replacement changes nothing.
    QCOMPARE(note->text(), QString(said).replace("<path>", PrintablePath(path)));
    QVERIFY(!note->text().contains('\n'));
    QVERIFY(form.grab().toImage() != before);
    // Gone by itself. The same picture comes meanwhile: a line gone quiet
    // would have its panel cover part of where the note was.
    QElapsedTimer waited;
    waited.start();
    // The limit lies 2 seconds past the time a note is meant to stay, so a note that never goes
    // ends the loop and fails the check after it.
    while (note->isVisible() && waited.elapsed() < DoneShownMs + 2000) {
        // These pixels are already on show, so this returns at once; its use is the frame it
        // writes, about every 250 ms, to keep the line busy.
        QVERIFY(ShowFrame(form, pty, pixels));
        QTest::qWait(250);
    }
    QVERIFY(!note->isVisible());
    // Just the note's area is compared, since the frames sent meanwhile may have changed other
    // parts of the window, such as the period.
    QCOMPARE(form.grab(note->geometry()).toImage(), before.copy(note->geometry()));
}

// Makes the application object and runs the tests. The moc output is included after it because a
// class with Q_OBJECT in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TestSavePicture)
#include "tst_savepicture.moc"
