#pragma once
// The line last opened, kept in the user's configuration folder for the
// next start (~/.config/serialcam/serialcam.ini, or under XDG_CONFIG_HOME).

#include "core/settings/RememberedText.h"
#include "line/choice/StartLine.h"

#include <string>

/// The settings file's path; empty when there is no home folder to keep it in.
std::string RememberedLinePath();

/// The line remembered; an empty port when there is none. Only a regular
/// file is read (a pipe, a device or a folder in its place would keep the
/// start waiting or mean nothing), and each value is checked. What is not
/// taken is said once, as one sentence, into trouble when given, else on
/// standard error; the defaults stand for it.
LineChoice LoadRememberedLine(std::string* trouble = nullptr);

/// Remembers line for the next start: written beside the file and moved
/// over it, so a reader never sees half of it. Nothing is written in place
/// of anything but a regular file, nor a value that would not read back.
/// What stops it is one sentence, handed back when a string is given for
/// it, else said on standard error the first time it comes in a run (also
/// when reading said it first), not at every port chosen after.
void SaveRememberedLine(const LineChoice& line, std::string* trouble = nullptr);

/// The recordings last played, newest first; none when there are none.
std::vector<std::string> LoadRecentRecordings();
/// Puts path first among the recordings remembered (once, at most
/// RecentRecordingsKept), written as SaveRememberedLine writes; what stops
/// it is said as for the line.
void RememberRecording(const std::string& path, std::string* trouble = nullptr);

/// The inspector's settings remembered beside the line; none set when there
/// are none. What is not taken is said as for the line.
RememberedInspector LoadRememberedInspector(std::string* trouble = nullptr);

/// Remembers the inspector's settings beside the line, which stays as it
/// was (and the line saved keeps them), written as SaveRememberedLine writes.
void SaveRememberedInspector(const RememberedInspector& settings, std::string* trouble = nullptr);
