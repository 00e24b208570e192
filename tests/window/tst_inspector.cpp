// The inspector on the real window tree (offscreen), fed through a real
// pseudo-terminal: its picture read back with grab() against a model of
// the mapping, its readout, history, figures and files; and its parts on
// their own: the window over a history the test fills, the picture's
// cursor, the histogram and the legend.

#include "core/decode/PeriodText.h"
#include "line/choice/RememberedLine.h"
#include "window/PlaceBeside.h"
#include "window/PrintablePath.h"
#include "window/export/ExportDialog.h"
#include "window/inspector/InspectorFiles.h"
#include "window/inspector/InspectorHistogram.h"
#include "window/inspector/InspectorLegend.h"
#include "window/inspector/InspectorProfile.h"
#include "window/inspector/InspectorRegionPlot.h"
#include "window/inspector/InspectorWindow.h"
#include "window/inspector/PlotScale.h"

#include "tests/support/PaintCounter.h"
#include "tests/support/PortChecks.h"
#include "tests/support/ScreenReader.h"
#include "tests/support/WindowChecks.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

/// The palette entry the test expects: the even spread, worked out here.
int ModelIndex(int value, int low, int high) {
    // The ends are tested before the division, so a range with low equal to high never divides by
    // zero: whatever the value, it is at least high or at most low. In between, the result rounds
    // to nearest: value 120 in 60 to 180 gives 60 * 255 / 120 = 127.5, and with the half added the
    // index is 128.
    if (value >= high) return 255;
    if (value <= low) return 0;
    return static_cast<int>(std::floor((value - low) * 255.0 / (high - low) + 0.5));
}

/// The colour the test expects; the false-colour tables are the core's own
/// (their entries are checked there), gray ones are worked out here.
QRgb ModelColour(PaletteKind kind, int index) {
    // The index has to be 0 to 255, as ModelIndex returns it, for 255 - index and the table lookup
    // to stay in range. Index 60 gives gray 60, or 195 when inverted.
    switch (kind) {
    case PaletteKind::Gray:
        return qRgb(index, index, index);
    case PaletteKind::InvertedGray:
        return qRgb(255 - index, 255 - index, 255 - index);
    default:
        return LegendColours(kind)[index];
    }
}

/// A frame whose values cover 20..230, every one of them a different
/// mix, so a wrong place or a wrong colour shows.
Bytes TestPixels(unsigned seed) {
    Bytes pixels = RandomPixels(FramePixels, seed);
    // The product is worked out in int, so it cannot overflow before the cast: a byte of 0 gives
    // 20, 127 gives 125 and 254 gives 230. Keeping clear of 0 and 255 makes the stretched range
    // differ from the one as sent, and leaves values on both sides of the fixed range 60 to 180.
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(20 + p * 210 / 254);
    return pixels;
}

/// The value a frame's FrameBuf (row, col) holds, from the bytes sent.
int SentValue(const Bytes& sent, int row, int col) {
    // FrameBuf runs backwards against the line, in rows and in columns. Place (71, 95) is byte 0,
    // the first sent, and place (0, 0) is byte 71 * 96 + 95 = 6911, the last.
    return sent[(71 - row) * FrameWidth + 95 - col];
}

/// The main window on a line of its own, its clock in the test's hand.
struct Rig {
    // Members are built in this order and destroyed in reverse. The form's initialiser asks pty
    // for its path, so pty has to come first, and the line is still there while the form goes
    // away.
    Pty pty;
    double now = 100;
    // The clock handed to the form is a lambda over this, read at each call, so a test moves time
    // by setting now. The lambda holds the address of this Rig, so a Rig must stay where it was
    // built.
    Form1 form{pty.SlavePath(), [this] { return now; }};
    // Frames in the order sent. With a fresh history the inspector's frame number n is sent[n -
    // 1], which the stepping test relies on.
    std::vector<Bytes> sent;

    Rig() {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }
    /// Sends a frame, its start read on the clock at that time; waits till kept.
    void Send(const Bytes& pixels, double at) {
        // The clock is set before a byte is written, because the form reads it while the frame
        // comes in. Set afterwards, the frame would carry the time of the one before.
        now = at;
        sent.push_back(pixels);
        // Taken before the write: a count read after it could already include the new frame, and
        // the wait below would then look for an increase that does not come.
        const std::size_t before = form.Session().History.KeptSoFar();
        pty.Write(Framed(pixels));
        QVERIFY(WaitFor([&] { return form.Session().History.KeptSoFar() > before; }));
    }
    // Returns null when the window is not exposed in time, so a caller checks the pointer with
    // QVERIFY before using it. QVERIFY in a helper would leave only the helper, not the test that
    // called it.
    InspectorWindow* Open() {
        InspectorWindow* inspector = form.OpenInspector();
        if (!QTest::qWaitForWindowExposed(inspector)) return nullptr;
        return inspector;
    }
};

/// The picture as the view shows it, in device pixels.
QImage ViewShown(InspectorView* view) {
    // Converting to RGB32 makes every pixel opaque, so colours can be compared whole with an alpha
    // of 0xff. With the ratio set to 1, the image counts in the same device pixels as FrameWidth *
    // zoom.
    QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shown.setDevicePixelRatio(1);
    return shown;
}

/// The centre of a frame pixel's square in the view.
QPoint CentreOf(InspectorView* view, FramePixel pixel) {
    return view->SquareOf(pixel).center().toPoint();
}

/// The colour grab() shows in the middle of a widget's pixel (x, y), on a
/// screen of any scale.
QRgb ShownAt(const QImage& grabbed, int x, int y) {
    // Aims at the middle of the widget's pixel, so that rounding cannot land on a neighbour. At a
    // ratio of 2, x = 5 reads device column 11; at 1.5 it reads 8.25, cut to 8.
    const double ratio = grabbed.devicePixelRatio();
    return grabbed.pixel(int((x + 0.5) * ratio), int((y + 0.5) * ratio)) | 0xff000000u;
}

/// An inspector over a history the test fills, with no main window: frame n
/// (1..12) holds the values n to 200 + n.
struct HistoryRig {
    // Declared before owner and so destroyed after it. The inspector is made with owner as its
    // parent and goes with it, while the history it was given still exists.
    FrameHistory history;
    QWidget owner;
    InspectorWindow* inspector;

    HistoryRig() {
        // Frame 12, the newest, holds 12 to 212 and frame 11 holds 11 to 211, so a range taken
        // from a frame tells which frame it was. The greatest value, 212, fits a byte and the cast
        // loses nothing.
        for (int n = 1; n <= 12; ++n) {
            FramePicture pixels;
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<std::uint8_t>(n + int(i % 201));
            // The wall times lie 600 ms apart, in step with the period of 0.6 s given for each
            // frame but the first, which has no frame before it to measure from.
            history.Keep(pixels, 10.0 + n, 1797895267123 + n * 600,
                         n > 1 ? std::optional(0.6) : std::nullopt, FramePixels);
        }
        inspector = new InspectorWindow(history, &owner);
        inspector->show();
        inspector->activateWindow();
    }
};

} // namespace

// QTest keeps table columns by meta-type. The three types used as columns are declared here,
// outside any namespace and ahead of the first addColumn or QFETCH that names them.
Q_DECLARE_METATYPE(PaletteKind)
Q_DECLARE_METATYPE(ContrastMode)
Q_DECLARE_METATYPE(PixelRegion)

class TestInspector : public QObject {
    Q_OBJECT
  public:
    // Settings go to a folder of the test's own, never the user's.
    TestInspector() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path())); }

  private:
    // Built before the constructor's body runs, so its path exists when the environment variable
    // is set, and removed with the test object. The slots share this one folder: settings that one
    // slot leaves in it are read by the next, which is why the settings tests remove their file.
    QTemporaryDir config_;

  private slots:
    // Qt Test runs the private slots in the order declared here. A slot ending in _data fills a
    // table for the slot named like it, which then runs once for each row.
    void drawsWhatFramesChange_data();
    void drawsWhatFramesChange();
    void pictureAsMapped_data();
    void pictureAsMapped();
    void opensFromTheMainWindow_data();
    void opensFromTheMainWindow();
    void fitPicksTheLargestWholeFactor();
    void exportsAsItShows();
    void readoutUnderTheMouse_data();
    void readoutUnderTheMouse();
    void readoutOfTheKeyboardCursor();
    void regionFiguresAndHistogram();
    void steppingShowsFrameKWhileMainStaysLive_data();
    void steppingShowsFrameKWhileMainStaysLive();
    void historyKeysFromLive_data();
    void historyKeysFromLive();
    void arrowsMoveTheCursorAsShown_data();
    void arrowsMoveTheCursorAsShown();
    void histogramBarsAtTheirValues_data();
    void histogramBarsAtTheirValues();
    void legendFromLowAtTheBottom_data();
    void legendFromLowAtTheBottom();
    void savedBytesReadBackAsSent_data();
    void savedBytesReadBackAsSent();
    void saveThatFailsSaysWhyInOneSentence_data();
    void saveThatFailsSaysWhyInOneSentence();
    void readByAScreenReader();
    void settingsReadChecked_data();
    void settingsReadChecked();
    void settingsRememberedWithThePort();
    void rememberedPlaceKeptToTheScreen_data();
    void rememberedPlaceKeptToTheScreen();
    void keptScrollFigures_data();
    void keptScrollFigures();
    void zoomKeepsThePixelInPlace_data();
    void zoomKeepsThePixelInPlace();
    void viewFollowsTheCursor();
    void cursorSeenOnAnyValue_data();
    void cursorSeenOnAnyValue();
    void valuesWrittenAtHighZoom_data();
    void valuesWrittenAtHighZoom();
    void crosshairThroughTheCursor();
    void regionBetweenPixels_data();
    void regionBetweenPixels();
    void regionTakesTheRowsDragged();
    void profileAlongTheCursor_data();
    void profileAlongTheCursor();
    void plotFigures_data();
    void plotFigures();
    void regionOverTheKeptFrames();
    void fitBesideTheMainWindow_data();
    void fitBesideTheMainWindow();
    void ownPlaceForEach_data();
    void ownPlaceForEach();
    void secondInspectorNamedAndPlacedApart();
    void accessKeysOnceEachAndTabAsLaidOut();
    void rangeBoxesSayTheRangeDrawn();
    void pictureNotRenamedByFrames();
};

void TestInspector::drawsWhatFramesChange_data() {
    QTest::addColumn<bool>("paused");
    // Live, each frame is drawn once, in one cycle, and nothing more.
    QTest::newRow("live") << false;
    // Paused behind the main window: the frames are counted, nothing drawn.
    QTest::newRow("paused, behind the main window") << true;
}

