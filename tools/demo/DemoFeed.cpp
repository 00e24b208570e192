#include "tools/demo/DemoFeed.h"

#include "core/text/TellUser.h"
#include "tools/sim/Simulator.h"

#include <exception>

DemoFeed::DemoFeed(const SimOptions& options)
    : thread_([this, options] {
          try {
              StreamFrames(pty_.Master(), options, stop_);
          } catch (const std::exception& e) {
              // The viewer keeps its last picture; say why no more come.
              TellUser(std::string("the simulated camera stopped: ") + e.what());
          }
      }) {}

DemoFeed::~DemoFeed() {
    stop_ = true;
    thread_.join();
}
