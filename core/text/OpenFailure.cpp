/*
 * Turns the errno of a failed open into a sentence for the user and, separately, into a kind for a
 * program to act on. The two switches group the errno values alike, so a value moved in one has to
 * move in the other, or sentence and kind disagree.
 */
#include "core/text/OpenFailure.h"

#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"

#include <cerrno>

std::string OpenFailure(const std::string& named, int err, PortUse use) {
    // Escaped once up front, because every branch below puts the name into its sentence.
    const std::string path = PrintableText(named);
    const bool camera = use == PortUse::ReadCamera;
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return "cannot open " + path +
               (camera ? ": no such device; is the camera plugged in?"
                       : ": no such file or device; check the path (serialcam --list shows the "
                         "serial ports)");
    case EACCES:
    case EPERM:
        return "permission denied on " + path + ": " + (camera ? "" : "for a serial port, ") +
               "add your user to the dialout group and log in again";
    case EBUSY:
    case EWOULDBLOCK:
        return path + " is in use by another program";
    case EISDIR:
        return path + (camera ? " is not a serial port" : " is a folder; give a port or a file");
    default:
        return "cannot open " + path + ": " + SystemReason(err);
    }
}

OpenFailureKind OpenFailureKindOf(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return OpenFailureKind::Missing;
    case EACCES:
    case EPERM:
        return OpenFailureKind::Permission;
    case EBUSY:
    case EWOULDBLOCK:
        return OpenFailureKind::Busy;
    case EISDIR:
        // SettingsRefused is never returned here, as no errno value maps to it.
        return OpenFailureKind::NotATerminal;
    default:
        return OpenFailureKind::Other;
    }
}