// Counts paint events while four frames arrive. The count is only meaningful when nothing else is
// waiting to be drawn, so the windows are first brought to the state of the row and left to
// settle.
void TestInspector::drawsWhatFramesChange() {
    QFETCH(bool, paused);
    Rig rig;
    rig.Send(TestPixels(1), 10);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    if (paused) inspector->SetPaused(true);
    rig.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.form));
    if (paused) {
        // Nor is the pointer over it: it leaves for a place beside it.
        QTest::mouseMove(inspector, QPoint(-20, -20));
        // The leave event reaches the inspector through the event loop, so it gets a moment before
        // underMouse is asked.
        QTest::qWait(50);
        if (inspector->underMouse()) QSKIP("the pointer cannot leave the inspector on this screen");
    }
    QTest::qWait(100); // what the opening and the pause drew is done
    // Made only after the wait above, since the paints of opening, pausing and activating would
    // otherwise be counted as caused by the frames.
    const PaintCounter paints(inspector);
    int shown = 0;
    connect(&rig.form, &Form1::FrameShown, this, [&] { ++shown; });
    const int frames = 4;
    for (int n = 0; n < frames; ++n) {
        // The first frame started at 10, so these start at 10.6, 11.2, 11.8 and 12.4, an even 0.6
        // s apart.
        rig.Send(TestPixels(2 + n), 10.6 + 0.6 * n);
        // The main window drew it: whatever the inspector draws for it is under way.
        QVERIFY(WaitFor([&] { return shown == n + 1; }));
        // Each live frame's paint is awaited before the next frame is sent. Qt merges updates that
        // are still pending, so two frames sent close together could be drawn in one paint and the
        // total would fall short.
        if (!paused) QTRY_COMPARE(paints.Of(inspector->View), n + 1);
    }
    QTest::qWait(100); // an update left for later would come by now
    if (paused) {
        QCOMPARE(paints.Total(), 0);
        QCOMPARE(inspector->ShownFrame()->Number, std::uint64_t(1));
        // The count is brought up to date when the user comes to the window.
        inspector->activateWindow();
        QTRY_COMPARE(inspector->NewSince->text(), QString("%1 new since").arg(frames));
        // Paused on frame 1, the slider stays at index 0, while its maximum is 4: five frames are
        // kept by now, with indices 0 to 4.
        QCOMPARE(inspector->Slider->value(), 0);
        QCOMPARE(inspector->Slider->maximum(), frames);
    } else {
        QCOMPARE(paints.Of(inspector->View), frames);
        // What a live frame leaves as it was is not drawn again, nor is the
        // window beneath what it changes.
        const QWidget* still[] = {inspector,
                                  inspector->Low,
                                  inspector->Low->findChild<QLineEdit*>(),
                                  inspector->High,
                                  inspector->High->findChild<QLineEdit*>(),
                                  inspector->Legend,
                                  inspector->Profile,
                                  inspector->RegionPlot,
                                  inspector->NewSince};
        // The line edit inside each range box is listed beside the box, because it is a widget of
        // its own with paint events of its own; a box that stays still does not prove that its
        // text does.
        for (const QWidget* widget : still)
            QVERIFY2(paints.Of(widget) == 0, qPrintable(QString("%1 painted %2 times for %3 frames")
                                                            .arg(widget->metaObject()->className())
                                                            .arg(paints.Of(widget))
                                                            .arg(frames)));
        // Covers the widgets not named above: whatever a frame does change, such as the picture or
        // the slider, is drawn at most once for it.
        QVERIFY2(paints.MostOfOne() <= frames,
                 qPrintable(QString("a widget painted %1 times for %2 frames")
                                .arg(paints.MostOfOne())
                                .arg(frames)));
    }
}

void TestInspector::pictureAsMapped_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<PaletteKind>("palette");
    QTest::addColumn<ContrastMode>("contrast");
    QTest::addColumn<bool>("small");
    QTest::addColumn<bool>("grid");

    const std::pair<ContrastMode, const char*> modes[] = {{ContrastMode::AsSent, "as sent"},
                                                          {ContrastMode::Stretch, "stretch"},
                                                          {ContrastMode::Fixed, "fixed 60..180"}};
    // These rows cross each palette with each contrast at three factors, all the enlarged view's
    // way round and without a grid. The rows after them turn on the mirrored view and the grid.
    for (int zoom : {1, 3, 8})
        for (PaletteKind kind : AllPalettes)
            for (const auto& [mode, name] : modes)
                QTest::addRow("%dx %s %s", zoom, PaletteName(kind).data(), name)
                    << zoom << kind << mode << false << false;
    QTest::newRow("3x gray as sent, small view's way round")
        << 3 << PaletteKind::Gray << ContrastMode::AsSent << true << false;
    QTest::newRow("8x iron stretch, small view's way round")
        << 8 << PaletteKind::Iron << ContrastMode::Stretch << true << false;
    // The grid shows from 8x only: halfway to mid-gray on each pixel's
    // first device row and column.
    QTest::newRow("8x gray as sent, grid")
        << 8 << PaletteKind::Gray << ContrastMode::AsSent << false << true;
    // The grid is switched on in this row, yet the expected picture has no lines, since the test
    // works them in from zoom 8 up. It guards the boundary from below, as the 8x row does from
    // above.
    QTest::newRow("7x gray as sent, grid asked for")
        << 7 << PaletteKind::Gray << ContrastMode::AsSent << false << true;
}

// Works out the colour of each device pixel from the bytes sent, through SentValue, ModelIndex and
// ModelColour, and compares it with what the view shows. Nothing of the inspector's own mapping
// goes into the expected side but the false-colour tables.
void TestInspector::pictureAsMapped() {
    QFETCH(int, zoom);
    QFETCH(PaletteKind, palette);
    QFETCH(ContrastMode, contrast);
    QFETCH(bool, small);
    QFETCH(bool, grid);

    Rig rig;
    const Bytes pixels = TestPixels(7);
    rig.Send(pixels, 100);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    // The action is a toggle, so it is triggered only when its state differs from the row's; an
    // unconditional trigger would depend on how the inspector happened to open.
    if (inspector->GridAction->isChecked() != grid) inspector->GridAction->trigger();
    QCOMPARE(inspector->View->Grid(), grid);
    if (small) inspector->SmallOrientation->trigger();
    inspector->SetPalette(palette);
    if (contrast == ContrastMode::Fixed)
        inspector->SetFixedRange(DisplayRange{60, 180});
    else
        inspector->SetContrast(contrast);
    inspector->SetZoom(zoom);

    // The expected range is taken from the bytes sent, not from the inspector's figures. As sent
    // it stays 0 to 255; stretched, it is the frame's least and greatest value; fixed, it is 60 to
    // 180, so that smaller and larger values take the end colours.
    int low = 0, high = 255;
    if (contrast == ContrastMode::Stretch)
        low = *std::min_element(pixels.begin(), pixels.end()),
        high = *std::max_element(pixels.begin(), pixels.end());
    if (contrast == ContrastMode::Fixed) low = 60, high = 180;
    QCOMPARE(int(inspector->ShownRange().Low), low);
    QCOMPARE(int(inspector->ShownRange().High), high);

    const QImage shown = ViewShown(inspector->View);
    // The picture is measured in device pixels and the widget in logical ones, rounded up so that
    // the last column is not cut off. At zoom 1 on a screen with ratio 1.25, 96 / 1.25 = 76.8
    // makes the widget 77 wide.
    const double ratio = inspector->View->devicePixelRatioF();
    QCOMPARE(shown.size(), QSize(FrameWidth * zoom, FrameHeight * zoom));
    QCOMPARE(inspector->View->size(), QSize(int(std::ceil(FrameWidth * zoom / ratio)),
                                            int(std::ceil(FrameHeight * zoom / ratio))));
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            // Whole division finds the frame pixel: at 3x, device column 287 is column 95. The
            // small view's way round mirrors the columns alone, so the same place is column 0
            // there, and the rows are the same in both.
            const int row = y / zoom;
            const int col = small ? 95 - x / zoom : x / zoom;
            QRgb expected =
                ModelColour(palette, ModelIndex(SentValue(pixels, row, col), low, high));
            // The lines lie on the first device row and column of each pixel, but not along the
            // picture's top and left edge, where x or y is 0. Halving and adding 64 goes halfway
            // to 128: a channel of 200 becomes 164, and one of 0 becomes 64.
            if (grid && zoom >= 8 && ((x % zoom == 0 && x > 0) || (y % zoom == 0 && y > 0)))
                expected = qRgb(qRed(expected) / 2 + 64, qGreen(expected) / 2 + 64,
                                qBlue(expected) / 2 + 64);
            if (shown.pixel(x, y) != (expected | 0xff000000u))
                QFAIL(qPrintable(QString("device pixel (%1, %2): %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(shown.pixel(x, y), 8, 16)
                                     .arg(expected, 8, 16)));
        }
    // At zoom 1 the picture kept for saving is what is shown.
    if (zoom == 1) QCOMPARE(inspector->View->Picture(), shown);
    QCOMPARE(inspector->Legend->accessibleDescription(),
             QString("%1 from %2 to %3").arg(PaletteName(palette).data()).arg(low).arg(high));
}

void TestInspector::opensFromTheMainWindow_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the context menu's Inspect...") << "menu";
    QTest::newRow("Ctrl+I") << "key";
    QTest::newRow("double-click on the small picture") << "small";
    QTest::newRow("double-click on the enlarged picture") << "enlarged";
}

// Opens two inspectors by the way the row names, then checks that both fit the screen and show the
// one frame live, and that the main window looks the same to the pixel before, during and after.
void TestInspector::opensFromTheMainWindow() {
    QFETCH(QString, how);
    Rig rig;
    rig.Send(TestPixels(1), 100);
    const QImage before = WindowOnScreen(&rig.form);
    QVERIFY(rig.form.findChild<QMenu*>("ContextMenu")
                ->actions()
                .contains(rig.form.findChild<QAction*>("InspectAction")));
    QCOMPARE(rig.form.findChild<QAction*>("InspectAction")->shortcut(),
             QKeySequence(Qt::CTRL | Qt::Key_I));
    // Twice: more than one may be open.
    for (int open = 1; open <= 2; ++open) {
        if (how == "menu") rig.form.findChild<QAction*>("InspectAction")->trigger();
        if (how == "key") {
            // The inspector opened in the first round may have become the active window, and a
            // shortcut is matched in the active one, so the main window is brought back each time
            // before the key.
            rig.form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&rig.form));
            QTest::keyClick(&rig.form, Qt::Key_I, Qt::ControlModifier);
        }
        if (how == "small" || how == "enlarged") {
            PictureView* picture = how == "small" ? rig.form.findChild<PictureView*>("Picture1")
                                                  : rig.form.findChild<PictureView*>("Picture2");
            QTest::mouseDClick(picture, Qt::LeftButton, {}, picture->rect().center());
        }
        QTRY_COMPARE(rig.form.findChildren<InspectorWindow*>().size(), qsizetype(open));
    }
    // Each opens whole on the screen, wherever the main window is.
    const QRect room = rig.form.screen()->availableGeometry();
    for (InspectorWindow* inspector : rig.form.findChildren<InspectorWindow*>()) {
        // Only the size is used from this copy, to decide whether the window can fit at all. The
        // check below reads the geometry anew on each try, since a window manager may still be
        // moving the window.
        const QRect placed = inspector->frameGeometry();
        if (room.width() >= placed.width() && room.height() >= placed.height())
            QTRY_VERIFY2(room.contains(inspector->frameGeometry()),
                         qPrintable(QString("at %1,%2 %3x%4 on a screen of %5x%6")
                                        .arg(placed.x())
                                        .arg(placed.y())
                                        .arg(placed.width())
                                        .arg(placed.height())
                                        .arg(room.width())
                                        .arg(room.height())));
    }
    for (InspectorWindow* inspector : rig.form.findChildren<InspectorWindow*>()) {
        QVERIFY(inspector->isVisible());
        QVERIFY(!inspector->Paused());
        QCOMPARE(inspector->ShownFrame()->Number, std::uint64_t(1));
    }
    // The main window is as it was, and stays so once they close.
    QCOMPARE(WindowOnScreen(&rig.form), before);
    for (InspectorWindow* inspector : rig.form.findChildren<InspectorWindow*>())
        inspector->close();
    // The windows are counted as children of the form, so reaching 0 shows that a closed inspector
    // is deleted and not merely hidden. Deletion comes through the event loop, hence the retry.
    QTRY_COMPARE(rig.form.findChildren<InspectorWindow*>().size(), qsizetype(0));
    QCOMPARE(rig.form.windowTitle(), QString("Form1"));
    QCOMPARE(WindowOnScreen(&rig.form), before);
}

void TestInspector::exportsAsItShows() {
    // The frames go out in the palette, range and zoom being looked at.
    Rig rig;
    rig.Send(TestPixels(3), 100);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    inspector->SetPalette(PaletteKind::Viridis);
    inspector->SetFixedRange({30, 90});
    inspector->SetZoom(5);
    // Palette, range and zoom are set before this, and the dialog's ChosenLook is then expected to
    // hold the same three. The dialog is awaited because it may come up only once events run.
    inspector->ExportFrames->trigger();
    QTRY_VERIFY(rig.form.findChild<ExportDialog*>("Exporter")->isVisible());
    const ExportLook look = rig.form.findChild<ExportDialog*>("Exporter")->ChosenLook();
    QCOMPARE(look.Palette, PaletteKind::Viridis);
    QCOMPARE(look.Range, (DisplayRange{30, 90}));
    QCOMPARE(look.Zoom, 5);
    rig.form.findChild<ExportDialog*>("Exporter")->close();
}

