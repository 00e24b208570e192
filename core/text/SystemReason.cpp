#include "core/text/SystemReason.h"

#include <system_error>

std::string SystemReason(int err) {
    return std::system_category().message(err);
}
