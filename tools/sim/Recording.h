#pragma once
// A recording of the line, as serialcam --record writes it: the bytes the
// viewer read, in order, with nothing added. The simulator plays it back.

#include "core/recording/RecordingIndex.h"
#include "tools/sim/LineFaults.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// All bytes of the file at path. Throws std::invalid_argument, in words a
/// user can act on, when it cannot be read or holds nothing to play.
std::vector<std::uint8_t> ReadRecording(const std::string& path);

/// The reads of the index beside the recording at path, of size bytes;
/// empty when it has none. Throws std::invalid_argument, in words a user can
/// act on, when the index cannot be read or is wrong.
std::vector<TimedRead> ReadRecordingTimes(const std::string& path, std::uint64_t size);

/// When the byte at offset of a recording came, by its reads (not empty).
double TimeOfByte(std::span<const TimedRead> reads, std::uint64_t offset);

/// The frame of the recording that begins at offset, found as the viewer's
/// decoder finds it: everything up to and including the next end marker
/// (255), in which the first start marker (253) opens the frame and the
/// bytes before it are what the decoder skips. After the last end marker
/// the rest is a frame without an end, or without a start too. Moves offset
/// past the frame. Needs offset < recording.size().
FrameParts NextRecordedFrame(std::span<const std::uint8_t> recording, std::size_t& offset);