// Tries three window sizes and works out the factor on its own from the room the scroll area
// really has, then checks that the keys step from the fitted factor and come back to it.
void TestInspector::fitPicksTheLargestWholeFactor() {
    Rig rig;
    rig.Send(TestPixels(2), 100);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    for (QSize size : {QSize(900, 800), QSize(500, 500), QSize(1600, 1200)}) {
        inspector->resize(size);
        inspector->FitToWindow();
        QCoreApplication::processEvents();
        // Read after the pending layout has run, as the room is smaller than the window by menus,
        // boxes and labels that depend on style and font.
        const QSize room = inspector->Scroll->viewport()->size();
        const double ratio = inspector->View->devicePixelRatioF();
        // Whole factors, the smaller of the two directions, and at least 1. A room of 700 x 600
        // device pixels gives 7 by width (7.29) and 8 by height (8.33), so 7 is expected.
        const int fit = std::max(1, int(std::min(std::floor(room.width() * ratio / FrameWidth),
                                                 std::floor(room.height() * ratio / FrameHeight))));
        QCOMPARE(inspector->View->Zoom(), fit);
        QVERIFY(inspector->View->width() <= room.width());
        QVERIFY(inspector->View->height() <= room.height());
    }
    // The keys step by one from there; Ctrl+0 fits again.
    const int fitted = inspector->View->Zoom();
    inspector->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(inspector));
    QTest::keyClick(inspector, Qt::Key_Minus, Qt::ControlModifier);
    // One key down from the fit, then two up, ends one above it. Going both ways shows that the
    // keys step from the present factor and do not refit.
    QCOMPARE(inspector->View->Zoom(), fitted - 1);
    QTest::keyClick(inspector, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(inspector, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(inspector->View->Zoom(), fitted + 1);
    QTest::keyClick(inspector, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(inspector->View->Zoom(), fitted);
}

void TestInspector::readoutUnderTheMouse_data() {
    QTest::addColumn<int>("sentColumn");
    QTest::addColumn<int>("sentRow");
    QTest::addColumn<bool>("small");
    QTest::newRow("first byte sent") << 0 << 0 << false;
    QTest::newRow("last byte sent") << 95 << 71 << false;
    QTest::newRow("inside") << 17 << 40 << false;
    QTest::newRow("inside, small view's way round") << 17 << 40 << true;
    QTest::newRow("first byte, small view's way round") << 0 << 0 << true;
}

// Rows name a place by the byte sent; the test turns it into FrameBuf's place and then into a
// point of the view, moves the mouse there and expects the readout to lead back to the column and
// row sent.
void TestInspector::readoutUnderTheMouse() {
    QFETCH(int, sentColumn);
    QFETCH(int, sentRow);
    QFETCH(bool, small);
    Rig rig;
    const Bytes pixels = TestPixels(3);
    rig.Send(pixels, 100);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    if (small) inspector->SmallOrientation->trigger();
    inspector->SetZoom(5);
    // Sent column 17, row 40 is FrameBuf's row 31, column 78. The enlarged view shows it at screen
    // column 78, the small view's way round at 17, and in both on screen row 31.
    const FramePixel pixel{71 - sentRow, 95 - sentColumn};
    // Where the test expects that byte on screen, worked out from the orientation.
    const int screenX = small ? sentColumn : 95 - sentColumn;
    // The side of a pixel in the widget's logical units. At ratio 1 and zoom 5, the place in
    // screen column 78 and row 31 is pointed at in its middle, at (392, 157).
    const double side = 5 / inspector->View->devicePixelRatioF();
    const QPoint at(int((screenX + 0.5) * side), int((pixel.Row + 0.5) * side));
    // As the platform delivers a move of the mouse with no button down.
    QMouseEvent move(QEvent::MouseMove, at, inspector->View->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the move before it returns, so the readout is checked straight away
    // without waiting.
    QApplication::sendEvent(inspector->View, &move);
    QCOMPARE(inspector->Readout->text(), QString("Column %1, row %2: %3")
                                             .arg(sentColumn)
                                             .arg(sentRow)
                                             .arg(pixels[sentRow * 96 + sentColumn]));
    QCOMPARE(inspector->Readout->accessibleName(), inspector->Readout->text());
}

void TestInspector::readoutOfTheKeyboardCursor() {
    Rig rig;
    const Bytes pixels = TestPixels(4);
    rig.Send(pixels, 100);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    inspector->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(inspector));
    // With the focus elsewhere the arrows step through the history, so the picture has to hold it
    // for them to move the cursor.
    inspector->View->setFocus();
    struct Step {
        Qt::Key key;
        int times;
        int row, col; ///< FrameBuf's, after the keys
    };
    // The first arrow shows the cursor in the middle; the arrows move it as
    // the screen shows the picture, and it stops at the edges.
    const Step steps[] = {{Qt::Key_Right, 1, 36, 48},
                          {Qt::Key_Right, 2, 36, 50},
                          {Qt::Key_Up, 3, 33, 50},
                          {Qt::Key_Left, 200, 33, 0},
                          {Qt::Key_Down, 200, 71, 0}};
    // Each step goes on from where the one before left the cursor. The 200 presses are more than
    // the frame is wide or high, so they test the stop at the edge: the last step ends at
    // FrameBuf's (71, 0), which reads as column 95, row 0.
    for (const Step& step : steps) {
        for (int n = 0; n < step.times; ++n)
            QTest::keyClick(inspector->View, step.key);
        QCOMPARE(inspector->View->CursorPixel(), std::optional(FramePixel{step.row, step.col}));
        QCOMPARE(inspector->Readout->text(), QString("Cursor at column %1, row %2: %3")
                                                 .arg(95 - step.col)
                                                 .arg(71 - step.row)
                                                 .arg(SentValue(pixels, step.row, step.col)));
    }
    // The history stayed live: the arrows were the cursor's.
    QVERIFY(!inspector->Paused());
}

void TestInspector::regionFiguresAndHistogram() {
    Rig rig;
    const Bytes pixels = TestPixels(5);
    rig.Send(pixels, 100);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    inspector->SetZoom(4);
    InspectorView* view = inspector->View;
    // A copy of the frame as kept, in FrameBuf's order. Regions are given in that order too, so
    // StatsOf can be used on it directly, while the least and greatest values compare with the
    // bytes sent whatever the order.
    const FramePicture picture = rig.form.Session().History.Newest().Pixels;
    const PixelStats frame = StatsOf(picture);
    QCOMPARE(frame.Min, *std::min_element(pixels.begin(), pixels.end()));
    QCOMPARE(frame.Max, *std::max_element(pixels.begin(), pixels.end()));
    // The decimals go through the system's locale, as the inspector's text does; a fixed point
    // would fail where the decimal mark is a comma.
    const QString frameLine = QString("Frame: minimum %1, maximum %2, mean %3, deviation %4")
                                  .arg(frame.Min)
                                  .arg(frame.Max)
                                  .arg(QLocale::system().toString(frame.Mean, 'f', 1))
                                  .arg(QLocale::system().toString(frame.StdDev, 'f', 1));
    QCOMPARE(inspector->Figures->text(), frameLine);

    // Dragged from (10, 20) to (14, 29), FrameBuf's, and over the edge.
    QTest::mousePress(view, Qt::LeftButton, {}, CentreOf(view, {10, 20}));
    QTest::mouseMove(view, CentreOf(view, {12, 25}));
    QTest::mouseRelease(view, Qt::LeftButton, {}, CentreOf(view, {14, 29}));
    // Both ends of the drag belong to the region: rows 10 to 14 are 5 and columns 20 to 29 are 10,
    // which makes 50 pixels. In the text it reads as 10 x 5, width first, from sent column 95 - 29
    // = 66 and row 71 - 14 = 57, since FrameBuf's last row and column were sent first.
    QCOMPARE(view->Region(), std::optional(PixelRegion{10, 20, 5, 10}));
    const PixelStats region = StatsOf(picture, PixelRegion{10, 20, 5, 10});
    QCOMPARE(region.Count, 50u);
    QCOMPARE(inspector->Figures->text(),
             frameLine + QString("\nRegion of 10 x 5 from column %1, row %2: minimum %3, maximum "
                                 "%4, mean %5, deviation %6")
                             .arg(95 - 29)
                             .arg(71 - 14)
                             .arg(region.Min)
                             .arg(region.Max)
                             .arg(QLocale::system().toString(region.Mean, 'f', 1))
                             .arg(QLocale::system().toString(region.StdDev, 'f', 1)));
    inspector->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(inspector));
    // The key needs the active window, which is why activation is awaited first.
    QTest::keyClick(inspector, Qt::Key_Escape);
    QCOMPARE(view->Region(), std::nullopt);
    QCOMPARE(inspector->Figures->text(), frameLine);
    QVERIFY(inspector->isVisible()); // Escape cleared the region and left the window open
}

void TestInspector::steppingShowsFrameKWhileMainStaysLive_data() {
    QTest::addColumn<QList<int>>("keys"); ///< after Space and Home
    QTest::addColumn<int>("shown");       ///< number of the frame then shown
    QTest::newRow("oldest") << QList<int>{} << 1;
    QTest::newRow("two on") << QList<int>{Qt::Key_Right, Qt::Key_Right} << 3;
    QTest::newRow("on and back") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left} << 2;
    QTest::newRow("ten on") << QList<int>{Qt::Key_PageDown} << 11;
    // Two pages from frame 1 would be frame 21, but the history ends at 12.
    QTest::newRow("twenty on stops at the newest")
        << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown} << 12;
    // A page on leads to frame 11 and a page back to frame 1; the last key then has to show frame
    // 2, which also proves that the step back did not stop short.
    QTest::newRow("ten on, ten back")
        << QList<int>{Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Right} << 2;
}

// Fills the history with twelve frames, pauses, goes to the oldest and then by the row's keys. The
// frame shown is checked by number, slider, pixels and text; after that one more frame must change
// the main window and leave the inspector as it is, until End.
void TestInspector::steppingShowsFrameKWhileMainStaysLive() {
    QFETCH(QList<int>, keys);
    QFETCH(int, shown);
    Rig rig;
    // The gaps are not all alike, so a period taken from the wrong pair of frames can show. Frame
    // 3, for example, has 11.25 - 10.6 = 0.65 s.
    const double starts[] = {10, 10.6, 11.25, 11.9, 12.5, 13.1, 13.7, 14.3, 15, 15.5, 16.2, 16.8};
    for (int n = 0; n < 12; ++n)
        rig.Send(TestPixels(40 + n), starts[n]);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    inspector->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(inspector));
    // Focus goes to the slider, since the picture would take the arrows for its cursor.
    inspector->Slider->setFocus();
    QTest::keyClick(inspector, Qt::Key_Space);
    QVERIFY(inspector->Paused());
    QTest::keyClick(inspector, Qt::Key_Home);
    for (int key : keys)
        QTest::keyClick(inspector, Qt::Key(key));

    // Index 0 is the oldest kept. Nothing has been dropped after twelve frames, so frame number k
    // sits at index k - 1, and the slider counts in the same way.
    const KeptFrame& frame = rig.form.Session().History.At(shown - 1);
    QCOMPARE(inspector->ShownFrame()->Number, std::uint64_t(shown));
    QCOMPARE(inspector->Slider->value(), shown - 1);
    // Compares the picture at one device pixel a frame pixel with the bytes sent. It takes each
    // value for its own gray and the columns unmirrored, so it holds for gray, as sent and the
    // enlarged view's way round.
    auto showsFrame = [&](const Bytes& pixels) {
        const QImage picture = inspector->View->Picture();
        for (int row = 0; row < FrameHeight; ++row)
            for (int col = 0; col < FrameWidth; ++col)
                if (!IsGray(picture.pixel(col, row), SentValue(pixels, row, col))) return false;
        return true;
    };
    QVERIFY(showsFrame(rig.sent[shown - 1]));
    // The first frame has no start before it and so no period. For the others it is the difference
    // of two starts, written by the same PeriodText with the locale's decimal mark, so the texts
    // can be compared letter for letter.
    const QString period =
        shown == 1
            ? "none before it"
            : QString::fromStdString(PeriodText(float(starts[shown - 1] - starts[shown - 2]),
                                                QLocale::system().decimalPoint().toStdString())) +
                  " s";
    QCOMPARE(
        inspector->FrameInfo->text(),
        QString("Frame %1, ended %2, period %3")
            .arg(shown)
            .arg(QDateTime::fromMSecsSinceEpoch(frame.WallMs).toString("HH:mm:ss.zzz"), period));
    QCOMPARE(inspector->NewSince->text(), QString("0 new since"));

    // The main window goes on live; the inspector holds and counts.
    const Bytes later = TestPixels(99);
    rig.Send(later, 17.4);
    // Read off the screen where its pixels are the window's own; on a
    // scaled screen, from the bitmap it paints.
    if (rig.form.devicePixelRatioF() == 1)
        QVERIFY(ShowsFrame(rig.form, later, OnScreen));
    else
        for (int y = 0; y < FrameHeight; ++y)
            for (int x = 0; x < FrameWidth; ++x)
                QVERIFY(IsGray(rig.form.findChild<PictureView*>("Picture1")->Bitmap().pixel(x, y),
                               later[(71 - y) * 96 + x]));
    QCOMPARE(inspector->ShownFrame()->Number, std::uint64_t(shown));
    QVERIFY(showsFrame(rig.sent[shown - 1]));
    // The count starts from the pause: it was 0 with twelve frames kept, and the one frame sent
    // since makes it 1.
    QCOMPARE(inspector->NewSince->text(), QString("1 new since"));
    // End is live again, at the newest.
    QTest::keyClick(inspector, Qt::Key_End);
    QVERIFY(!inspector->Paused());
    QVERIFY(showsFrame(later));
}

