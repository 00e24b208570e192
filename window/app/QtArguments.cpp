/*
 * Sorts the command line into Qt's options and the program's own, then lays Qt's share out as the
 * argc and argv that QApplication wants. SplitQtArguments looks each argument up in the three sets
 * below and notes the platform and display on the way. QtArgv owns the strings its pointers lead
 * into.
 */
#include "window/app/QtArguments.h"

#include <set>
#include <stdexcept>

namespace {

// As QGuiApplication and QApplication take them; -geometry, -title and
// -icon are the X11 names of the -qwindow... ones.
const std::set<std::string> WithValue{
    "-platform",        "-platformpluginpath",
    "-platformtheme",   "-plugin",
    "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle",    "-geometry",
    "-title",           "-icon",
    "-session",         "-display",
    "-style",           "-stylesheet",
};
const std::set<std::string> Flags{"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
// Taken only in the form -name=value.
const std::set<std::string> JoinedValue{"-style", "-stylesheet", "-qmljsdebugger"};

} // namespace

QtArguments SplitQtArguments(const std::vector<std::string>& args) {
    QtArguments split;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The "--" itself goes along, so the program's own parser still sees where options end.
        if (arg == "--") {
            split.Own.insert(split.Own.end(), args.begin() + i, args.end());
            break;
        }
        // Qt reads --platform as -platform.
        const std::string name = arg.starts_with("--") ? arg.substr(1) : arg;
        const std::size_t equals = name.find('=');
        // -style=fusion is complete in itself, while -style alone falls through to the next branch
        // and takes the argument after it.
        if (Flags.contains(name) ||
            (equals != std::string::npos && JoinedValue.contains(name.substr(0, equals)))) {
            split.Qt.push_back(arg);
        } else if (WithValue.contains(name)) {
            if (i + 1 == args.size()) throw std::invalid_argument(arg + " needs a value");
            // Taken whatever it looks like, even with a dash in front; stepping i keeps it from
            // being sorted again.
            const std::string& value = args[++i];
            split.Qt.push_back(arg);
            split.Qt.push_back(value);
            if (name == "-platform") split.Platform = value;
            if (name == "-display") split.Display = value;
        } else {
            split.Own.push_back(arg);
        }
    }
    return split;
}

QtArgv::QtArgv(const char* programName, const std::vector<std::string>& qtOptions) {
    strings_.push_back(programName);
    strings_.insert(strings_.end(), qtOptions.begin(), qtOptions.end());
    // Only once strings_ is full: growing it could move the strings and leave earlier pointers
    // dangling.
    for (std::string& text : strings_)
        pointers_.push_back(text.data());
    count_ = static_cast<int>(strings_.size());
    pointers_.push_back(nullptr); // argv[argc] is null, as the system's is
}
