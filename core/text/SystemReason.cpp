#include "core/text/SystemReason.h"

#include <cerrno>
#include <system_error>

std::string SystemReason(int err) {
    // Not a matter of permission: no user may write there, and the advice
    // for permissions would send the user to the wrong fix.
    if (err == EROFS)
        return "the disk there is mounted read-only; choose a folder on a disk you can write to";
    return std::system_category().message(err);
}