void TestInspector::historyKeysFromLive_data() {
    QTest::addColumn<QStringList>("keys"); ///< pressed while live at the newest, frame 12
    QTest::addColumn<int>("shown");        ///< number of the frame then shown
    QTest::addColumn<int>("low");          ///< the range it is drawn with
    QTest::addColumn<int>("high");
    QTest::newRow("back one") << QStringList{"Left"} << 11 << 0 << 255;
    QTest::newRow("back ten") << QStringList{"PgUp"} << 2 << 0 << 255;
    // Lock fixes the range of the frame shown, whatever was shown before.
    QTest::newRow("lock") << QStringList{"Ctrl+L"} << 12 << 12 << 212;
    // Stretching first already shows 12 to 212; locking must keep just that range and not return
    // to 0 to 255.
    QTest::newRow("lock after stretching") << QStringList{"Ctrl+6", "Ctrl+L"} << 12 << 12 << 212;
    QTest::newRow("back one, lock") << QStringList{"Left", "Ctrl+L"} << 11 << 11 << 211;
    // Here the range and the frame part ways: frame 11 holds 11 to 211, but it is drawn with the
    // 12 to 212 locked on frame 12.
    QTest::newRow("lock, back one: the range holds")
        << QStringList{"Ctrl+L", "Left"} << 11 << 12 << 212;
}

void TestInspector::historyKeysFromLive() {
    QFETCH(QStringList, keys);
    QFETCH(int, shown);
    QFETCH(int, low);
    QFETCH(int, high);
    HistoryRig rig;
    InspectorWindow* inspector = rig.inspector;
    QVERIFY(QTest::qWaitForWindowActive(inspector));
    // Off the picture, whose focus takes the arrows for its cursor.
    inspector->Slider->setFocus();
    QVERIFY(!inspector->Paused());
    // The rows hold key names that QKeySequence reads, so plain keys and combinations with Ctrl go
    // the same way. From frame 12, PgUp leads ten back to frame 2.
    for (const QString& key : keys)
        QTest::keySequence(inspector, QKeySequence(key));
    QCOMPARE(inspector->ShownFrame()->Number, std::uint64_t(shown));
    QCOMPARE(inspector->Slider->value(), shown - 1);
    QCOMPARE(int(inspector->ShownRange().Low), low);
    QCOMPARE(int(inspector->ShownRange().High), high);
}

void TestInspector::arrowsMoveTheCursorAsShown_data() {
    QTest::addColumn<bool>("small");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("col"); ///< FrameBuf's, after the key, from column 48
    // The small view shows FrameBuf's column c at screen column 95 - c.
    QTest::newRow("right, enlarged") << false << int(Qt::Key_Right) << 49;
    QTest::newRow("left, enlarged") << false << int(Qt::Key_Left) << 47;
    // On the mirrored picture a step to the right lowers FrameBuf's column: 48 is shown at screen
    // column 47, and 47 at 48.
    QTest::newRow("right, small view's way round") << true << int(Qt::Key_Right) << 47;
    QTest::newRow("left, small view's way round") << true << int(Qt::Key_Left) << 49;
}

void TestInspector::arrowsMoveTheCursorAsShown() {
    QFETCH(bool, small);
    QFETCH(int, key);
    QFETCH(int, col);
    InspectorView view;
    view.SetOrientation(small ? Orientation::Small : Orientation::Enlarged);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.SetCursorPixel({36, 48});
    // The square's left edge before the key. Its change on screen is checked as well as the
    // column, because in the mirrored view the column and the screen position move in opposite
    // directions.
    const double before = view.SquareOf({36, 48}).left();
    QTest::keyClick(&view, Qt::Key(key));
    QCOMPARE(view.CursorPixel(), std::optional(FramePixel{36, col}));
    // And so it moved on screen the way of the key.
    const double moved = view.SquareOf(*view.CursorPixel()).left() - before;
    QVERIFY2(key == Qt::Key_Right ? moved > 0 : moved < 0, qPrintable(QString::number(moved)));
}

void TestInspector::histogramBarsAtTheirValues_data() {
    QTest::addColumn<int>("value");
    QTest::newRow("1") << 1;
    QTest::newRow("100") << 100;
    QTest::newRow("253") << 253;
}

void TestInspector::histogramBarsAtTheirValues() {
    QFETCH(int, value);
    InspectorHistogram histogram;
    // Two pixels a value.
    histogram.resize(2 * InspectorHistogram::Bins, 72);
    // Figures filled in by hand, consistent with each other: ten pixels, all of one value. With a
    // single bin in use, just one bar is drawn, so the columns beside it must be free of its
    // colour.
    PixelStats stats;
    stats.Count = 10;
    stats.Min = stats.Max = std::uint8_t(value);
    stats.Histogram[value] = 10;
    histogram.Show(stats, DisplayRange{0, 254});
    const QImage shown = histogram.grab().toImage();
    const QRgb bar = histogram.palette().color(QPalette::Text).rgb() | 0xff000000u;
    // A bar stands on the bottom row, so this row shows it whatever its height.
    const int bottom = histogram.height() - 1;
    // At two pixels a value, the bar of value 100 takes columns 200 and 201, while 199 and 202
    // belong to its neighbours. Checking both sides catches a bar that is shifted or too wide by
    // one.
    QCOMPARE(ShownAt(shown, 2 * value, bottom), bar);
    QCOMPARE(ShownAt(shown, 2 * value + 1, bottom), bar);
    QVERIFY(ShownAt(shown, 2 * value - 1, bottom) != bar);
    QVERIFY(ShownAt(shown, 2 * value + 2, bottom) != bar);
}

void TestInspector::legendFromLowAtTheBottom_data() {
    QTest::addColumn<PaletteKind>("palette");
    QTest::newRow("gray") << PaletteKind::Gray;
    QTest::newRow("iron") << PaletteKind::Iron;
}

void TestInspector::legendFromLowAtTheBottom() {
    QFETCH(PaletteKind, palette);
    InspectorLegend legend;
    // The height of a line of text depends on the font of the machine, so the legend's size is
    // built from it. A line and a gap of 2 above and below leave exactly 256 rows: with text 16
    // high, the widget is 292 high and the bar takes rows 18 to 273.
    const int text = legend.fontMetrics().height();
    // A bar of 256 rows, one for each colour.
    legend.resize(40, 256 + 2 * text + 4);
    legend.Show(palette, DisplayRange{30, 200});
    const QImage shown = legend.grab().toImage();
    const ColourTable colours = LegendColours(palette);
    // The top row shows colour 255 and the bottom one colour 0. The range 30 to 200 plays no part
    // in the expected colours: the bar runs through the whole table whatever values its ends stand
    // for.
    for (int row = 0; row < 256; ++row)
        if (ShownAt(shown, 20, text + 2 + row) != (colours[255 - row] | 0xff000000u))
            QFAIL(qPrintable(QString("row %1 of the bar: %2, not colour %3 (%4)")
                                 .arg(row)
                                 .arg(ShownAt(shown, 20, text + 2 + row), 8, 16)
                                 .arg(255 - row)
                                 .arg(colours[255 - row], 8, 16)));
}

void TestInspector::savedBytesReadBackAsSent_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("PGM") << "pgm";
    QTest::newRow("CSV") << "csv";
    QTest::newRow("PNG") << "png";
}

// Saves the older of two frames in one format and reads the file back. PGM and CSV have to give
// the bytes in the order sent, PNG the picture in FrameBuf's order with the palette applied.
void TestInspector::savedBytesReadBackAsSent() {
    QFETCH(QString, suffix);
    Rig rig;
    const Bytes first = TestPixels(60), second = TestPixels(61);
    rig.Send(first, 100);
    rig.Send(second, 100.6);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    inspector->ShowIndex(0); // the older one: the shown frame is saved, not the newest
    inspector->SetPalette(PaletteKind::Iron);
    inspector->SetZoom(6);
    QTemporaryDir folder;
    QString offered;
    const QString path = folder.filePath("frame." + suffix);
    // Stands in for the file dialog, which would wait for a user: it notes the name offered and
    // answers with a path in the temporary folder. It refers to local variables, so it must not be
    // called after this function ends.
    inspector->AskPath = [&](const QString&, const QString& name, const QString&) {
        offered = name;
        return path;
    };
    (suffix == "pgm"   ? inspector->SavePgm
     : suffix == "csv" ? inspector->SaveCsv
                       : inspector->SavePng)
        ->trigger();
    // The name offered carries the frame's time.
    const QDateTime ended = QDateTime::fromMSecsSinceEpoch(rig.form.Session().History.At(0).WallMs);
    // Only the last part is compared, as the name may come with a folder before it. The time in it
    // is the end of the older frame, down to the millisecond.
    QCOMPARE(QFileInfo(offered).fileName(),
             "serialcam-" + ended.toString("yyyy-MM-ddTHH-mm-ss.zzz") + "." + suffix);

    // Said over the inspector, which stays where it is.
    auto* note = inspector->findChild<QLabel*>("DoneNote");
    QVERIFY(note && note->isVisible());
    QVERIFY2(note->text().endsWith(" as " + PrintablePath(path)), qPrintable(note->text()));
    // The inspector is itself a child of the main window, so a search of the whole tree would find
    // the inspector's own note. Looking at direct children asks whether the main window shows one.
    QVERIFY(!rig.form.findChild<QLabel*>("DoneNote", Qt::FindDirectChildrenOnly));

    const QByteArray file = ReadFile(path);
    if (suffix == "pgm") {
        // The header of a binary PGM: its kind, width and height, and the greatest value. The 96 *
        // 72 = 6912 bytes of the frame follow it directly, with no separators.
        const QByteArray header = "P5\n96 72\n255\n";
        QVERIFY(file.startsWith(header));
        QCOMPARE(file.mid(header.size()),
                 QByteArray(reinterpret_cast<const char*>(first.data()), FramePixels));
    } else if (suffix == "csv") {
        const QList<QByteArray> lines = file.split('\n');
        QCOMPARE(lines.size(), 73); // 72 lines, each ended
        QVERIFY(lines.back().isEmpty());
        // Line and column count as sent, not as FrameBuf has them: value col of a line is byte
        // line * 96 + col, with no mirroring.
        for (int line = 0; line < FrameHeight; ++line) {
            const QList<QByteArray> values = lines[line].split(',');
            QCOMPARE(values.size(), FrameWidth);
            for (int col = 0; col < FrameWidth; ++col)
                QCOMPARE(values[col].toInt(), int(first[line * FrameWidth + col]));
        }
    } else {
        // As shown, at zoom 1: the palette and range, not the zoom.
        const QImage png(path);
        // The zoom was set to 6, yet the file has one pixel for each of the frame's. The colours
        // are looked up by the value itself, as the range is still 0 to 255, where a value is its
        // own index.
        QCOMPARE(png.size(), QSize(FrameWidth, FrameHeight));
        for (int row = 0; row < FrameHeight; ++row)
            for (int col = 0; col < FrameWidth; ++col)
                QCOMPARE(png.pixel(col, row),
                         LegendColours(PaletteKind::Iron)[SentValue(first, row, col)]);
    }
}

