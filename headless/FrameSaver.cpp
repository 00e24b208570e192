/*
 * Turns a run of pictures into numbered PNG files in one folder. The constructor throws unless the
 * folder can be used; Save then asks Wants, takes the name from PathOf and leaves the writing to
 * WriteNewPictureFile. saved_ gives the next number and lastSaved_ the time Wants measures from;
 * both move only once a picture is written.
 */
#include "headless/FrameSaver.h"

#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"
#include "headless/NewPictureFile.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

std::runtime_error Refused(const QString& folder, const QString& why) {
    return std::runtime_error("cannot save the frames into " +
                              PrintableText(QFile::encodeName(folder).toStdString()) + ": " +
                              why.toStdString());
}

} // namespace

FrameSaver::FrameSaver(const QString& folder, std::optional<double> every)
    : folder_(folder), every_(every) {
    const std::string path = QFile::encodeName(folder).toStdString();
    std::error_code error;
    if (std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error))
        throw Refused(folder, "it is a file, not a folder");
    // An existing folder is no error here, so whether it can be written to is asked separately
    // below.
    std::filesystem::create_directories(path, error);
    // A folder above it that cannot be written to gets the advice the folder itself gets.
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        throw Refused(folder, "no permission to write there; choose a folder of your own");
    if (error) throw Refused(folder, QString::fromStdString(SystemReason(error.value())));
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        if (errno == EROFS) throw Refused(folder, QString::fromStdString(SystemReason(EROFS)));
        throw Refused(folder, "no permission to write there; choose a folder of your own");
    }
    // exists() follows links and is false for a dangling one, which would still take the name.
    if (QFileInfo(PathOf(1)).exists() || QFileInfo(PathOf(1)).isSymLink())
        throw Refused(folder, "it already holds frames (frame-000001.png); choose an empty or a "
                              "new folder, so that none is overwritten");
}

QString FrameSaver::PathOf(std::uint64_t n) const {
    // Six digits is a minimum width: frame 1000000 gets seven.
    return QDir(folder_).filePath(QString("frame-%1.png").arg(n, 6, 10, QChar('0')));
}

bool FrameSaver::Wants(double frameTime) const {
    // A millisecond of slack: a camera's pace of exactly the time asked for
    // must not lose every other frame to rounding.
    constexpr double Slack = 0.0005;
    // The first frame has no predecessor to wait for. With every_ 0.1 and the last save at 1.0, a
    // frame at 1.0996 is saved and one at 1.099 is not.
    return !every_ || saved_ == 0 || frameTime + Slack >= lastSaved_ + *every_;
}

std::string FrameSaver::Save(const QImage& picture, double frameTime) {
    if (!saving_ || !Wants(frameTime)) return {};
    const QString path = PathOf(saved_ + 1);
    QString why;
    try {
        if (WriteNewPictureFile(picture, path, "png")) {
            ++saved_;
            lastSaved_ = frameTime;
            return {};
        }
        why = path + " is there already, and is kept";
    } catch (const PictureError& e) {
        why = QString::fromStdString(e.what());
    }
    // Nothing sets this again, so the caller gets one message, not one for each later frame.
    saving_ = false;
    return ("saving the frames stopped after " + QString::number(saved_) + ": " + why +
            "; the pictures go on")
        .toStdString();
}
