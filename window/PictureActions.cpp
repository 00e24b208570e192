/*
 * Saves or copies the picture on screen through three actions that share one source, the
 * shownPicture function given. They start disabled, and the first FrameDrawn enables them; each
 * later one only renews the time that file names are made from. Save and Save As report success
 * with a note in the window and a PictureError through Warned.
 */
#include "window/PictureActions.h"

#include "window/DoneNote.h"
#include "window/PictureFile.h"
#include "window/PrintablePath.h"

#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageWriter>

namespace {

QString WritablePatterns() {
    QStringList patterns{"*.png"}; // first, so the dialog's default suffix leads
    // PNG leads the list already, so it is left out here.
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        if (format != "png") patterns << "*." + QString::fromLatin1(format);
    return patterns.join(' ');
}

} // namespace

std::optional<SaveAsChoice> AskWhereToSave(QWidget* parent, const QString& folder,
                                           const QString& name) {
    const QString patterns = WritablePatterns();
    const QString small = "Picture as shown, 96 x 72 (" + patterns + ")";
    const QString large = "Enlarged picture, 384 x 288 (" + patterns + ")";
    QFileDialog dialog(parent, "Save Picture As", folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // These two strings are also the answer: the filter selected at the end is compared with the
    // second to tell which picture is wanted, so both must be passed on unchanged.
    dialog.setNameFilters({small, large});
    dialog.setDefaultSuffix("png");
    if (!name.isEmpty()) dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return SaveAsChoice{dialog.selectedFiles().first(), dialog.selectedNameFilter() == large};
}

PictureActions::PictureActions(QWidget* window, std::function<QImage(bool enlarged)> shownPicture)
    : QObject(window), Save(new QAction("&Save Picture", this)),
      SaveAs(new QAction("Save Picture &As...", this)), Copy(new QAction("&Copy Picture", this)),
      AskSaveAs([this] {
          // Runs when Save As is chosen, not here, so window_, which is set after this member, is
          // ready by then, and the name offered carries the time of the picture then on screen.
          return AskWhereToSave(window_, PicturesFolder(), PictureName(DrawnAt()) + ".png");
      }),
      window_(window), shownPicture_(std::move(shownPicture)) {
    Save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    Copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    for (QAction* action : {Save, SaveAs, Copy}) {
        action->setEnabled(false);
        // Added to the window itself, so the shortcuts work without the context menu being opened.
        window->addAction(action);
    }
    connect(Save, &QAction::triggered, this, &PictureActions::OnSave);
    connect(SaveAs, &QAction::triggered, this, &PictureActions::OnSaveAs);
    connect(Copy, &QAction::triggered, this, &PictureActions::OnCopy);
}

void PictureActions::FrameDrawn() {
    // The picture's own time, not the time it is saved: a picture kept on
    // screen while the line is away is not a picture of later.
    drawnAt_ = QDateTime::currentMSecsSinceEpoch();
    // The three are enabled together, so Save answers for all, and frames after the first stop
    // here.
    if (Save->isEnabled()) return;
    for (QAction* action : {Save, SaveAs, Copy})
        action->setEnabled(true);
}

QDateTime PictureActions::DrawnAt() const {
    // The conversion to local time is left to the moment a name is needed.
    return QDateTime::fromMSecsSinceEpoch(drawnAt_);
}

void PictureActions::OnSave() {
    try {
        const QString path = SavePictureInFolder(shownPicture_(false), PicturesFolder(), DrawnAt());
        ShowDone(window_, "Saved the picture as " + PrintablePath(path));
    } catch (const PictureError& e) {
        emit Warned(QString::fromStdString(e.what()));
    }
}

void PictureActions::OnSaveAs() {
    // The picture is fetched after the answer, since the answer says which of the two it is; a
    // cancel fetches none.
    const std::optional<SaveAsChoice> choice = AskSaveAs();
    if (!choice) return;
    try {
        ::SavePictureAs(shownPicture_(choice->Enlarged), choice->Path);
        ShowDone(window_, "Saved the picture as " + PrintablePath(choice->Path));
    } catch (const PictureError& e) {
        emit Warned(QString::fromStdString(e.what()));
    }
}

void PictureActions::OnCopy() {
    // The clipboard gets the small picture, the same one that Save writes.
    QGuiApplication::clipboard()->setImage(shownPicture_(false));
    ShowDone(window_, "Copied the picture");
}
