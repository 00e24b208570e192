/*
 * Turns the argument list into a ViewerOptions, or throws std::invalid_argument with a message for
 * the user, and holds the help text. ParseViewerOptions first looks for a request for help, then
 * walks the arguments once from left to right, handing numbers to ReadBaud and ReadEvery, and last
 * checks which options may stand together. A field left as an empty std::optional or an empty
 * string means not given, which is also how a second giving is noticed. Nothing is opened here:
 * whether a port or file can be used is left to the caller.
 */
#include "window/app/ViewerOptions.h"

#include "core/line/LineSpeed.h"
#include "core/text/PrintableText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

// Takes the text only when the whole of it is one decimal number. std::from_chars skips no spaces
// and takes no plus sign, so " 9600" and "+9600" are refused, as is an empty text.
int ReadBaud(const std::string& text) {
    // Wider than the int returned, so that 99999999999 is still read as a number and refused for
    // its range, with the message that names the bounds. Only a number too big for this type too
    // is reported as not being one.
    long long baud = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), baud);
    // With "9600x" from_chars succeeds but stops at the x, so end is short of the text's end;
    // without that comparison it would pass as 9600.
    if (error != std::errc() || end != text.data() + text.size() || baud <= 0)
        throw std::invalid_argument(
            "--baud needs a speed in baud, a whole number such as 115200, not '" +
            PrintableText(text) + "'");
    // Outside these no driver makes the rate, or no camera sends at it; a
    // port opened at 1 baud would only wait.
    if (baud < LowestLineBaud || baud > HighestLineBaud)
        throw std::invalid_argument("--baud needs a speed from " + std::to_string(LowestLineBaud) +
                                    " to " + std::to_string(HighestLineBaud) +
                                    " baud, such as 115200, not '" + PrintableText(text) + "'");
    // Narrowed only after the range check above, which is made on the wider type.
    return static_cast<int>(baud);
}

// Reads a decimal fraction the same strict way, independent of the locale: "0.5" is taken and
// "0,5" is refused, because reading stops at the comma. An exponent is allowed, so "1e3" is 1000
// seconds. Exactly LongestEvery still passes.
double ReadEvery(const std::string& text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars takes "inf" and "nan" too; neither is a time between frames.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
        seconds <= 0 || seconds > LongestEvery)
        throw std::invalid_argument("--every needs the seconds between saved frames, more than 0 "
                                    "and at most 86400 (a day), such as 60 or 0.5, not '" +
                                    PrintableText(text) + "'");
    return seconds;
}

} // namespace

