/*
 * Turns the command line into SimOptions and holds the help text that describes it. Arguments are
 * read one by one, each value is converted and range-checked by a small helper, and combinations
 * are judged once all are known. Only then is a recording loaded, with its times when no pace was
 * asked for. Whatever is wrong with the arguments is thrown as std::invalid_argument, worded for
 * the user.
 */
#include "tools/sim/SimOptions.h"

#include "tools/sim/Recording.h"

#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>

namespace {

// These limits are also written out in the messages in Set and in the help text, which have to
// change with them.
constexpr int MaxBaud = 4000000;
constexpr double MinFps = 0.001;
constexpr double MaxFps = 1000;

// The parser refuses a name that is not here before Set sees it. A new option needs both an entry
// here and a branch in Set, which ignores names it does not know. --help and -h are absent because
// they are handled before this set is consulted.
const std::set<std::string> OptionNames{
    "--port",     "--baud",  "--fps",   "--frames", "--pattern", "--seed",   "--drop-start",
    "--drop-end", "--noise", "--short", "--long",   "--flip",    "--replay", "--loop",
};

// True only when the whole text is one number that fits the type. from_chars skips no spaces and
// takes no plus sign, and the check of stop refuses leftovers, so "12x" and " 12" both fail. For
// an unsigned type "-1" fails as well instead of wrapping round. For a double it does accept "inf"
// and "nan", so callers have to check the range.
template <class Number> bool ReadNumber(const std::string& text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc{} && stop == end;
}

// Returns the exception instead of throwing it, so that the throw stands at the caller and plainly
// ends its path.
std::invalid_argument Wants(const std::string& name, const std::string& what,
                            const std::string& value) {
    return std::invalid_argument(name + " wants " + what + ", not '" + value + "'");
}

std::uint64_t WholeNumber(const std::string& name, const std::string& value,
                          const std::string& what) {
    std::uint64_t number = 0;
    if (!ReadNumber(value, number)) throw Wants(name, what, value);
    return number;
}

double Rate(const std::string& name, const std::string& value) {
    double rate = 0;
    // Written so that NaN fails too.
    if (!ReadNumber(value, rate) || !(rate >= 0 && rate <= 1))
        throw Wants(name, "a rate from 0 to 1 (such as 0.05)", value);
    return rate;
}

SimPattern PatternNamed(const std::string& value) {
    if (value == "moving") return SimPattern::Moving;
    if (value == "counter") return SimPattern::Counter;
    if (value == "noise") return SimPattern::Noise;
    throw Wants("--pattern", "moving, counter or noise", value);
}

// Stores one value under its option, converting it on the way. Clashes with other options are left
// to ParseSimOptions, which knows what else was given.
void Set(SimOptions& options, const std::string& name, const std::string& value) {
    FaultRates& faults = options.Faults;
    if (name == "--port") {
        options.Port = value;
    } else if (name == "--baud") {
        const std::uint64_t baud = WholeNumber(name, value, "a whole number from 0 to 4000000");
        // 4000001 reads as a number and is stopped here. The bound also makes the cast to int
        // lossless.
        if (baud > MaxBaud) throw Wants(name, "a whole number from 0 to 4000000", value);
        options.Baud = static_cast<int>(baud);
    } else if (name == "--fps") {
        double fps = 0;
        // Negated like this, the range check refuses NaN too, for which every comparison is false.
        if (!ReadNumber(value, fps) || !(fps >= MinFps && fps <= MaxFps))
            throw Wants(name, "frames a second, from 0.001 to 1000", value);
        options.Fps = fps;
    } else if (name == "--frames") {
        options.Frames = WholeNumber(name, value, "a whole number of frames (0 for no end)");
    } else if (name == "--pattern") {
        options.Pattern = PatternNamed(value);
    } else if (name == "--seed") {
        options.Seed = WholeNumber(name, value, "a whole number");
    } else if (name == "--drop-start") {
        faults.DropStart = Rate(name, value);
    } else if (name == "--drop-end") {
        faults.DropEnd = Rate(name, value);
    } else if (name == "--noise") {
        faults.Noise = Rate(name, value);
    } else if (name == "--short") {
        faults.Short = Rate(name, value);
    } else if (name == "--long") {
        faults.Long = Rate(name, value);
    } else if (name == "--flip") {
        faults.Flip = Rate(name, value);
    } else if (name == "--replay") {
        // An empty Replay means that no recording was asked for, so "--replay=" would otherwise be
        // taken for drawn pictures.
        if (value.empty()) throw std::invalid_argument("--replay needs the path of a recording");
        options.Replay = value;
    }
}

} // namespace

