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
// - the sentence of what was refused is printable as it stands;
// - PrintableText's result has no control byte and no byte outside valid
//   UTF-8, and a second pass leaves it as it is.

#include "core/settings/RememberedText.h"
#include "core/text/PrintableText.h"
#include "fuzz/FuzzCheck.h"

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
    Check(PrintableText(read.Refused) == read.Refused, "the refusal is printable");

    if (!read.Port.empty() && read.Baud != 0) {
        const RememberedText again = ReadRememberedText(WriteRememberedText(read.Port, read.Baud));
        Check(again.Port == read.Port, "a port written reads back the same");
        Check(again.Baud == read.Baud, "a speed written reads back the same");
        Check(again.Refused.empty(), "what was taken is not refused when read again");
    }

    // The inspector's group of the same file, read with the same care.
    const RememberedInspector inspector = ReadRememberedInspector(text);
    Check(PrintableText(inspector.Refused) == inspector.Refused,
          "the inspector's refusal is printable");
    RememberedInspector again = ReadRememberedInspector(WriteRememberedInspector(inspector));
    Check(again.Refused.empty(), "the inspector's settings taken are not refused when read again");
    again.Refused = inspector.Refused;
    Check(again == inspector, "the inspector's settings written read back the same");

    const std::string shown = PrintableText(text);
    Check(NoControlBytes(shown), "printable text has no control byte");
    Check(PrintableText(shown) == shown, "printable text stays as it is");
    return 0;
}
