#pragma once

#include <stdexcept>

/// Why a port could not be opened; what() is a sentence for the user that
/// names the port and says what to do.
class SerialError : public std::runtime_error {
  public:
    using runtime_error::runtime_error;
};
