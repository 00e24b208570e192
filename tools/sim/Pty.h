#pragma once
// A pseudo-terminal pair standing in for a serial line: we hold the master
// end (the "device" side) and hand the slave's path to whoever plays the
// viewer. Used by the simulator, the demo, the tests and the benchmarks.

#include <cstdint>
#include <span>
#include <string>

class Pty {
  public:
    /// Opens a new pair; the slave starts in raw mode, so nothing written to
    /// the master is echoed or changed before the slave is opened. Throws
    /// std::system_error when no pair can be had.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    /// Writes all of the bytes, waiting while the line is full. Returns false
    /// when the slave side has gone away (the write failed).
    bool Write(std::span<const std::uint8_t> bytes);

    /// Closes the master end: the slave sees the other side of the line go away.
    void CloseMaster();

  private:
    int master_ = -1;
    std::string slavePath_;
};
