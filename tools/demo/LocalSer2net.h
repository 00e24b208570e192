#pragma once
// ser2net serving the demo's line on this machine's loopback, as a board
// beside a camera serves its port: the network way shown without a second
// machine.

#include <string>
#include <sys/types.h>

class LocalSer2net {
  public:
    /// Starts ser2net serving devicePath at 115200 baud, Telnet with the
    /// COM-PORT option, on a free port of 127.0.0.1, and waits until it
    /// listens. Throws std::runtime_error with a sentence when ser2net is
    /// not installed or does not start.
    explicit LocalSer2net(const std::string& devicePath);
    /// Stops ser2net and removes the folder it was given.
    ~LocalSer2net();
    LocalSer2net(const LocalSer2net&) = delete;
    LocalSer2net& operator=(const LocalSer2net&) = delete;

    /// The port to give the viewer: rfc2217://127.0.0.1:PORT.
    const std::string& Address() const { return address_; }

  private:
    /// Runs ser2net on the configuration for port; whether it listens.
    bool Run(int port);
    void Stop();

    std::string folder_;
    std::string config_;
    std::string devicePath_;
    pid_t pid_ = -1;
    std::string address_;
};