void TestInspector::saveThatFailsSaysWhyInOneSentence_data() {
    QTest::addColumn<QString>("name"); // in the test's own folder, which has no such folder
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "no such folder/frame.pgm"
                           << "no such folder/frame.pgm";
    // A line break, an escape character and a mark that turns the direction of writing, each legal
    // in a file name. The sentence has to show them spelled out, so that they cannot break the
    // line or disguise the path.
    QTest::newRow("control characters")
        << QString::fromUtf8("no such\nfolder\x1b[2J\u202e/frame.pgm")
        << "no such\\nfolder\\x1b[2J\\u202e/frame.pgm";
}

void TestInspector::saveThatFailsSaysWhyInOneSentence() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    Rig rig;
    rig.Send(TestPixels(70), 100);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    QTemporaryDir folder;
    // The folder in this path does not exist, and opening a file for writing does not create one,
    // so the save fails on any machine and for any user.
    const QString path = folder.filePath(name);
    inspector->AskPath = [&](const QString&, const QString&, const QString&) { return path; };
    // Two spies, because the warning passes from the inspector on to the main window: each must
    // give it exactly once.
    QSignalSpy failed(inspector, &InspectorWindow::Warned);
    QSignalSpy warned(&rig.form, &Form1::Warned);
    inspector->SavePgm->trigger();
    QCOMPARE(failed.count(), 1);
    const QString message = failed.at(0).at(0).toString();
    // The text must begin with the spelled-out path and a colon; what follows is the system's
    // reason, which varies and is not compared.
    QVERIFY2(message.startsWith("cannot save the frame as " + folder.filePath(shown) + ": "),
             qPrintable(message));
    QVERIFY(!message.contains('\n'));
    QCOMPARE(warned.count(), 1);
    QVERIFY(!QFileInfo::exists(path));
    // Nothing else lost: the inspector still shows the frame.
    QCOMPARE(inspector->ShownFrame()->Number, std::uint64_t(1));
    // The boxes that the warning opened are closed here, so that none stays over the windows.
    for (QMessageBox* box : rig.form.findChildren<QMessageBox*>())
        box->close();
}

void TestInspector::readByAScreenReader() {
    // The reader is an outside program that sees the window just as assistive software does, over
    // the accessibility bus. Without that bus the list is empty and the test is skipped rather
    // than failed.
    const QStringList reader = AtspiReader();
    if (reader.isEmpty()) QSKIP("no AT-SPI bus: run by with_atspi.py");
    Rig rig;
    const Bytes pixels = TestPixels(80);
    rig.Send(pixels, 100);
    // A second frame, so that frame 1 is not the newest and has to be gone back to. Both hold the
    // same pixels.
    rig.Send(pixels, 100.5);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    inspector->SetZoom(4);
    inspector->SetPalette(PaletteKind::Viridis);
    inspector->SetFixedRange(DisplayRange{30, 200});
    inspector->ShowIndex(0);
    // FrameBuf's (71, 95) is the first byte sent, so the cursor is expected to read column 0, row
    // 0 with the value pixels[0].
    inspector->View->SetCursorPixel(FramePixel{71, 95});
    const PixelStats stats = StatsOf(rig.form.Session().History.At(0).Pixels);

    QString out;
    QVERIFY2(ReadByScreenReader(reader, "Inspector", out), qPrintable(out));
    const QStringList objects = out.split('\n');
    const QString time = QDateTime::fromMSecsSinceEpoch(rig.form.Session().History.At(0).WallMs)
                             .toString("HH:mm:ss.zzz");
    // Each line the reader returns is a role, a tab and a name or description. Whole lines are
    // looked for, so a name with anything added to it fails too; the message then lists the names
    // that were found.
    for (const QString& wanted :
         {QString("frame\tInspector"),
          QString("image\tInspected picture: frame 1 at 4x, Viridis from 30 to 200"),
          QString("image\tLegend: Viridis from 30 to 200"),
          QString("image\tHistogram: values %1 to %2, range marked 30 to 200")
              .arg(stats.Min)
              .arg(stats.Max),
          QString("label\tCursor at column 0, row 0: %1").arg(pixels[0]),
          QString("description\tCursor at column 0, row 0: %1").arg(pixels[0]),
          QString("label\tFrame 1, ended %1, period none before it").arg(time),
          QString("label\t0 new since"), QString("slider\tFrame in the history")})
        QVERIFY2(objects.contains(wanted),
                 qPrintable(
                     wanted + " not in:\n" +
                     objects.filter(QRegularExpression("^(image|label|frame|slider)")).join("\n")));
    // Matched by pattern because mean and deviation carry the locale's decimal mark.
    QVERIFY2(objects.contains(QRegularExpression("^label\tFrame: minimum \\d+, maximum \\d+, mean "
                                                 "[0-9.,]+, deviation [0-9.,]+$")),
             qPrintable(out));
}

void TestInspector::settingsReadChecked_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written"); ///< what is written back of what was read
    QTest::addColumn<QString>("refused"); ///< a part of the sentence; empty when none

    // The keys are read in any order but written back in one of their own, with history ahead of
    // palette. The [line] group is not this reader's and does not come back.
    QTest::newRow("all of them")
        << "[line]\nport=/dev/ttyUSB0\n[inspector]\nx=-20\ny=40\nwidth=700\nheight=500\nzoom=0\n"
           "palette=iron\ncontrast=fixed\nlow=10\nhigh=200\ngrid=false\nmirrored=true\n"
           "history=5000\n"
        << "[inspector]\nx=-20\ny=40\nwidth=700\nheight=500\nzoom=0\nlow=10\nhigh=200\n"
           "history=5000\npalette=iron\ncontrast=fixed\ngrid=false\nmirrored=true\n"
        << "";
    QTest::newRow("none") << "[line]\nport=/dev/ttyUSB0\n"
                          << ""
                          << "";
    // Quotes, a comment after a semicolon and spaces around the equals sign are accepted on
    // reading and gone on writing.
    QTest::newRow("quoted, with a comment")
        << "[inspector]\nzoom=\"12\"; large\npalette = viridis\n"
        << "[inspector]\nzoom=12\npalette=viridis\n"
        << "";
    // A refused key does not take the others with it: grid is kept and written, while zoom is left
    // out and named in the sentence with its bounds.
    QTest::newRow("zoom out of bounds") << "[inspector]\nzoom=65\ngrid=true\n"
                                        << "[inspector]\ngrid=true\n"
                                        << "zoom '65' is not a whole number from 0 to 64";
    QTest::newRow("history of none") << "[inspector]\nhistory=0\n"
                                     << ""
                                     << "history '0' is not a whole number from 1 to 100000";
    QTest::newRow("a palette not known") << "[inspector]\npalette=rainbow\n"
                                         << ""
                                         << "palette 'rainbow' is not one of gray, inverted";
    // Both numbers are wrong, neither is written back, and the sentence has to name at least the
    // first of them.
    QTest::newRow("a number that is not") << "[inspector]\nlow=1e3\nhigh=-\n"
                                          << ""
                                          << "low '1e3' is not a whole number from 0 to 255";
    QTest::newRow("a switch that is not") << "[inspector]\ngrid=yes\n"
                                          << ""
                                          << "grid 'yes' is not true or false";
    // The text holds a backslash followed by plain characters, not the escape character itself,
    // and the sentence has to contain the same characters.
    QTest::newRow("escapes shown as such") << "[inspector]\ncontrast=\\x1b[31m\n"
                                           << ""
                                           << "contrast '\\x1b[31m' is not one of";
    // Keys count only under a group of exactly the right name: neither the zoom of [line] nor that
    // of [inspectors] is taken.
    QTest::newRow("another group's keys") << "[line]\nzoom=3\n[inspectors]\nzoom=4\n"
                                          << ""
                                          << "";
}

void TestInspector::settingsReadChecked() {
    QFETCH(QString, text);
    QFETCH(QString, written);
    QFETCH(QString, refused);
    const RememberedInspector read = ReadRememberedInspector(text.toStdString());
    QCOMPARE(QString::fromStdString(WriteRememberedInspector(read)), written);
    if (refused.isEmpty())
        QCOMPARE(QString::fromStdString(read.Refused), QString());
    else
        QVERIFY2(QString::fromStdString(read.Refused).contains(refused),
                 qPrintable(QString::fromStdString(read.Refused)));
    // What is written reads back as it was.
    RememberedInspector again = ReadRememberedInspector(WriteRememberedInspector(read));
    // What was refused is not written, so the second reading has nothing to complain about. The
    // sentence is carried over by hand to let the comparison cover all the other fields.
    again.Refused = read.Refused;
    QVERIFY(again == read);
}

void TestInspector::settingsRememberedWithThePort() {
    // Starts from no file, whatever an earlier slot left in the shared folder. The port saved next
    // puts a second group into the same file, which the inspector's settings must leave alone.
    QFile::remove(QString::fromStdString(RememberedLinePath()));
    SaveRememberedLine(LineChoice{"/dev/ttyUSB7", 9600});
    QSize saved;
    {
        // The Rig lives in a block of its own, so the first main window and its line are gone
        // before the file is read and changed.
        Rig rig;
        rig.Send(TestPixels(90), 100);
        QCOMPARE(rig.form.Session().History.Bound(), FrameHistory::DefaultBound);
        InspectorWindow* inspector = rig.Open();
        QVERIFY(inspector);
        // A size this screen holds with its frame (a scaled one is smaller), as the window took it.
        inspector->resize(
            QSize(700, 520).boundedTo(inspector->screen()->availableGeometry().size() * 0.9));
        // Read back after the resize, because the window may take another size than it was asked
        // for; the size remembered is compared with this one.
        saved = inspector->size();
        inspector->SetPalette(PaletteKind::Viridis);
        inspector->SetFixedRange(DisplayRange{12, 99});
        inspector->SetZoom(7);
        inspector->GridAction->trigger();
        inspector->SmallOrientation->trigger();
        // Closing writes the settings, so each change has to be made before it.
        inspector->close();
    }
    const QString text = QString::fromUtf8(ReadFile(QString::fromStdString(RememberedLinePath())));
    // The port saved beforehand must still be there beside the inspector's group. The history's
    // bound is written as well, though the test never set it, so the file has a figure to change
    // by hand.
    QVERIFY2(text.contains("[line]") && text.contains("port=/dev/ttyUSB7") &&
                 text.contains("[inspector]") && text.contains("history=1000"),
             qPrintable(text));
    // The line chosen later keeps the inspector's settings, and a bound set by hand counts.
    SaveRememberedLine(LineChoice{"/dev/ttyUSB8", 19200});
    QCOMPARE(QString::fromStdString(LoadRememberedLine().Port), QString("/dev/ttyUSB8"));
    RememberedInspector kept = LoadRememberedInspector();
    QCOMPARE(kept.Palette, std::optional<PaletteKind>(PaletteKind::Viridis));
    // Only the bound changes in what was read; saving the whole again keeps the palette and the
    // rest, and leaves the [line] group with the baud rate chosen last.
    kept.HistoryBound = 50;
    SaveRememberedInspector(kept);
    QCOMPARE(LoadRememberedLine().Baud, 19200);

    // The bound is checked on a newly made form before any inspector opens, so the file has to be
    // changed before this line.
    Rig rig;
    QCOMPARE(rig.form.Session().History.Bound(), std::size_t(50));
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    QCOMPARE(inspector->size(), saved);
    QCOMPARE(inspector->Palette(), PaletteKind::Viridis);
    QCOMPARE(inspector->Contrast(), ContrastMode::Fixed);
    QCOMPARE(inspector->Low->value(), 12);
    QCOMPARE(inspector->High->value(), 99);
    QCOMPARE(inspector->View->Zoom(), 7);
    // The grid was toggled once in the first round and has to come back off, just as the mirrored
    // view has to come back on.
    QVERIFY(!inspector->View->Grid());
    QCOMPARE(inspector->View->CurrentOrientation(), Orientation::Small);
    // Closing the main window closes it too, and so it is remembered.
    inspector->SetZoom(9);
    // The inspector is not closed by hand here: the new zoom of 9 can only be in the file if
    // closing the main window saves it on the way.
    rig.form.close();
    QCOMPARE(LoadRememberedInspector().Zoom, std::optional<int>(9));
    // Without this the slots after it would open with a bound of 50, the Viridis palette and a
    // fixed range.
    QFile::remove(QString::fromStdString(RememberedLinePath()));
}

