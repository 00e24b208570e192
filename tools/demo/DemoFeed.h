#pragma once
// A simulated camera on a pseudo-terminal of its own, streaming on a thread
// for as long as the feed lives: what the demo shows instead of a device.

#include "tools/sim/Pty.h"
#include "tools/sim/SimOptions.h"

#include <atomic>
#include <string>
#include <thread>

class DemoFeed {
  public:
    /// Starts streaming frames as options say (options.Port is not used).
    explicit DemoFeed(const SimOptions& options);
    /// Stops the stream and waits for its thread.
    ~DemoFeed();
    DemoFeed(const DemoFeed&) = delete;
    DemoFeed& operator=(const DemoFeed&) = delete;

    /// The line to open in the viewer.
    const std::string& PortPath() const { return pty_.SlavePath(); }

  private:
    Pty pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