// Takes the arguments without the program name. Options not given keep the defaults of SimOptions.
SimOptions ParseSimOptions(const std::vector<std::string>& args) {
    SimOptions options;
    // Help is looked for before anything is checked, so it is shown even beside a wrong option,
    // and no recording is read for it. It also wins where it stands in the place of a value, as in
    // "--port --help".
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
            return options;
        }

    std::set<std::string> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Whatever does not begin with a dash is the path. One that does begin with a dash can
        // still be given as the value of --port.
        if (arg.empty() || arg[0] != '-') {
            if (arg.empty()) throw std::invalid_argument("the path is empty");
            if (!options.Port.empty())
                throw std::invalid_argument("two paths given, '" + options.Port + "' and '" + arg +
                                            "'");
            options.Port = arg;
            continue;
        }
        const std::size_t equals = arg.find('=');
        // Without an equals sign the position is npos and substr takes the whole argument. The
        // first sign splits, so "--replay=a=b" gives the name "--replay" and the value "a=b".
        const std::string name = arg.substr(0, equals);
        if (!OptionNames.contains(name))
            throw std::invalid_argument("unknown option '" + name + "'");
        // The set serves the checks after the loop as well: it tells an option that was given from
        // one left at its default, which the value alone cannot show.
        if (!seen.insert(name).second) throw std::invalid_argument(name + " is given twice");
        if (name == "--loop") { // the one option without a value
            if (equals != std::string::npos) throw std::invalid_argument(name + " takes no value");
            options.Loop = true;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // Taken as it stands, even with a dash in front: "--seed --loop" makes "--loop" the
            // value, which is then refused as a number. Moving i on keeps the value from being
            // read as an argument of its own.
            value = args[++i];
        } else {
            throw std::invalid_argument(name + " needs a value");
        }
        if (name == "--port") {
            if (value.empty()) throw std::invalid_argument("the path is empty");
            // Catches a plain path followed by --port; the opposite order is caught above, where
            // plain paths are read.
            if (!options.Port.empty())
                throw std::invalid_argument("two paths given, '" + options.Port + "' and '" +
                                            value + "'");
        }
        Set(options, name, value);
    }
    // Checked after the loop, so the order of the options makes no difference.
    if (seen.contains("--baud") && seen.contains("--fps"))
        throw std::invalid_argument("--baud and --fps cannot be given together");
    if (seen.contains("--replay") && seen.contains("--pattern"))
        throw std::invalid_argument("--replay and --pattern cannot be given together: a "
                                    "recording brings its own pictures");
    if (options.Loop && options.Replay.empty())
        throw std::invalid_argument("--loop needs --replay FILE: there is nothing to play again");
    if (!options.Replay.empty()) {
        // Read last, so that a wrong combination is reported without touching the file.
        options.Recording = ReadRecording(options.Replay);
        // A pace asked for wins over the recorded one.
        if (!seen.contains("--baud") && !seen.contains("--fps"))
            options.Times = ReadRecordingTimes(options.Replay, options.Recording.size());
    }
    return options;
}