// Order matters only between an option and its value and around "--"; the rules on combinations
// wait until the loop is done, so "--every 5 --save-frames d" and the reverse are equal.
ViewerOptions ParseViewerOptions(const std::vector<std::string>& args) {
    ViewerOptions options;
    // When there is no "--" this is args.end() and the searches below cover the whole list. After
    // a "--" the text "--help" is a port's path, not a request.
    const auto endOfOptions = std::find(args.begin(), args.end(), "--");
    // Looked for before anything is parsed, so help is given even beside a mistake: "--baud x
    // --help" shows it instead of complaining about x.
    if (std::find(args.begin(), endOfOptions, "--help") != endOfOptions ||
        std::find(args.begin(), endOfOptions, "-h") != endOfOptions) {
        // The other fields keep their defaults, whatever else was on the line.
        options.Help = true;
        return options;
    }

    bool optionsEnded = false;
    // The index also moves inside the body: an option that takes its value from the next argument
    // steps over it with ++i, so that value is never looked at as an option or a PORT.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" is dropped. A second one finds optionsEnded set and is taken as the
        // PORT.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A PORT is whatever follows "--", does not start with a dash, or is a lone "-". The size
        // test comes before arg[0] and also sends an empty argument in here, to be refused on the
        // next line.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (arg.empty()) throw std::invalid_argument("the port's path is empty");
            if (options.Port)
                throw std::invalid_argument("one PORT only, but '" + PrintableText(arg) +
                                            "' follows '" + PrintableText(*options.Port) + "'");
            options.Port = arg;
            continue;
        }
        // An option's value may follow an '=' in the same argument.
        const std::string name = arg.substr(0, arg.find('='));
        // Without an '=' find gives npos and name is the whole argument. For "--baud=9600" name
        // has 6 characters and arg 11, so the value starts at name.size() + 1, which is 7.
        // "--baud=" counts as having a value, an empty one, which the option's own check refuses.
        const bool hasValue = name.size() != arg.size();
        // Plain switches: giving one twice just sets it again, unlike the options with a value
        // below.
        if (name == "--list" || name == "--version" || name == "--stats" || name == "--no-window") {
            if (hasValue) throw std::invalid_argument(name + " takes no value");
            (name == "--list"        ? options.List
             : name == "--stats"     ? options.Stats
             : name == "--no-window" ? options.NoWindow
                                     : options.Version) = true;
        } else if (name == "--baud") {
            // Guards the args[++i] below, which would otherwise read past the end when the option
            // stands last.
            if (!hasValue && i + 1 == args.size())
                throw std::invalid_argument("--baud needs a speed, such as 115200");
            // The next argument is the value whatever it looks like, so "--baud --stats" is
            // refused with "--stats" named as the wrong speed. The value is read before the test
            // for a second giving, whose message shows both speeds.
            const int baud = ReadBaud(hasValue ? arg.substr(name.size() + 1) : args[++i]);
            if (options.Baud)
                throw std::invalid_argument("--baud given twice (" + std::to_string(*options.Baud) +
                                            " and " + std::to_string(baud) + "); give one speed");
            options.Baud = baud;
        } else if (name == "--every") {
            if (!hasValue && i + 1 == args.size())
                throw std::invalid_argument("--every needs the seconds between saved frames, such "
                                            "as 60");
            // Read before the test for a second giving, so a second value that is itself wrong is
            // reported as wrong.
            const double every = ReadEvery(hasValue ? arg.substr(name.size() + 1) : args[++i]);
            if (options.Every) throw std::invalid_argument("--every given twice; give one time");
            options.Every = every;
        } else if (name == "--record" || name == "--save-frames" || name == "--play") {
            const char* what = name == "--save-frames" ? "DIR" : "FILE";
            // The length is tested first, so args[i + 1] is looked at only when it exists.
            if (!hasValue && (i + 1 == args.size() || args[i + 1].empty()))
                throw std::invalid_argument(name + " needs a " + what);
            std::string value = hasValue ? arg.substr(name.size() + 1) : args[++i];
            // Catches the empty value of "--record=". No empty value may get through, because an
            // empty string in the options stands for not given, both in the test for a second
            // giving below and in the checks after the loop.
            if (value.empty()) throw std::invalid_argument(name + " needs a " + what);
            // A reference into options, so one test and one assignment serve the three options.
            // name is one of three here, and the last branch is --save-frames.
            std::string& option = name == "--record" ? options.Record
                                  : name == "--play" ? options.Play
                                                     : options.SaveFrames;
            if (!option.empty())
                throw std::invalid_argument(name + " given twice ('" + PrintableText(option) +
                                            "' and '" + PrintableText(value) + "'); give one " +
                                            what);
            option = std::move(value);
        } else {
            // Names the argument with its value, as typed. Short options end here too, since "-h"
            // before any "--" has returned already.
            throw std::invalid_argument("unknown option '" + PrintableText(arg) + "'");
        }
    }
    // Stands after the loop so that it holds in either order. --version is not among the refused
    // ones: main answers it before --list.
    if (options.List &&
        (options.Port || options.Baud || options.Stats || !options.Record.empty() ||
         !options.SaveFrames.empty() || options.Every || !options.Play.empty() || options.NoWindow))
        throw std::invalid_argument("--list opens no port; give it no PORT, --baud, --stats, "
                                    "--record, --save-frames, --every, --play or --no-window");
    // --baud is not refused with --play, as it sets the pace of a recording that has no times.
    if (options.Every && options.SaveFrames.empty())
        throw std::invalid_argument("--every says how often --save-frames DIR keeps a frame; "
                                    "give --save-frames too");
    if (!options.Play.empty() && options.Port)
        throw std::invalid_argument("--play opens no port; give it no PORT (choose one in the "
                                    "window's Port menu to go back to the line)");
    // With no window no port can be chosen after the recording, so there
    // is never a live line to record.
    if (options.NoWindow && !options.Play.empty() && !options.Record.empty())
        throw std::invalid_argument("--record keeps what a port brings, and --no-window --play "
                                    "opens none; record the line with --no-window --record FILE "
                                    "PORT instead");
    return options;
}