void TestInspector::rememberedPlaceKeptToTheScreen_data() {
    QTest::addColumn<QByteArray>("group");
    QTest::newRow("far right, larger than any screen")
        << QByteArray("x=100000\ny=100000\nwidth=10000\nheight=10000\n");
    QTest::newRow("far up and left") << QByteArray("x=-100000\ny=-100000\nwidth=300\nheight=300\n");
    QTest::newRow("a size alone, larger than any screen")
        << QByteArray("width=10000\nheight=10000\n");
    // Each direction has to be cut on its own: the width is far too large, the height is not.
    QTest::newRow("wider than the screen only")
        << QByteArray("x=0\ny=0\nwidth=10000\nheight=300\n");
}

/// A place and size saved on a larger screen, or written by hand: the
/// inspector opens whole on this one, at most its free area's size.
void TestInspector::rememberedPlaceKeptToTheScreen() {
    QFETCH(QByteArray, group);
    const QString path = QString::fromStdString(RememberedLinePath());
    // The settings folder may not exist yet, and QFile creates the file but not the folders above
    // it.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    {
        // The block ends before the Rig is made, which closes the file and puts its bytes on disk
        // in time for the form to read them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[inspector]\n" + group);
    }
    Rig rig;
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    // Whole on it, unless the screen is smaller than the window can be (a scaled one).
    const QRect room = inspector->screen()->availableGeometry();
    const QRect frame = inspector->frameGeometry();
    // The largest size allowed: the free area, or the window's least size with its borders where
    // that is larger. On a free area 540 high, a window that needs 560 and 30 of borders may be
    // 590 high.
    const QSize most =
        room.size().expandedTo(inspector->minimumSizeHint() + (frame.size() - inspector->size()));
    const QString seen = QString("%1,%2 %3x%4 on %5,%6 %7x%8")
                             .arg(frame.x())
                             .arg(frame.y())
                             .arg(frame.width())
                             .arg(frame.height())
                             .arg(room.x())
                             .arg(room.y())
                             .arg(room.width())
                             .arg(room.height());
    QVERIFY2(room.contains(frame.topLeft()), qPrintable(seen));
    QVERIFY2(frame.width() <= most.width() && frame.height() <= most.height(), qPrintable(seen));
    // When the window can be as small as the screen, the whole frame has to lie on it. Otherwise
    // only its top left corner and its size are checked, as the rest cannot fit.
    if (most == room.size()) QVERIFY2(room.contains(frame), qPrintable(seen));
    inspector->close();
    QFile::remove(path);
}

// The expected scroll is the anchored point's place at the new side, less its place in the room:
// doubled, 300 / 4 * 8 - 100 = 500. Anchor and scroll count from the room's and the picture's
// edge, in the same units as the sides.
void TestInspector::keptScrollFigures_data() {
    QTest::addColumn<double>("anchor");
    QTest::addColumn<double>("pictureAt");
    QTest::addColumn<double>("oldSide");
    QTest::addColumn<double>("newSide");
    QTest::addColumn<int>("scroll");
    QTest::newRow("doubled") << 100.0 << 300.0 << 4.0 << 8.0 << 500;
    QTest::newRow("the corner stays") << 0.0 << 0.0 << 4.0 << 8.0 << 0;
    // 150 / 8 * 4 - 150 = -75: the figure is expected below 0, without being cut to what a scroll
    // bar can take.
    QTest::newRow("halved, before the edge") << 150.0 << 150.0 << 8.0 << 4.0 << -75;
    QTest::newRow("by one, rounded") << 50.5 << 201.0 << 2.0 << 3.0 << 251;
    QTest::newRow("same side") << 40.0 << 240.0 << 5.0 << 5.0 << 200;
}

void TestInspector::keptScrollFigures() {
    QFETCH(double, anchor);
    QFETCH(double, pictureAt);
    QFETCH(double, oldSide);
    QFETCH(double, newSide);
    QFETCH(int, scroll);
    QCOMPARE(KeptScroll(anchor, pictureAt, oldSide, newSide), scroll);
}

void TestInspector::zoomKeepsThePixelInPlace_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("kept"); ///< the picture still larger than the room
    QTest::newRow("wheel up, at the mouse") << "wheel" << 2 << true;
    QTest::newRow("wheel down, at the mouse") << "wheel" << -1 << true;
    QTest::newRow("wheel down to 1x: the readout of what is under the mouse now")
        << "wheel" << 0 << false;
    QTest::newRow("Ctrl++, about the cursor") << "key" << 1 << true;
    QTest::newRow("Ctrl+-, about the cursor") << "key" << -1 << true;
}

// Puts a pixel in sight, notes where in the room it lies, zooms by wheel or key, and then asks
// which pixel lies at that same place. Positions are compared in the viewport, because the view
// itself moves and grows under it.
void TestInspector::zoomKeepsThePixelInPlace() {
    QFETCH(QString, how);
    QFETCH(int, steps);
    QFETCH(bool, kept);
    HistoryRig rig;
    InspectorWindow* inspector = rig.inspector;
    QVERIFY(QTest::qWaitForWindowActive(inspector));
    inspector->resize(500, 420);
    // Larger than the room on any screen's scale; 0 steps: down to 1x.
    const int start = int(std::lround(12 * inspector->devicePixelRatioF()));
    // At ratio 1 the start is 12, so a row with 0 steps becomes -11 and ends at 12 - 11 = 1. The
    // picture is then smaller than the room and cannot be held in place.
    if (steps == 0) steps = 1 - start;
    inspector->SetZoom(start);
    QCoreApplication::processEvents();
    InspectorView* view = inspector->View;
    QWidget* sight = inspector->Scroll->viewport();
    const FramePixel pixel{50, 70};
    inspector->Scroll->ensureVisible(CentreOf(view, pixel).x(), CentreOf(view, pixel).y());
    const QPoint at = CentreOf(view, pixel);
    // Taken after the scrolling and before the zoom: this is the spot that the pixel has to keep.
    const QPoint inSight = view->mapTo(sight, at);
    if (how == "wheel") {
        // The mouse is moved to the pixel first, so that the view knows what is under it when the
        // wheel turns.
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        // One notch of a wheel is 120 in Qt's units, so 2 steps send 240 and -11 steps send -1320
        // in a single event, which has to change the zoom by as many.
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    } else {
        view->setFocus();
        view->SetCursorPixel(pixel);
        QTest::keyClick(inspector, steps > 0 ? Qt::Key_Plus : Qt::Key_Minus, Qt::ControlModifier);
    }
    QCOMPARE(view->Zoom(), start + steps);
    const std::optional<FramePixel> under = view->PixelAt(view->mapFrom(sight, inSight));
    if (kept) QCOMPARE(under, std::optional(pixel));
    // The readout says what is under the mouse now, without the mouse moving.
    if (how == "wheel") {
        const FramePicture& values = inspector->ShownFrame()->Pixels;
        // At 1x the spot may lie beside the smaller picture. PixelAt then gives nothing, and the
        // readout has to go back to its hint and not keep the last value.
        QCOMPARE(inspector->Readout->text(),
                 under ? QString("Column %1, row %2: %3")
                             .arg(SentColumn(under->Col))
                             .arg(SentRow(under->Row))
                             .arg(values[under->Row * FrameWidth + under->Col])
                       : QString("Point at the picture, or focus it and press an arrow key, to "
                                 "read a pixel"));
    }
}

void TestInspector::viewFollowsTheCursor() {
    HistoryRig rig;
    InspectorWindow* inspector = rig.inspector;
    QVERIFY(QTest::qWaitForWindowActive(inspector));
    inspector->resize(420, 380);
    inspector->SetZoom(16);
    QCoreApplication::processEvents();
    InspectorView* view = inspector->View;
    view->setFocus();
    view->SetCursorPixel({0, 0});
    QWidget* sight = inspector->Scroll->viewport();
    // Looks at the middle of the cursor's pixel, in the viewport's coordinates. It reads the
    // cursor anew at each call, so it follows the keys.
    auto inSight = [&] {
        return sight->rect().contains(
            view->mapTo(sight, view->SquareOf(*view->CursorPixel()).center().toPoint()));
    };
    // At 16x the picture is 1536 x 1152 device pixels, far more than the window shows. The walk
    // goes to column 90, row 70, column 30 and row 20, scrolling each way in turn, and sight is
    // checked after every key, so a lag of a single step is found.
    for (const auto& [key, times] : {std::pair{Qt::Key_Right, 90}, std::pair{Qt::Key_Down, 70},
                                     std::pair{Qt::Key_Left, 60}, std::pair{Qt::Key_Up, 50}})
        for (int n = 0; n < times; ++n) {
            QTest::keyClick(view, key);
            if (!inSight())
                QFAIL(qPrintable(QString("cursor at row %1, column %2 out of sight")
                                     .arg(view->CursorPixel()->Row)
                                     .arg(view->CursorPixel()->Col)));
        }
}

namespace {

/// A view of a frame all of one value, in gray, without its grid.
struct PlainView {
    InspectorView view;
    explicit PlainView(int value, int zoom) {
        FramePicture pixels;
        pixels.fill(static_cast<std::uint8_t>(value));
        // Without grid lines, and with a table that maps each value to its own gray, any other
        // colour in the shown picture comes from what is drawn over it: a cursor, a crosshair or a
        // written value.
        view.SetGrid(false);
        view.SetZoom(zoom);
        view.Show(pixels, MakeColourTable(PaletteKind::Gray, DisplayRange{0, 255}));
        view.show();
        view.activateWindow();
    }
};

/// How many device pixels of the rectangle are not of that colour.
int Unlike(const QImage& shown, const QRect& area, QRgb colour) {
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=. The result runs
    // from 0, all of that colour, to width times height, none of it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (shown.pixel(x, y) | 0xff000000u) != (colour | 0xff000000u);
    return count;
}

} // namespace

void TestInspector::cursorSeenOnAnyValue_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("zoom");
    // The factors fall on both sides of 3, where the test looks for the cursor in other places.
    // The value 128 is the first that calls for black against it.
    for (int zoom : {2, 4, 16})
        for (int value : {0, 255, 128}) {
            const QByteArray name =
                QByteArray::number(value) + " at " + QByteArray::number(zoom) + "x";
            QTest::newRow(name.constData()) << value << zoom;
        }
}

void TestInspector::cursorSeenOnAnyValue() {
    QFETCH(int, value);
    QFETCH(int, zoom);
    PlainView plain(value, zoom);
    QVERIFY(QTest::qWaitForWindowActive(&plain.view));
    plain.view.setFocus();
    plain.view.SetCursorPixel({10, 10});
    const QImage shown = ViewShown(&plain.view);
    const QRgb against = value > 127 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    const QRgb other = value > 127 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    const int x = 10 * zoom, y = 10 * zoom;
    // Against the pixel's own colour next to it or on its edge, the other
    // colour around that: each seen on one of them, whatever the value.
    const QRect near = zoom >= 3 ? QRect(x, y + zoom / 2, 2, 1) : QRect(x - 1, y, 1, 1);
    // At 4x the pixel starts at column 40: the cursor's near colour is looked for in columns 40
    // and 41 of its middle row, the other in column 39. At 2x there is no room inside the pixel,
    // so the two are looked for outside it, at columns 19 and 18.
    const QRect around = zoom >= 3 ? QRect(x - 1, y + zoom / 2, 1, 1) : QRect(x - 2, y, 1, 1);
    // At least one of the near pixels has to have the contrasting colour. The line may be thinner
    // than the two pixels looked at, so not both need to.
    QVERIFY2(Unlike(shown, near, against) < near.width() * near.height(),
             qPrintable(QString("%1").arg(shown.pixel(near.topLeft()), 8, 16)));
    QCOMPARE(shown.pixel(around.topLeft()) | 0xff000000u, other | 0xff000000u);
}

