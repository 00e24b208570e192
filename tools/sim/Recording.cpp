/*
 * Loads a recording and its optional read times whole into memory, then cuts the bytes into
 * frames. A byte offset ties the two together: the caller notes it before NextRecordedFrame moves
 * it on, and TimeOfByte turns that earlier value into the frame's time. Trouble with either file
 * comes out as std::invalid_argument.
 */
#include "tools/sim/Recording.h"

#include "core/decode/FrameBuf.h"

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

std::vector<TimedRead> ReadRecordingTimes(const std::string& path, std::uint64_t size) {
    const std::string indexPath = IndexPathOf(path);
    const auto refused = [&](const std::string& why) {
        return std::invalid_argument("the index " + indexPath + " " + why +
                                     "; move it away, or give --baud to pace the recording at "
                                     "the line's speed");
    };
    std::vector<TimedRead> reads;
    try {
        std::optional<IndexFile> index = IndexFile::Open(indexPath, size);
        if (!index) return reads;
        while (const std::optional<TimedRead> read = index->Next())
            reads.push_back(*read);
        // An invalid_argument is not a runtime_error, so the catch below lets it pass and the
        // advice is not added twice.
        if (index->Problem()) throw refused(*index->Problem());
    } catch (const std::runtime_error& e) {
        throw std::invalid_argument(std::string(e.what()) +
                                    "; move it away, or give --baud to pace the recording at "
                                    "the line's speed");
    }
    return reads;
}

// Needs reads in order of Offset. With reads at 0, 100 and 250, offset 100 finds 250 and steps
// back to 100: a read's first byte has that read's time.
double TimeOfByte(std::span<const TimedRead> reads, std::uint64_t offset) {
    const auto after =
        std::upper_bound(reads.begin(), reads.end(), offset,
                         [](std::uint64_t at, const TimedRead& read) { return at < read.Offset; });
    // Bytes recorded before the first read came with it.
    return after == reads.begin() ? reads.front().Seconds : std::prev(after)->Seconds;
}

// The spans returned point into recording, which must outlive them. From 7 253 1 2 255, Before
// gets 7, Pixels gets 1 2, and offset grows by 5.
FrameParts NextRecordedFrame(std::span<const std::uint8_t> recording, std::size_t& offset) {
    const auto rest = recording.subspan(offset);
    const auto end = std::ranges::find(rest, FrameEnd);
    const auto body = rest.first(static_cast<std::size_t>(end - rest.begin()));
    // The marker is counted only if found, so a cut-off end leaves offset at exactly
    // recording.size(), the value StreamFrames compares with.
    offset += body.size() + (end != rest.end());

    FrameParts frame;
    frame.End = end != rest.end();
    const auto start = std::ranges::find(body, FrameStart);
    frame.Start = start != body.end();
    const auto skipped = static_cast<std::size_t>(start - body.begin());
    // Without a start marker skipped is body.size(), so the whole body goes to Before.
    frame.Before = body.first(skipped);
    if (frame.Start) frame.Pixels = body.subspan(skipped + 1);
    return frame;
}
