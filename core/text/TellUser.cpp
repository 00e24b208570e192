#include "core/text/TellUser.h"

#include "core/text/PrintableText.h"

#include <iostream>
#include <utility>

namespace {

std::string& ProgramName() {
    static std::string name = "serialcam";
    return name;
}

} // namespace

void SetProgramName(std::string name) {
    ProgramName() = std::move(name);
}

void TellUser(std::string_view sentence) {
    // Callers escape what they put in from outside; this catches what one
    // missed, and leaves escaped text as it is. One write of the whole line,
    // so that lines of two threads do not mix.
    std::cerr << (ProgramName() + ": ").append(PrintableText(sentence)).append("\n") << std::flush;
}
