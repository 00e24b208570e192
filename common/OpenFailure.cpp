/*
 * Turns the errno of a failed open into a sentence for the user, with a remedy where one is
 * likely.
 */
#include "common/OpenFailure.h"

#include <cerrno>
#include <system_error>

std::string OpenFailure(const std::string& path, int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return "cannot open " + path + ": no such device; is the camera plugged in?";
    case EACCES:
    case EPERM:
        return "permission denied on " + path +
               ": add your user to the dialout group and log in again";
    case EBUSY:
    case EWOULDBLOCK:
        return path + " is in use by another program";
    case EISDIR:
        return path + " is not a serial port";
    default:
        // Other errors get the system's own wording, so no number goes unexplained.
        return "cannot open " + path + ": " + std::system_category().message(err);
    }
}
