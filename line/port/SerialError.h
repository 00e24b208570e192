#pragma once

#include "core/text/OpenFailure.h"

#include <stdexcept>
#include <string>
#include <utility>

/// Why a port could not be opened; what() is a sentence for the user that
/// names the port and says what to do, Kind() what stood in the way.
class SerialError : public std::runtime_error {
  public:
    explicit SerialError(const std::string& sentence, OpenFailureKind kind = OpenFailureKind::Other,
                         std::string holder = {})
        : runtime_error(sentence), kind_(kind), holder_(std::move(holder)) {}

    OpenFailureKind Kind() const { return kind_; }
    /// For a busy port, the program that holds it, as "minicom (pid 4725)";
    /// empty when it cannot be seen.
    const std::string& Holder() const { return holder_; }

  private:
    OpenFailureKind kind_;
    std::string holder_;
};
