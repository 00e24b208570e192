#pragma once
// The clock a fuzz input asks for, and the check of the period texts it
// leads to.

#include "core/system/TimeOfDay.h"
#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

/// Starts a fixed time apart from some time before midnight on, across it;
/// the clock byte is described in FuzzInput.h.
class FuzzClock {
  public:
    explicit FuzzClock(std::uint8_t clock)
        : now_(SecondsPerDay - 0.75 * ((clock >> 4) + 1)), step_((clock & 0x0F) / 16.0) {}

    double Read() {
        previous_ = current_;
        current_ = now_;
        now_ = std::fmod(now_ + step_, SecondsPerDay);
        return current_;
    }

    /// The period the latest text must show: from the start before to the latest one.
    double Period() const {
        const double period = current_ - previous_;
        return period < 0 ? period + SecondsPerDay : period;
    }

  private:
    double now_;
    double step_;
    double previous_ = 0; ///< the window starts with a last start time of 0
    double current_ = 0;
};

inline void CheckPeriodText(const std::string& text, double period) {
    Check(!text.empty() && text.size() < 16, "a period text is empty or too long");
    Check(text.find_first_not_of("0123456789.") == std::string::npos,
          "a period text is not a plain positive decimal");
    // Seven significant digits of the float nearest to the period.
    const double shown = std::strtod(text.c_str(), nullptr);
    const double wanted = static_cast<float>(period);
    Check(std::fabs(shown - wanted) <= 5e-7 * wanted + 1e-12, "a period text shows the wrong time");
}
