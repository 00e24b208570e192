#pragma once
// What the simulator's command line asks for, and how it is read.

#include "core/recording/RecordingIndex.h"
#include "tools/sim/FramePattern.h"
#include "tools/sim/LineFaults.h"

#include <cstdint>
#include <string>
#include <vector>

struct SimOptions {
    std::string Port;         ///< where to write; empty: a new pseudo-terminal
    int Baud = 115200;        ///< bytes are paced at Baud / 10 a second; 0: as fast as possible
    double Fps = 0;           ///< when above 0, whole frames at this rate instead of Baud's pacing
    std::uint64_t Frames = 0; ///< frames to send; 0: until stopped
    SimPattern Pattern = SimPattern::Moving;
    std::uint64_t Seed = 1; ///< seeds the fault choices: one seed, one stream
    FaultRates Faults;
    std::string Replay; ///< the recording to play instead of drawn frames; empty: none
    /// The bytes of Replay, read while the options were; empty without Replay.
    std::vector<std::uint8_t> Recording;
    /// The reads of Replay's index, when it has one and no --baud or --fps
    /// was given: the recording is then sent with its own times.
    std::vector<TimedRead> Times;
    bool Loop = false; ///< play the recording again and again, until stopped
    bool Help = false; ///< --help was given; nothing else was checked
};

/// Reads the command-line arguments (without the program name), and the
/// recording that --replay names, so that a recording that cannot be played
/// is refused with the arguments rather than once the line is open. Throws
/// std::invalid_argument whose what() says what is wrong in words a user
/// can act on (without the program name or a pointer to --help).
SimOptions ParseSimOptions(const std::vector<std::string>& args);

/// The options of pace, picture, replay and faults as --help explains
/// them; the demo, which takes them too, shows the same text.
extern const char* const SimOptionsText;

/// What --help prints: the usage with where the frames go, the options and
/// the exit status.
extern const std::string SimHelpText;
