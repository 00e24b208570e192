#pragma once
// The window's ways to keep the picture on screen: Save Picture (Ctrl+S)
// into the Pictures folder, Save Picture As... (Ctrl+Shift+S) and Copy
// Picture (Ctrl+C), as shortcuts of the window and, with access keys, in its
// context menu. They wait for the first frame: the test cards are no picture.

#include <QAction>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

/// Where Save Picture As writes, and which of the two pictures.
struct SaveAsChoice {
    QString Path;
    bool Enlarged = false; ///< the large view's 384 x 288 rather than the small 96 x 72
};

/// Asks with a file dialog over the window given, opening in the folder
/// given and offering the name given, if any; nullopt when the user
/// cancels. The name filter chosen says which picture: the small one or the
/// enlarged one, each in any format Qt writes, PNG by default.
std::optional<SaveAsChoice> AskWhereToSave(QWidget* parent, const QString& folder,
                                           const QString& name = {});

class PictureActions : public QObject {
    Q_OBJECT
  public:
    /// Adds the actions to window, disabled. shownPicture gives what a view
    /// shows as 8-bit gray: the small picture, or the enlarged one.
    PictureActions(QWidget* window, std::function<QImage(bool enlarged)> shownPicture);

    /// A frame is on screen: the actions have a picture to keep, named
    /// after the time it was drawn.
    void FrameDrawn();

    QAction* Save;
    QAction* SaveAs;
    QAction* Copy;

    /// What Save Picture As asks; AskWhereToSave in the Pictures folder,
    /// offering the name Save would give, unless replaced (tests answer
    /// without a dialog).
    std::function<std::optional<SaveAsChoice>()> AskSaveAs;

  signals:
    /// Saving failed; the message says why, for the user. Nothing else changed.
    void Warned(const QString& message);

  private:
    void OnSave();
    void OnSaveAs();
    void OnCopy();
    /// When the picture on screen was drawn, in local time.
    QDateTime DrawnAt() const;

    QWidget* window_;
    std::function<QImage(bool)> shownPicture_;
    /// When the picture on screen was drawn, in milliseconds since the epoch:
    /// cheap to take at every frame, turned into local time only when saved.
    qint64 drawnAt_ = 0;
};