void TestInspector::valuesWrittenAtHighZoom_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("written");
    QTest::newRow("white at 32x") << 255 << 32 << true;
    QTest::newRow("black at 32x") << 0 << 32 << true;
    QTest::newRow("mid-gray at the first factor")
        << 100 << int(InspectorView::ValuesFromZoom) << true;
    QTest::newRow("white below it") << 255 << int(InspectorView::ValuesFromZoom) - 1 << false;
}

void TestInspector::valuesWrittenAtHighZoom() {
    QFETCH(int, value);
    QFETCH(int, zoom);
    QFETCH(bool, written);
    PlainView plain(value, zoom);
    QVERIFY(QTest::qWaitForWindowExposed(&plain.view));
    const QImage shown = ViewShown(&plain.view);
    const QRect square(5 * zoom, 5 * zoom, zoom, zoom);
    // Black on light values, white on dark ones: the text's own pixels in
    // the square, smoothed at their edges.
    int inked = 0;
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x) {
            const int gray = qGray(shown.pixel(x, y));
            // A difference of more than 100 counts as ink, which leaves out the faint smoothed
            // edges: below 155 on white, above 100 on black, above 200 on a value of 100. More
            // than ten such pixels are taken for a number; below the first factor there must be
            // none.
            inked += value > 127 ? gray < value - 100 : gray > value + 100;
        }
    QVERIFY2(written ? inked > 10 : inked == 0, qPrintable(QString::number(inked)));
}

void TestInspector::crosshairThroughTheCursor() {
    PlainView plain(128, 8);
    QVERIFY(QTest::qWaitForWindowActive(&plain.view));
    plain.view.SetCursorPixel({20, 30});
    const QRgb gray = qRgb(128, 128, 128);
    // At 8x the cursor's square starts at (240, 160). The strips cover its row from 0 to 159 and
    // its column from 0 to 119, so both end well short of it, and the cursor's own outline cannot
    // pass for the crosshair.
    const QRect row(0, 20 * 8, 20 * 8, 8), column(30 * 8, 0, 8, 15 * 8);
    QCOMPARE(Unlike(ViewShown(&plain.view), row, gray), 0);
    plain.view.SetCrosshair(true);
    const QImage shown = ViewShown(&plain.view);
    // Half of the strip's length is enough: 80 of 160 across and 60 of 120 down. That allows for a
    // thin line which has gaps or the gray of the picture in places.
    QVERIFY(Unlike(shown, row, gray) >= row.width() / 2);
    QVERIFY(Unlike(shown, column, gray) >= column.height() / 2);
    // Black and white both: seen on any colour.
    QVERIFY(Unlike(shown, row, qRgb(0, 0, 0)) > 0 && Unlike(shown, row, qRgb(255, 255, 255)) > 0);
}

void TestInspector::regionBetweenPixels_data() {
    QTest::addColumn<int>("fromRow");
    QTest::addColumn<int>("fromCol");
    QTest::addColumn<int>("toRow");
    QTest::addColumn<int>("toCol");
    QTest::addColumn<PixelRegion>("region");
    QTest::newRow("one pixel") << 5 << 6 << 5 << 6 << PixelRegion{5, 6, 1, 1};
    // Both ends count: rows 21 to 41 are 21 and columns 75 to 85 are 11. The next row drags the
    // same corners the other way and has to give the same region.
    QTest::newRow("down and right") << 21 << 75 << 41 << 85 << PixelRegion{21, 75, 21, 11};
    QTest::newRow("up and left") << 41 << 85 << 21 << 75 << PixelRegion{21, 75, 21, 11};
    QTest::newRow("corner to corner") << 71 << 0 << 0 << 95 << PixelRegion{0, 0, 72, 96};
}

void TestInspector::regionBetweenPixels() {
    QFETCH(int, fromRow);
    QFETCH(int, fromCol);
    QFETCH(int, toRow);
    QFETCH(int, toCol);
    QFETCH(PixelRegion, region);
    QCOMPARE(RegionBetween({fromRow, fromCol}, {toRow, toCol}), region);
}

void TestInspector::regionTakesTheRowsDragged() {
    // Sent rows 30 to 50, columns 10 to 20, dragged at 4x as a hand does:
    // at places of the window, whatever the picture does meanwhile.
    HistoryRig rig;
    InspectorWindow* inspector = rig.inspector;
    QVERIFY(QTest::qWaitForWindowActive(inspector));
    inspector->SetZoom(4);
    QCoreApplication::processEvents();
    InspectorView* view = inspector->View;
    auto windowPoint = [&](int sentRow, int sentCol) {
        // The three points are fixed as places of the window before the drag begins. Were they
        // worked out again at each move, a picture that shifted would take its points along and
        // the fault would not show.
        return view->mapTo(inspector, CentreOf(view, {SentRow(sentRow), SentColumn(sentCol)}));
    };
    const QPoint from = windowPoint(30, 10), middle = windowPoint(40, 15), to = windowPoint(50, 20);
    // Where the picture lies in the window before the drag. The figures gain a line once there is
    // a region; if that pushed the picture, the pointer would come to lie on other rows, so the
    // place is compared after each move and at the end.
    const QPoint placed = view->mapTo(inspector, QPoint(0, 0));
    QTest::mousePress(view, Qt::LeftButton, {}, view->mapFrom(inspector, from));
    QCoreApplication::processEvents();
    for (const QPoint& point : {middle, to}) {
        // A move carries no button of its own, but the left one is given as held, which is what
        // makes it a drag.
        QMouseEvent move(QEvent::MouseMove, view->mapFrom(inspector, point),
                         inspector->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QCoreApplication::processEvents();
        QCOMPARE(view->mapTo(inspector, QPoint(0, 0)), placed);
    }
    QTest::mouseRelease(view, Qt::LeftButton, {}, view->mapFrom(inspector, to));
    QCoreApplication::processEvents();
    QCOMPARE(view->mapTo(inspector, QPoint(0, 0)), placed);
    // Sent row 50, column 20 is FrameBuf's (21, 75), the region's top left corner, as the drag
    // runs up and left there. The text counts as sent, so the same region starts at column 10, row
    // 30.
    QCOMPARE(view->Region(), std::optional(PixelRegion{SentRow(50), SentColumn(20), 21, 11}));
    QVERIFY2(inspector->Figures->text().contains("Region of 11 x 21 from column 10, row 30:"),
             qPrintable(inspector->Figures->text()));
}

void TestInspector::profileAlongTheCursor_data() {
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("small");
    QTest::addColumn<QList<int>>("first"); ///< the first three values
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("size");
    // Pixel i holds i % 256; the cursor at FrameBuf's row 10, column 5.
    QTest::newRow("row, enlarged")
        << false << false << QList<int>{960 % 256, 961 % 256, 962 % 256} << 1055 % 256 << 96;
    QTest::newRow("row, small view's way round")
        << false << true << QList<int>{1055 % 256, 1054 % 256, 1053 % 256} << 960 % 256 << 96;
    // Column 5 starts with pixels 5, 101 and 197, each 96 on from the last, and ends with pixel 71
    // * 96 + 5 = 6821, which holds 165. The small view mirrors columns but not rows, so the next
    // row expects the same values.
    QTest::newRow("column") << true << false << QList<int>{5, 101, 197} << (71 * 96 + 5) % 256
                            << 72;
    QTest::newRow("column, small view's way round")
        << true << true << QList<int>{5, 101, 197} << (71 * 96 + 5) % 256 << 72;
}

void TestInspector::profileAlongTheCursor() {
    QFETCH(bool, down);
    QFETCH(bool, small);
    QFETCH(QList<int>, first);
    QFETCH(int, last);
    QFETCH(int, size);
    FramePicture pixels;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i % 256);
    // Row 10 begins at pixel 960, which holds 192, and ends at 1055, which holds 31. The small
    // view's way round gives it from the other end, as it is seen on screen.
    const std::vector<std::uint8_t> values =
        ProfileOf(pixels, {10, 5}, down, small ? Orientation::Small : Orientation::Enlarged);
    QCOMPARE(int(values.size()), size);
    for (int i = 0; i < first.size(); ++i)
        QCOMPARE(int(values[i]), first[i]);
    QCOMPARE(int(values.back()), last);

    // Drawn where the plot's figures put each value.
    InspectorProfile profile;
    // Three pixels a value, so neighbouring values are drawn in places that can be told apart.
    profile.resize(3 * size, 72);
    profile.Show(values, 0);
    // Drawn at one device pixel a pixel, whatever the screen's scale.
    QImage shown(profile.size(), QImage::Format_RGB32);
    profile.render(&shown);
    const QRgb line = profile.palette().color(QPalette::Text).rgb() | 0xff000000u;
    for (int i : {1, size / 2, size - 2}) {
        const int x = int(PlotX(i, size, profile.width()));
        const int y = int(PlotY(values[i], profile.height()) + 0.5);
        bool drawn = false;
        // The line is looked for one column and two rows around the expected point, which allows
        // for rounding and for the slope between values. The clamp keeps the search within the 72
        // rows of the image.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                drawn |= ShownAt(shown, x + dx, std::clamp(y + dy, 0, 71)) == line;
        QVERIFY2(drawn, qPrintable(QString("value %1 not at %2,%3").arg(values[i]).arg(x).arg(y)));
    }
}

void TestInspector::plotFigures_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("y");
    QTest::newRow("255 at the top") << 255.0 << 72 << 0.0;
    QTest::newRow("0 at the bottom") << 0.0 << 72 << 71.0;
    // The 72 rows give 71 steps from top to bottom, so half of 255 lies at 35.5. With a single row
    // there are no steps, and the value has to fall on row 0.
    QTest::newRow("the middle") << 127.5 << 72 << 35.5;
    QTest::newRow("one row") << 40.0 << 1 << 0.0;
}

void TestInspector::plotFigures() {
    QFETCH(double, value);
    QFETCH(int, rows);
    QFETCH(double, y);
    QCOMPARE(PlotY(value, rows), y);
    // Columns: the first and the last place's middles.
    QCOMPARE(PlotX(0, 96, 192), 1.0);
    // 96 places over 192 pixels are 2 wide each, so the middles run from 1 to 191 and not from
    // edge to edge.
    QCOMPARE(PlotX(95, 96, 192), 191.0);
}