namespace {

// Printed before the options in the simulator's own help. It is separate because the demo takes no
// PATH and has an introduction of its own.
const char* const SimUsageText = R"(Usage: serialcam-sim [PATH] [options]
       serialcam-sim [PATH] --replay FILE [--loop] [options]

Plays the camera: streams 96 x 72 gray pictures the way the device sends
them (byte 253, then 6912 pixel bytes 0..254 line after line, then byte
255), so that serialcam can be watched and tried without the device; or
plays back what serialcam --record FILE kept of a real camera's line.

Where the frames go:
  PATH, --port PATH  a serial device, or any file that can be written, made
                     when missing (but not in /dev, where a missing name is
                     a device not plugged in). A terminal is set to raw 8N1
                     at the --baud speed (115200 with --baud 0 or --fps); a
                     speed its driver cannot make ends the simulator with
                     exit status 1.
  no PATH            a new pseudo-terminal: its path is printed as the first
                     line of standard output, and a reader can open it at any
                     time. With --frames, or --replay without --loop, the
                     simulator stays until that reader has closed it, so
                     every byte gets read.

)";

const char* const SimExitText = R"(
Exit status: 0 when the frames are sent or the simulator was stopped, 1 when
the line cannot be opened or set up, or fails, 2 for a bad argument (a
--replay FILE that cannot be read among them).
)";

} // namespace

// The part of the help that the simulator and the demo share. Its figures repeat what the code
// does and must follow it: the limits above, the 32 stray bytes, and the 960 surplus pixels, which
// are 10 lines of 96. A frame of 6914 bytes at 11520 bytes a second gives the 0.6 s; at a flip
// rate of 0.0001 it gets about 0.69 flips, hence one every 1.5 frames.
const char* const SimOptionsText = R"(Pace:
  --baud N     as a line at N baud, 8N1: N/10 bytes a second, in slices of
               about 2 ms (default 115200: a frame every 0.6 s); 0 sends as
               fast as the line takes the bytes
  --fps F      a whole frame every 1/F seconds instead, each sent at once
               (F from 0.001 to 1000; fractions such as 0.5 work)
  --frames N   stop after N frames; 0, the default, sends until Ctrl-C or
               SIGTERM (or, with --replay, until the recording's end)

Picture, as the viewer's small picture shows it (the large one is its
mirror image):
  --pattern moving   (default) a gradient that brightens from the bottom
                     left to the top right, under a black square that moves
                     from left to right
  --pattern counter  the frame number (from 0, six digits) in white on black,
                     over a block that steps from left to right along the
                     bottom edge
  --pattern noise    random gray levels, 253 among them

Playing a recording back:
  --replay FILE  send FILE's bytes instead of drawn pictures, unchanged and
                 in order, each frame when it came as FILE.times (written
                 by serialcam --record) says; without it, or with --baud
                 or --fps given, paced by those as drawn frames are;
                 the faults below apply on top, to the frames found in FILE
                 (each runs to its byte 255; its first byte 253 starts it).
                 Ends after FILE's last byte. Not with --pattern.
  --loop         with --replay: start again from FILE's first byte after
                 its last, until stopped

Faults, each with a rate from 0 (the default, never) to 1 (always):
  --drop-start R  chance per frame that its start byte 253 is left out
  --drop-end R    chance per frame that its end byte 255 is left out
  --noise R       chance per frame that 1 to 32 stray bytes, never 253 or
                  255, come before it
  --short R       chance per frame that it is cut short to 0..6911 pixels
  --long R        chance per frame that 1 to 960 surplus pixel bytes follow
                  its 6912 (a frame is never both short and long)
  --flip R        chance per byte sent (markers and stray bytes included)
                  that one of its bits is inverted (0.0001 inverts one
                  about every 1.5 frames)
  --seed N        seed of the fault choices (default 1): the same options
                  and seed always give the same stream

Options take their value as the next argument or after '=' (--baud=9600);
--loop takes none.
  -h, --help   show this text and exit
)";

// Joined at program start from three constant strings, which are ready before any such initialiser
// runs. The joined text itself is not, so it should not be read while another file's globals are
// being set up.
const std::string SimHelpText = std::string(SimUsageText) + SimOptionsText + SimExitText;
