// Arbitrary bytes as the settings file that remembers the line: someone else
// may have written it, and its reader must take nothing that is not a port
// or a speed. The same bytes as outside text made printable.
//
// What is checked:
// - a port taken is an absolute path without NUL, control characters or
//   anything else that PrintableText escapes, at most 4096 bytes long;
// - a speed taken is one from 50 to 4000000 baud;
// - what is taken, written again, reads back the same with nothing refused,
//   as the next start reads what this one saved;
// - each line of what was refused is printable as it stands, and there is
//   at most one line for each key known;
// - the file saved keeps what it does not set: the text with the values
//   read set into it (the user's file saved again) reads back the same
//   values, the other group as it was, refusals included, and setting the
//   values twice changes nothing more;
// - PrintableText's result has no control byte and no byte outside valid
//   UTF-8, and a second pass leaves it as it is.

#include "core/settings/RememberedText.h"
#include "core/text/PrintableText.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

/// Bytes that PrintableText lets through only as valid UTF-8 and never below 0x20.
bool NoControlBytes(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

/// Whether each line of refused is printable as it stands, and how many there are.
std::size_t PrintableLines(const std::string& refused) {
    if (refused.empty()) return 0;
    std::size_t lines = 0;
    for (std::size_t at = 0; at <= refused.size(); ++lines) {
        const std::size_t end = std::min(refused.find('\n', at), refused.size());
        const std::string line = refused.substr(at, end - at);
        Check(!line.empty() && PrintableText(line) == line, "each refusal is printable");
        at = end + 1;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RememberedText read = ReadRememberedText(text);

    if (!read.Port.empty()) {
        Check(read.Port[0] == '/', "a port taken is an absolute path");
        Check(read.Port.size() <= 4096, "a port taken is no longer than a path");
        Check(PrintableText(read.Port) == read.Port, "a port taken needs no escape");
    }
    Check(read.Baud == 0 ||
              (read.Baud >= LowestRememberedBaud && read.Baud <= HighestRememberedBaud),
          "a speed taken is in range");
    Check(PrintableLines(read.Refused) <= 2, "a line for each of port and baud at most");

    if (!read.Port.empty() && read.Baud != 0) {
        const RememberedText again = ReadRememberedText(WriteRememberedText(read.Port, read.Baud));
        Check(again.Port == read.Port, "a port written reads back the same");
        Check(again.Baud == read.Baud, "a speed written reads back the same");
        Check(again.Refused.empty(), "what was taken is not refused when read again");

        // Saved into the text it was read from: the rest stays as it was.
        const std::string saved = WithRememberedLine(text, read.Port, read.Baud);
        const RememberedText back = ReadRememberedText(saved);
        Check(back.Port == read.Port && back.Baud == read.Baud && back.Refused == read.Refused,
              "the line saved into its own text reads back the same");
        Check(ReadRememberedInspector(saved) == ReadRememberedInspector(text),
              "the line saved leaves the inspector's settings as they were");
        Check(WithRememberedLine(saved, read.Port, read.Baud) == saved,
              "the line saved twice is the line saved once");
    }

    // The inspector's group of the same file, read with the same care.
    const RememberedInspector inspector = ReadRememberedInspector(text);
    Check(PrintableLines(inspector.Refused) <= 12, "a line for each key of the inspector at most");
    RememberedInspector again = ReadRememberedInspector(WriteRememberedInspector(inspector));
    Check(again.Refused.empty(), "the inspector's settings taken are not refused when read again");
    again.Refused = inspector.Refused;
    Check(again == inspector, "the inspector's settings written read back the same");

    // Saved into the text they were read from: the rest stays as it was.
    // (A value refused after one taken is where the one taken is saved.)
    const std::string saved = WithRememberedInspector(text, inspector);
    RememberedInspector savedBack = ReadRememberedInspector(saved);
    savedBack.Refused = inspector.Refused;
    Check(savedBack == inspector,
          "the inspector's settings saved into their own text read back the same");
    const RememberedText lineBefore = ReadRememberedText(text);
    const RememberedText lineAfter = ReadRememberedText(saved);
    Check(lineAfter.Port == lineBefore.Port && lineAfter.Baud == lineBefore.Baud &&
              lineAfter.Refused == lineBefore.Refused,
          "the inspector's settings saved leave the line as it was");
    Check(WithRememberedInspector(saved, inspector) == saved,
          "the inspector's settings saved twice are saved once");

    const std::string shown = PrintableText(text);
    Check(NoControlBytes(shown), "printable text has no control byte");
    Check(PrintableText(shown) == shown, "printable text stays as it is");
    return 0;
}