void TestInspector::regionOverTheKeptFrames() {
    // Frame n holds n + i % 7 at pixel i: each frame's figures its own.
    FrameHistory history(5);
    // Frame n holds n * 10 to n * 10 + 6, so no two frames share a value, and the largest, 86 for
    // frame 8, fits a byte.
    auto keep = [&](int n) {
        FramePicture pixels;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(n * 10 + int(i % 7));
        history.Keep(pixels, n, 1797895267123 + n, std::nullopt, FramePixels);
    };
    const PixelRegion region{2, 3, 4, 5};
    // Works out all points from scratch over the frames kept now. The series is updated as frames
    // come, so comparing the two shows that adding and dropping points leads to the same result as
    // a full count.
    auto expected = [&] {
        std::deque<RegionPoint> points;
        for (std::size_t i = 0; i < history.Size(); ++i) {
            const PixelStats stats = StatsOf(history.At(i).Pixels, region);
            points.push_back({history.At(i).Number, stats.Min, stats.Max, stats.Mean});
        }
        return points;
    };
    RegionSeries series;
    series.Update(history, region);
    // A history without frames gives no points and must not fail.
    QVERIFY(series.Points().empty());
    for (int n = 1; n <= 3; ++n)
        keep(n);
    series.Update(history, region);
    QCOMPARE(series.Points(), expected());
    // More than the history keeps: the oldest go with their frames.
    for (int n = 4; n <= 8; ++n) {
        // Updated after each frame, so from the sixth on every update has one point to add at the
        // back and one to drop at the front.
        keep(n);
        series.Update(history, region);
    }
    QCOMPARE(series.Points().size(), std::size_t(5));
    // Eight frames went into a history of five, so numbers 4 to 8 remain. Numbers go on counting
    // and are not the index.
    QCOMPARE(series.Points().front().Number, std::uint64_t(4));
    QCOMPARE(series.Points(), expected());
    // Another region: all worked out again.
    series.Update(history, PixelRegion{0, 0, 1, 1});
    // The new region is pixel 0 alone, which holds n * 10: 40 for frame 4 and 80 for frame 8. Any
    // point left over from the old region would show another value.
    QCOMPARE(series.Points().front().Min, std::uint8_t(40));
    QCOMPARE(series.Points().back().Max, std::uint8_t(80));

    // In the window: the region dragged, plotted over the twelve kept.
    HistoryRig rig;
    InspectorView* view = rig.inspector->View;
    QVERIFY(QTest::qWaitForWindowExposed(rig.inspector));
    QTest::mousePress(view, Qt::LeftButton, {}, CentreOf(view, {0, 0}));
    QTest::mouseRelease(view, Qt::LeftButton, {}, CentreOf(view, {0, 1}));
    // Pixels 0 and 1 of frame n hold n and n + 1.
    QCOMPARE(rig.inspector->RegionPlot->accessibleDescription(),
             QString("Mean from %1 to %2 over 12 kept frames")
                 .arg(QLocale::system().toString(1.5, 'f', 1),
                      QLocale::system().toString(12.5, 'f', 1)));
}

void TestInspector::fitBesideTheMainWindow_data() {
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QRect>("room");
    QTest::addColumn<QRect>("placed"); ///< empty: where PlaceBeside puts it, at its size
    const QRect laptop(0, 0, 1280, 800), scaled(0, 0, 960, 540);
    // The gap to the main window is 8: the inspector starts at 400 + 8 = 408 and ends at 1048,
    // inside the 1280, so it keeps its full size.
    QTest::newRow("whole on the right")
        << QRect(0, 0, 400, 300) << laptop << QRect(408, 0, 640, 560);
    // From 908 to the screen's edge are 372, less than the 640 wanted but more than the least of
    // 300, so the width is cut and not the place.
    QTest::newRow("narrower on the right, not over the pictures")
        << QRect(0, 0, 900, 700) << laptop << QRect(908, 0, 372, 560);
    QTest::newRow("narrower on the left")
        << QRect(380, 40, 900, 700) << laptop << QRect(0, 40, 372, 560);
    // Beside the main window 308 + 640 = 948 still fits the 960, but the height of 560 is cut to
    // the screen's 540.
    QTest::newRow("no taller than a screen scaled by 2")
        << QRect(0, 0, 300, 250) << scaled << QRect(308, 0, 640, 540);
    // 72 are left on the right and 32 below, both under the least of 300. The window then keeps
    // its size and has to lie where PlaceBeside puts it, even if over the main window.
    QTest::newRow("no side holds the least") << QRect(0, 0, 1200, 760) << laptop << QRect();
}

void TestInspector::fitBesideTheMainWindow() {
    QFETCH(QRect, main);
    QFETCH(QRect, room);
    QFETCH(QRect, placed);
    const QSize frame(640, 560), least(300, 300);
    const QRect fit = FitBeside(main, frame, least, room);
    if (placed.isEmpty())
        QCOMPARE(fit, QRect(PlaceBeside(main, frame, room), frame));
    else
        QCOMPARE(fit, placed);
    QVERIFY(room.contains(fit));
}

void TestInspector::ownPlaceForEach_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QList<QPoint>>("taken");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("free") << QPoint(100, 100) << QList<QPoint>{} << QPoint(100, 100);
    QTest::newRow("one there") << QPoint(100, 100) << QList<QPoint>{{100, 100}} << QPoint(124, 124);
    QTest::newRow("two in steps") << QPoint(100, 100) << QList<QPoint>{{100, 100}, {124, 124}}
                                  << QPoint(148, 148);
    // A window 2 and 1 pixels away would still cover the new one almost wholly, so the place
    // counts as taken although it is not the same point.
    QTest::newRow("one a border away")
        << QPoint(100, 100) << QList<QPoint>{{102, 101}} << QPoint(124, 124);
    // At (640, 240) a window of 640 x 560 already touches the screen's right and bottom edge, at
    // 1280 and 800. A step of 24 down and right would leave the screen, so it goes the other way.
    QTest::newRow("in the screen's corner: up and left")
        << QPoint(640, 240) << QList<QPoint>{{640, 240}} << QPoint(616, 216);
}

void TestInspector::ownPlaceForEach() {
    QFETCH(QPoint, at);
    QFETCH(QList<QPoint>, taken);
    QFETCH(QPoint, place);
    QCOMPARE(OwnPlace(at, QSize(640, 560), QRect(0, 0, 1280, 800), taken), place);
}

void TestInspector::secondInspectorNamedAndPlacedApart() {
    Rig rig;
    rig.Send(TestPixels(7), 100);
    InspectorWindow* first = rig.Open();
    InspectorWindow* second = rig.Open();
    QVERIFY(first && second);
    QCOMPARE(first->windowTitle(), QString("Inspector"));
    QCOMPARE(second->windowTitle(), QString("Inspector 2"));
    const QPoint apart = second->pos() - first->pos();
    // Where a step is left on the screen (a scaled one may be too small for it).
    const QRect screen = rig.form.screen()->availableGeometry();
    const QSize frame = second->frameGeometry().size();
    // A step can be expected if at least one direction has room for it. Half a step is enough
    // below, since a window manager may shift windows a little.
    if (frame.width() + OwnPlaceStep <= screen.width() ||
        frame.height() + OwnPlaceStep <= screen.height())
        QVERIFY2(std::max(std::abs(apart.x()), std::abs(apart.y())) >= OwnPlaceStep / 2,
                 qPrintable(QString("%1,%2").arg(apart.x()).arg(apart.y())));
    // A name given back is given again.
    InspectorWindow* third = rig.Open();
    QVERIFY(third);
    QCOMPARE(third->windowTitle(), QString("Inspector 3"));
    second->close();
    // The name is free only once the closed window is gone, which happens through the event loop;
    // opening the next one before that could give it another number.
    QTRY_COMPARE(rig.form.findChildren<InspectorWindow*>().size(), qsizetype(2));
    InspectorWindow* again = rig.Open();
    QVERIFY(again);
    // The lowest free number is given, not one more than the highest: Inspector 3 is still open.
    QCOMPARE(again->windowTitle(), QString("Inspector 2"));
    // None taller than the screen: the readout in sight.
    const QRect room = rig.form.screen()->availableGeometry();
    for (InspectorWindow* inspector : rig.form.findChildren<InspectorWindow*>())
        if (inspector->minimumSizeHint().height() <= room.height())
            QVERIFY2(inspector->frameGeometry().height() <= room.height(),
                     qPrintable(QString::number(inspector->frameGeometry().height())));
}

void TestInspector::accessKeysOnceEachAndTabAsLaidOut() {
    HistoryRig rig;
    InspectorWindow* inspector = rig.inspector;
    QVERIFY(QTest::qWaitForWindowActive(inspector));
    // Gathers each text that can carry an access key: two buttons, the menus and the labels with a
    // buddy. One that is added without a key, or with a key in use, fails here.
    QStringList texts{inspector->PauseButton->text(), inspector->LockButton->text()};
    for (QAction* menu : inspector->Menus->actions())
        texts << menu->text();
    for (QLabel* label : inspector->findChildren<QLabel*>())
        if (label->buddy()) texts << label->text();
    QMap<QChar, QString> keys;
    for (const QString& text : texts) {
        const qsizetype at = text.indexOf('&');
        QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(text + " has no access key"));
        // Compared in lower case, because Alt with a letter is the same key however the letter is
        // written in the text.
        const QChar key = text.at(at + 1).toLower();
        QVERIFY2(!keys.contains(key), qPrintable(text + " and " + keys[key] + " share Alt+" + key));
        keys[key] = text;
    }
    // The keys reach their places.
    QTest::keyClick(inspector, Qt::Key_I, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), inspector->High);
    // A button's key clicks it as a press and release do, a moment later.
    QTest::keyClick(inspector, Qt::Key_O, Qt::AltModifier);
    QTRY_COMPARE(inspector->Contrast(), ContrastMode::Fixed);
    // Tab goes as the window reads, top to bottom and left to right.
    inspector->Low->setFocus();
    const QWidget* order[] = {inspector->High,        inspector->LockButton, inspector->View,
                              inspector->PauseButton, inspector->Slider,     inspector->Low};
    // The walk starts from Low and ends there after six keys, so the Tab order is shown to be
    // closed. Each key goes to the widget that has the focus at that moment.
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestInspector::rangeBoxesSayTheRangeDrawn() {
    HistoryRig rig; // the newest frame holds 12 to 212
    InspectorWindow* inspector = rig.inspector;
    QVERIFY(QTest::qWaitForWindowActive(inspector));
    // Low and High read together, so that a change of one which drags the other along is seen.
    auto boxes = [&] { return std::pair(inspector->Low->value(), inspector->High->value()); };
    inspector->SetContrast(ContrastMode::Stretch);
    QCOMPARE(boxes(), std::pair(12, 212));
    inspector->SetContrast(ContrastMode::AsSent);
    QCOMPARE(boxes(), std::pair(0, 255));
    inspector->SetFixedRange({10, 150});
    QCOMPARE(boxes(), std::pair(10, 150));
    // A Low above the High is refused, and says so; the range drawn stays.
    inspector->High->setValue(5);
    // High 5 lies below Low 10. Both boxes go back to the range drawn, and the refused figures
    // stay readable in the note alone.
    QCOMPARE(boxes(), std::pair(10, 150));
    QCOMPARE(inspector->ShownRange(), (DisplayRange{10, 150}));
    QCOMPARE(inspector->RangeNote->text(),
             QString("Low 10 is above High 5: give a Low at most the High"));
    QCOMPARE(inspector->RangeNote->accessibleName(), inspector->RangeNote->text());
    // An accepted value clears the note. High is still 150, not the 5 refused before.
    inspector->Low->setValue(20);
    QCOMPARE(inspector->ShownRange(), (DisplayRange{20, 150}));
    QCOMPARE(inspector->RangeNote->text(), QString());
    // Typed while stretched: from the range shown.
    inspector->SetContrast(ContrastMode::Stretch);
    inspector->Low->setValue(30);
    QCOMPARE(inspector->Contrast(), ContrastMode::Fixed);
    // High comes from the stretched range of frame 12, whose greatest value is 212, and not from
    // the 150 fixed earlier.
    QCOMPARE(inspector->ShownRange(), (DisplayRange{30, 212}));
}

void TestInspector::pictureNotRenamedByFrames() {
    // A reader reads a renamed object again: frames coming rename nothing;
    // the cursor's value is the picture's description.
    Rig rig;
    rig.Send(TestPixels(20), 100);
    InspectorWindow* inspector = rig.Open();
    QVERIFY(inspector);
    // A stretched range can change with each frame, so a name that carried the range would change
    // with it.
    inspector->SetContrast(ContrastMode::Stretch);
    // FrameBuf's (71, 95) holds the first byte sent, so the description can be checked against
    // pixels[0] of each frame.
    inspector->View->SetCursorPixel({71, 95});
    const QString name = inspector->View->accessibleName();
    QVERIFY2(name.startsWith("Inspected picture: live at "), qPrintable(name));
    for (int n = 1; n <= 3; ++n) {
        const Bytes pixels = TestPixels(20 + n);
        rig.Send(pixels, 100 + 0.6 * n);
        QCOMPARE(inspector->View->accessibleName(), name);
        QCOMPARE(inspector->View->accessibleDescription(),
                 QString("Cursor at column 0, row 0: %1").arg(pixels[0]));
    }
}

// Gives the program a main with a QApplication and runs the slots of the class. The class with
// Q_OBJECT is defined in this source file, so its moc output has to be included below.
QTEST_MAIN(TestInspector)
#include "tst_inspector.moc"