// A raw string, printed exactly as it stands, line breaks included. A closing bracket directly
// followed by a double quote would end it early, so no such pair may appear in the text. The
// limits and defaults in it are typed out, not taken from constants: a new LongestEvery, for one,
// has to be carried into the 86400 here and into ReadEvery's message.
const char* const ViewerHelpText =
    R"(Usage: serialcam [--no-window] [--baud N] [--stats] [--record FILE]
                 [--save-frames DIR [--every SECONDS]] [PORT]
       serialcam [--no-window] --play FILE [--baud N] [--stats]
                 [--save-frames DIR [--every SECONDS]]
       serialcam --list
       serialcam --help | --version

Shows the pictures a serial camera streams at 115200 baud: each 96 x 72
gray picture the moment it is complete, at its own size and four times
enlarged, and the time in seconds that passed between the starts of the
last two.
Nothing is ever sent to the camera. Close the window (or press Ctrl+Q)
to end it.
Ctrl+S saves the picture shown into your Pictures folder, Ctrl+Shift+S
asks where, Ctrl+C copies it. The context menu (right mouse button
anywhere in the window, the Menu key or Shift+F10) has the same, the
Port menu to choose another port or speed, Line... for the line's
figures, and Export... to write the frames kept as an animated GIF,
PNG pictures or a CSV of their figures. The title says when the line
delivers no pictures, and why.

  PORT        the serial port the camera is on: a device such as
              /dev/ttyUSB0 or /dev/ttyACM0, or a link to one such as
              /dev/serial/by-id/usb-..., which keeps its name when the
              adapter is plugged into another socket. Without PORT:
              the port you last named (as PORT, or chosen in the
              window), if it is still plugged in; else the only USB
              serial adapter, when exactly one is plugged in; else
              /dev/ttyS0. It is remembered with its speed in
              ~/.config/serialcam/serialcam.ini. A port served over the
              network: rfc2217://HOST:PORT (ser2net's telnet(rfc2217)
              accepter; the speed is set on the remote port) or
              socket://HOST:PORT (raw TCP)
  --baud N    the line's speed (default 115200, the camera's own, or
              the speed remembered with the port); any rate from 50
              to 4000000 that the adapter's driver makes, standard or
              not
  --stats     at the end, print the line's figures (bytes, whole, short,
              long and cut frames, bytes outside frames) on one line on
              standard error
  --record FILE
              append every byte read from the port to FILE (made when
              missing), for serialcam --play FILE or serialcam-sim
              --replay FILE to play back; a file or a pipe, never a
              terminal or the port itself. Beside a file, FILE.times
              says when each read came
  --play FILE play a recording in the window, at the pace it was
              recorded (FILE.times; without it at the line's speed,
              --baud). Space pauses, Left and Right step a frame, [ and
              ] change the speed (1/2, 1, 2, 4 times, as fast as it
              goes); no port is opened until one is chosen
  --save-frames DIR
              write each picture shown into DIR (made when missing) as a
              96 x 72 gray PNG: frame-000001.png, frame-000002.png, ...
  --every SECONDS
              with --save-frames, a timelapse: save a picture only when
              SECONDS of the camera's time have passed since the last one
              saved (up to 86400, a day; 0.5 is a picture every half
              second)
  --no-window run with no window and no display (on a board beside the
              camera, over ssh, as a service): the same line, replug,
              --record, --save-frames, --every and --stats, one line on
              standard error when the line is taken, goes away or comes
              back; Ctrl+C, SIGTERM or SIGHUP end it. With --play, the
              recording plays as fast as it goes, every picture in it,
              for --save-frames and --stats, and ends at its end
  --list      list this machine's serial ports, the path to give as PORT
              first, and exit; no port is opened
  -h, --help  show this text and exit
  --version   show the version and exit

Qt's own options, such as -platform NAME or -display NAME, go to Qt.

Permission denied on a port: add your user to the dialout group
(sudo usermod -aG dialout "$USER") and log in again.

Exit status: 0 when the window was closed or the program was ended by
SIGTERM, SIGINT or SIGHUP (with --no-window also when a recording
played came to its end); 1 when the port cannot be opened, there is
no display to show the window on, or what was asked for cannot be
written to standard output; 2 for a bad argument, or a FILE or DIR that
cannot be written (a pipe that no program reads among them).
)";
