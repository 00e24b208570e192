#include "tools/sim/Recording.h"

#include "core/FrameBuf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

std::vector<std::uint8_t> ReadRecording(const std::string& path) {
    // Checked first, since a stream opens a directory without complaint.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::invalid_argument("cannot read the recording " + path + ": " +
                                    std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw std::invalid_argument("the recording " + path + " is a folder, not a file");

    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::invalid_argument("cannot read the recording " + path + ": " +
                                    std::strerror(errno));
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
    if (file.bad()) throw std::invalid_argument("cannot read the recording " + path);
    if (bytes.empty())
        throw std::invalid_argument("the recording " + path +
                                    " is empty: there is nothing to play");
    return bytes;
}

FrameParts NextRecordedFrame(std::span<const std::uint8_t> recording, std::size_t& offset) {
    const auto rest = recording.subspan(offset);
    const auto end = std::ranges::find(rest, FrameEnd);
    const auto body = rest.first(static_cast<std::size_t>(end - rest.begin()));
    offset += body.size() + (end != rest.end());

    FrameParts frame;
    frame.End = end != rest.end();
    const auto start = std::ranges::find(body, FrameStart);
    frame.Start = start != body.end();
    const auto skipped = static_cast<std::size_t>(start - body.begin());
    frame.Before = body.first(skipped);
    if (frame.Start) frame.Pixels = body.subspan(skipped + 1);
    return frame;
}
