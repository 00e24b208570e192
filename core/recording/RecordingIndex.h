#pragma once
// The index beside a recording of the line: when each read came. A plain
// text a person and a script can read; the recording itself stays the bytes
// as they were read, with nothing added.
//
//   serialcam-times 1 2026-12-21T23:29:17.123456Z
//   0 0.000000
//   62 0.005391
//
// The first line names the format, its version and the wall-clock start of
// the recording (UTC). Each line after it is one read: the offset of its first
// byte in the recording and the seconds since the start it came at, both
// decimal. Offsets rise, times never go back; the bytes of a read run up to
// the next read's offset.

#include "core/text/Trouble.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

/// The index's file beside the recording at that path.
std::string IndexPathOf(const std::string& recordingPath);

inline constexpr std::string_view IndexFormatName = "serialcam-times";
inline constexpr int IndexVersion = 1;

/// One read of the line.
struct TimedRead {
    std::uint64_t Offset = 0; ///< where its first byte is in the recording
    double Seconds = 0;       ///< when it came, since the start of the recording
};

/// The index's first line, with its newline, for a recording started at that
/// wall-clock time (microseconds since the Unix epoch).
std::string IndexHeader(std::int64_t startMicroseconds);
/// The index's line for one read, with its newline.
std::string IndexLine(const TimedRead& read);
/// The start a header line (without its newline) names; none when it is not one.
std::optional<std::int64_t> ReadIndexHeader(std::string_view line);

/// Takes an index's lines in order and holds each to the ones before and to
/// the recording's size. The first line that is wrong ends the index: it
/// says why, and nothing after it is taken.
class IndexReader {
  public:
    /// For a recording of that many bytes.
    explicit IndexReader(std::uint64_t recordingSize);

    /// One line, without its newline: the read it names, or none (the header,
    /// or a line that ends the index).
    std::optional<TimedRead> Take(std::string_view line);

    /// The index ended at a wrong line (Problem says which and why).
    bool Stopped() const;
    /// Why the index ended early, as the end of a sentence that begins with
    /// the index's name, such as "does not match its recording: ...".
    const Trouble& Problem() const;
    /// The recording's wall-clock start, once the header was taken.
    std::optional<std::int64_t> StartMicroseconds() const;

    /// Where the reader stands, to go on from there again later.
    struct Place {
        std::uint64_t Lines = 0;
        std::optional<TimedRead> Last;
        std::optional<std::int64_t> Start;
    };
    Place Where() const;
    /// Goes on from a place it stood at; any trouble is forgotten.
    void Resume(const Place& place);

  private:
    std::optional<TimedRead> Refuse(std::string why);

    std::uint64_t size_;
    Place place_;
    Trouble problem_;
};

/// An index file read as it is needed, a block at a time, in bounded memory.
class IndexFile {
  public:
    /// Opens the index at path for a recording of that many bytes. Returns
    /// none when there is no such file; throws std::runtime_error with a
    /// sentence when it exists but cannot be read.
    static std::optional<IndexFile> Open(const std::string& path, std::uint64_t recordingSize);
    IndexFile(IndexFile&& other) noexcept;
    IndexFile& operator=(IndexFile&& other) noexcept;
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;
    ~IndexFile();

    /// The next read, or none at the index's end (Problem says when it ended early).
    std::optional<TimedRead> Next();
    /// Why the index ended before its file did; none when it ended well.
    const Trouble& Problem() const;
    std::optional<std::int64_t> StartMicroseconds() const;

    /// Where the next Next() reads from.
    struct Place {
        std::uint64_t FileOffset = 0;
        IndexReader::Place Reader;
    };
    Place Where() const;
    void Resume(const Place& place);

    /// The last read that came before seconds, found by halving the file
    /// (a few small reads, whatever its length), with the place after it to
    /// Resume from; none when the first read came at seconds or later, or
    /// the file holds no header. Lines after it are taken as if they were
    /// the first after the header: their numbers in a Problem are not known.
    std::optional<std::pair<TimedRead, Place>> FindBefore(double seconds);

    /// The last read the file names, read from its end alone; none when its
    /// last line is no good read within the recording.
    std::optional<TimedRead> LastRead();

  private:
    IndexFile(int fd, std::uint64_t recordingSize);
    bool Fill();

    int fd_ = -1;
    std::uint64_t recordingSize_ = 0;
    IndexReader reader_;
    std::string buffer_;         ///< bytes read and not yet taken as lines
    std::uint64_t bufferAt_ = 0; ///< the file offset of buffer_'s first byte
    std::size_t taken_ = 0;      ///< bytes of buffer_ taken as lines already
    bool atEnd_ = false;
    Trouble problem_;
};
