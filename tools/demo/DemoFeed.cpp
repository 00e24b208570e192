#include "tools/demo/DemoFeed.h"

#include "tools/sim/Simulator.h"

#include <exception>
#include <iostream>

DemoFeed::DemoFeed(const SimOptions& options)
    : thread_([this, options] {
          try {
              StreamFrames(pty_.Master(), options, stop_);
          } catch (const std::exception& e) {
              // The viewer keeps its last picture; say why no more come.
              std::cerr << "serialcam-demo: the simulated camera stopped: " << e.what()
                        << std::endl;
          }
      }) {}

DemoFeed::~DemoFeed() {
    stop_ = true;
    thread_.join();
}
