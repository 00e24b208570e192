/*
 * Writes and reads a text index beside a recording: a header line with the start time, then a line
 * for each read with its offset and seconds. IndexReader checks lines one after another and stops
 * at the first that breaks a rule. IndexFile feeds it lines from a buffer filled block by block,
 * and copies the reader's problem into its own. Where() and Resume() save and restore both
 * positions together, while FindBefore() and LastRead() read the file at offsets of their own with
 * fresh readers, so they leave Next() where it was.
 */
#include "core/recording/RecordingIndex.h"

#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

/// No line of an index is longer: a longer one is no index line.
constexpr std::size_t LongestLine = 80;
/// A time beyond this (some 31 years) is no time of a recording.
constexpr double LatestSeconds = 1e9;
constexpr std::size_t BlockSize = 64 * 1024;

bool Digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Digits() first shuts out the minus sign that from_chars() takes for signed types. A number too
// large for the type comes back as an error, so it is refused rather than wrapped.
template <typename Number> std::optional<Number> Whole(std::string_view text) {
    Number value{};
    if (!Digits(text)) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// Digits, optionally with a point and more digits: no sign, no exponent.
std::optional<double> Seconds(std::string_view text) {
    // Both sides of the point need digits: "12" and "12.5" pass, "12." and ".5" do not. With no
    // point, substr() up to npos takes the whole text.
    const std::size_t point = text.find('.');
    if (!Digits(text.substr(0, point))) return std::nullopt;
    if (point != std::string_view::npos && !Digits(text.substr(point + 1))) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string Number(std::uint64_t value) {
    return std::to_string(value);
}

// to_chars() ignores the locale, so the point stays a point, as Seconds() needs it to be. A value
// whose text outgrows the 64 bytes comes out as "0".
std::string Fixed(double value, int digits) {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

} // namespace

std::string IndexPathOf(const std::string& recordingPath) {
    return recordingPath + ".times";
}

std::string IndexHeader(std::int64_t startMicroseconds) {
    using namespace std::chrono;
    const sys_time<microseconds> at{microseconds(startMicroseconds)};
    // floor() rounds down before 1970 too, so the time left over within the day is never negative.
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> time{at - day};
    char text[96];
    std::snprintf(text, sizeof text, "%s %d %04d-%02u-%02uT%02lld:%02lld:%02lld.%06lldZ\n",
                  std::string(IndexFormatName).c_str(), IndexVersion, static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()),
                  static_cast<long long>(time.subseconds().count()));
    return text;
}

// A read at offset 4096 after 1.5 seconds becomes "4096 1.500000": six decimals keep the time to
// the microsecond.
std::string IndexLine(const TimedRead& read) {
    return Number(read.Offset) + ' ' + Fixed(read.Seconds, 6) + '\n';
}

std::optional<std::int64_t> ReadIndexHeader(std::string_view line) {
    using namespace std::chrono;
    // The closing space keeps one version from matching a longer number that begins with the same
    // digits.
    const std::string prefix =
        std::string(IndexFormatName) + ' ' + std::to_string(IndexVersion) + ' ';
    if (!line.starts_with(prefix)) return std::nullopt;
    const std::string_view stamp = line.substr(prefix.size());
    // 2026-12-21T23:29:17.123456Z, the fraction of any length or none.
    if (stamp.size() < 20 || stamp[4] != '-' || stamp[7] != '-' || stamp[10] != 'T' ||
        stamp[13] != ':' || stamp[16] != ':' || stamp.back() != 'Z')
        return std::nullopt;
    const auto y = Whole<int>(stamp.substr(0, 4));
    const auto mo = Whole<unsigned>(stamp.substr(5, 2));
    const auto d = Whole<unsigned>(stamp.substr(8, 2));
    const auto h = Whole<int>(stamp.substr(11, 2));
    const auto mi = Whole<int>(stamp.substr(14, 2));
    const auto s = Whole<int>(stamp.substr(17, 2));
    // 60 seconds are let through for a leap second; the sum below carries it into the next minute.
    // Day and month are left to date.ok(), which knows the lengths of months.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    std::int64_t micros = 0;
    // What stands between the seconds and the Z: nothing, or a point and one to nine digits.
    const std::string_view rest = stamp.substr(19, stamp.size() - 20);
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2 || rest.size() > 10 || !Digits(rest.substr(1)))
            return std::nullopt;
        std::string fraction(rest.substr(1));
        // Pads a short fraction to microseconds and cuts a long one: ".5" becomes 500000, and
        // ".1234567" becomes 123456. Six digits always fit, so the value taken below is there.
        fraction.resize(6, '0');
        micros = *Whole<std::int64_t>(fraction.substr(0, 6));
    }
    const year_month_day date{year(*y), month(*mo), day(*d)};
    if (!date.ok()) return std::nullopt;
    const auto at = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
    return duration_cast<microseconds>(at.time_since_epoch()).count() + micros;
}

IndexReader::IndexReader(std::uint64_t recordingSize) : size_(recordingSize) {}

// Records the reason and gives back no read, so Take() can refuse in one return statement.
std::optional<TimedRead> IndexReader::Refuse(std::string why) {
    problem_ = std::move(why);
    return std::nullopt;
}

// An empty result has two meanings: the header was accepted, or the line was refused. Stopped()
// tells them apart. After a refusal further lines are neither counted nor looked at until
// Resume().
std::optional<TimedRead> IndexReader::Take(std::string_view line) {
    if (problem_) return std::nullopt;
    const std::uint64_t number = ++place_.Lines;
    const std::string at = "line " + std::to_string(number);
    if (number == 1) {
        place_.Start = ReadIndexHeader(line);
        if (place_.Start) return std::nullopt;
        const std::string name = std::string(IndexFormatName) + ' ';
        // Goes from the closest match to the loosest, so the advice tells a damaged start time
        // from another version, and that from a file of another kind.
        if (line.starts_with(name + std::to_string(IndexVersion) + ' '))
            return Refuse("is damaged: line 1 names no start time such as 2026-12-21T23:29:17Z");
        if (line.starts_with(name))
            return Refuse("is of another version of the format, not " +
                          std::string(IndexFormatName) + ' ' + std::to_string(IndexVersion) + " (" +
                          PrintableText(std::string(line.substr(0, 60))) + ")");
        return Refuse("is no index of a recording: its first line is not \"" +
                      std::string(IndexFormatName) + ' ' + std::to_string(IndexVersion) +
                      " START\"");
    }
    // With no space the whole line is tried as the offset and seconds stays empty, so the line is
    // refused below.
    const std::size_t space = line.find(' ');
    const auto offset = Whole<std::uint64_t>(line.substr(0, space));
    std::optional<double> seconds;
    if (space != std::string_view::npos) seconds = Seconds(line.substr(space + 1));
    if (line.size() > LongestLine || !offset || !seconds)
        return Refuse("is damaged: " + at + " is not \"OFFSET SECONDS\"");
    if (*seconds > LatestSeconds)
        return Refuse("is damaged: " + at + " names " + Fixed(*seconds, 0) +
                      " seconds, more than any recording lasts");
    // An offset equal to the size is refused as well, since no byte of the recording stands there.
    if (*offset >= size_)
        return Refuse("does not match its recording: " + at + " names offset " + Number(*offset) +
                      ", beyond the recording's " + Number(size_) + " bytes");
    // Offsets must rise strictly, while times may repeat: after "100 0.5" the line "200 0.5" is
    // taken, and "100 0.6" is not. FindBefore() relies on times that never go back.
    if (place_.Last && *offset <= place_.Last->Offset)
        return Refuse("does not match its recording: the offsets of " + at +
                      " and the line before do not rise");
    if (place_.Last && *seconds < place_.Last->Seconds)
        return Refuse("is damaged: its time goes back at " + at);
    place_.Last = TimedRead{*offset, *seconds};
    return place_.Last;
}

bool IndexReader::Stopped() const {
    return problem_.has_value();
}

const Trouble& IndexReader::Problem() const {
    return problem_;
}

std::optional<std::int64_t> IndexReader::StartMicroseconds() const {
    return place_.Start;
}

IndexReader::Place IndexReader::Where() const {
    return place_;
}

// The problem is cleared with the move, so a reader that had stopped takes lines again from the
// place given.
void IndexReader::Resume(const Place& place) {
    place_ = place;
    problem_.reset();
}

IndexFile::IndexFile(int fd, std::uint64_t recordingSize)
    : fd_(fd), recordingSize_(recordingSize), reader_(recordingSize) {}

// The descriptor has one owner: the source is left with -1, which its destructor does not close.
IndexFile::IndexFile(IndexFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), recordingSize_(other.recordingSize_),
      reader_(std::move(other.reader_)), buffer_(std::move(other.buffer_)),
      bufferAt_(other.bufferAt_), taken_(other.taken_), atEnd_(other.atEnd_),
      problem_(std::move(other.problem_)) {}

IndexFile& IndexFile::operator=(IndexFile&& other) noexcept {
    // Moved onto itself, the object would close its own descriptor and lose it. Otherwise the one
    // held so far must be closed first, or it would leak.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        recordingSize_ = other.recordingSize_;
        reader_ = std::move(other.reader_);
        buffer_ = std::move(other.buffer_);
        bufferAt_ = other.bufferAt_;
        taken_ = other.taken_;
        atEnd_ = other.atEnd_;
        problem_ = std::move(other.problem_);
    }
    return *this;
}

IndexFile::~IndexFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Gives none only when no index exists, which is an ordinary case; an index that is there but
// cannot be used throws.
std::optional<IndexFile> IndexFile::Open(const std::string& path, std::uint64_t recordingSize) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw std::runtime_error("cannot read the index " + PrintableText(path) + ": " +
                                 SystemReason(errno));
    }
    // Looked at before the open: a terminal or a pipe is no index, and
    // opening one could wait or change a line.
    if (!S_ISREG(node.st_mode))
        throw std::runtime_error("the index " + PrintableText(path) +
                                 " is not a file; move it away to play the recording at the "
                                 "line's pace");
    // The path may name something else by now: O_NONBLOCK keeps a pipe from holding up the open,
    // and O_NOCTTY a terminal from becoming the process's own.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error("cannot read the index " + PrintableText(path) + ": " +
                                 SystemReason(errno));
    return IndexFile(fd, recordingSize);
}

// Adds a block behind the bytes not yet taken, and returns false at the end or on an error.
// bufferAt_ is the file offset of the buffer's first byte and must move by as much as is erased.
// Any view into buffer_ is invalid after a call that gets past the first check.
bool IndexFile::Fill() {
    if (atEnd_) return false;
    // What was taken goes now, once a block, not once a line.
    buffer_.erase(0, taken_);
    bufferAt_ += taken_;
    taken_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + BlockSize);
    ssize_t n;
    do {
        // Reading at a given offset leaves the descriptor's own position out of it, so the
        // searches below can share the descriptor. A call broken off by a signal is made again.
        n = ::pread(fd_, buffer_.data() + had, BlockSize, static_cast<off_t>(bufferAt_ + had));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        buffer_.resize(had);
        // Stays set until Resume(), so lines added to the file after its end was met are not seen
        // before then.
        atEnd_ = true;
        if (n < 0) problem_ = "cannot be read further: " + SystemReason(errno);
        return false;
    }
    buffer_.resize(had + static_cast<std::size_t>(n));
    return true;
}

// Goes round until a line gives a read, passing over the accepted header. An empty result means
// the end of the index or a fault, which Problem() tells apart.
std::optional<TimedRead> IndexFile::Next() {
    while (!problem_) {
        const std::string_view rest = std::string_view(buffer_).substr(taken_);
        const std::size_t newline = rest.find('\n');
        if (newline == std::string_view::npos) {
            // Gives up on a line already too long, so a file without line ends is not gathered
            // whole into memory. The line was never taken, hence the number one past those
            // counted.
            if (rest.size() > LongestLine) {
                problem_ = "is damaged: line " + std::to_string(reader_.Where().Lines + 1) +
                           " is not \"OFFSET SECONDS\"";
                return std::nullopt;
            }
            if (Fill()) continue;
            // Filling moved the bytes: what is left is looked at afresh.
            const std::string_view last = std::string_view(buffer_).substr(taken_);
            if (last.empty() || problem_) return std::nullopt;
            // A first line without its end may still show it is no index.
            if (reader_.Where().Lines == 0) {
                // Tried for its reason alone: if the header is refused, that is reported in place
                // of the message below.
                reader_.Take(last);
                if (reader_.Stopped()) {
                    problem_ = reader_.Problem();
                    return std::nullopt;
                }
            }
            // What the writer had begun when it stopped: no whole line.
            problem_ = "ends inside a line";
            return std::nullopt;
        }
        // Moved on before the line is judged, so Where() stands behind it. rest stays valid, since
        // taken_ is only a count and the buffer is not touched until the next Fill().
        taken_ += newline + 1;
        const std::optional<TimedRead> read = reader_.Take(rest.substr(0, newline));
        if (reader_.Stopped()) problem_ = reader_.Problem();
        if (read) return read;
    }
    return std::nullopt;
}

const Trouble& IndexFile::Problem() const {
    return problem_;
}

std::optional<std::int64_t> IndexFile::StartMicroseconds() const {
    return reader_.StartMicroseconds();
}

// The file offset of the next line to take, whatever part of the file the buffer holds.
IndexFile::Place IndexFile::Where() const {
    return {bufferAt_ + taken_, reader_.Where()};
}

// Drops the buffer, so the next Next() finds it empty and fills it from the offset given, which
// must be the start of a line.
void IndexFile::Resume(const Place& place) {
    buffer_.clear();
    taken_ = 0;
    bufferAt_ = place.FileOffset;
    atEnd_ = false;
    problem_.reset();
    reader_.Resume(place.Reader);
}

// Finds the last read earlier than seconds by halving a range of byte offsets, as lines differ in
// length and cannot be counted to. The Place returned stands behind that read's line; pass it to
// Resume() to go on from there. None when no read is earlier, or when the header cannot be read.
std::optional<std::pair<TimedRead, IndexFile::Place>> IndexFile::FindBefore(double seconds) {
    struct stat node {};
    if (::fstat(fd_, &node) != 0) return std::nullopt;
    const std::uint64_t size = static_cast<std::uint64_t>(node.st_size);
    // The line that begins at or after at, with where the next begins; none past the end.
    const auto lineFrom =
        [&](std::uint64_t at,
            bool atStart) -> std::optional<std::pair<std::string, std::uint64_t>> {
        // Room for two of the longest lines with their ends, 2 * 81 = 162 bytes: the one that at
        // falls into and the whole one after it.
        std::string text(2 * LongestLine + 2, '\0');
        // Begins one byte early so that a line starting exactly at at is found: the newline before
        // it is then the first byte read.
        const std::uint64_t from = atStart ? at : at - 1;
        const ssize_t n = ::pread(fd_, text.data(), text.size(), static_cast<off_t>(from));
        if (n <= 0) return std::nullopt;
        text.resize(static_cast<std::size_t>(n));
        std::size_t begin = 0;
        if (!atStart) {
            const std::size_t newline = text.find('\n');
            if (newline == std::string::npos) return std::nullopt;
            begin = newline + 1;
        }
        const std::size_t end = text.find('\n', begin);
        // A last line without its end counts as no line, as the writer may have stopped inside it.
        if (end == std::string::npos) return std::nullopt;
        return std::pair{text.substr(begin, end - begin), from + end + 1};
    };
    const auto header = lineFrom(0, true);
    if (!header) return std::nullopt;
    const std::optional<std::int64_t> start = ReadIndexHeader(header->first);
    if (!start) return std::nullopt;
    const std::uint64_t first = header->second;
    const auto readOf = [&](const std::string& line) {
        IndexReader reader(recordingSize_);
        // Two lines count as taken, so this one is not read as a header, and with no last read its
        // order is not checked, only its form and limits.
        reader.Resume({2, std::nullopt, start});
        return reader.Take(line);
    };
    // Lines beginning before lo came before seconds; those at hi or after did not.
    std::uint64_t lo = first, hi = size;
    std::optional<std::pair<TimedRead, std::uint64_t>> before;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        const auto line = lineFrom(mid, mid == first);
        // Works back from the next line's start: a line of 7 characters whose successor begins at
        // 108 begins at 108 - 7 - 1 = 100.
        const std::uint64_t lineStart = line ? line->second - line->first.size() - 1 : size;
        // No whole line begins between mid and hi, so the upper half is dropped. Each pass lowers
        // hi or raises lo, which ends the loop.
        if (!line || lineStart >= hi) {
            hi = mid;
            continue;
        }
        const std::optional<TimedRead> read = readOf(line->first);
        // A line that cannot be read counts as not earlier, so the search goes on before it.
        if (read && read->Seconds < seconds) {
            // lo only rises, so each read kept here lies later in the file than the one it
            // replaces.
            before = std::pair{*read, line->second};
            lo = lineStart + 1;
        } else {
            hi = lineStart;
        }
    }
    if (!before) return std::nullopt;
    // The true line number is unknown after a search. The 3 only keeps the next line from being
    // taken as the header, and messages after Resume() count on from it.
    return std::pair{before->first, Place{before->second, {3, before->first, start}}};
}

// Reads just the file's tail, so the cost does not grow with the index. None when the last line
// has no end, or when the reader refuses it.
std::optional<TimedRead> IndexFile::LastRead() {
    struct stat node {};
    if (::fstat(fd_, &node) != 0 || node.st_size <= 1) return std::nullopt;
    const std::uint64_t size = static_cast<std::uint64_t>(node.st_size);
    // 160 bytes hold the longest line allowed, its end and the newline before it; a shorter file
    // is read from its start.
    const std::uint64_t from = size > 2 * LongestLine ? size - 2 * LongestLine : 0;
    std::string tail(size - from, '\0');
    const ssize_t n = ::pread(fd_, tail.data(), tail.size(), static_cast<off_t>(from));
    if (n <= 0) return std::nullopt;
    tail.resize(static_cast<std::size_t>(n));
    if (tail.back() != '\n') return std::nullopt;
    tail.pop_back();
    // The last line's own end is gone by now, so this finds the one before it. If there is none
    // and the tail begins inside the file, the line's start was not read and it cannot be judged.
    const std::size_t before = tail.rfind('\n');
    if (before == std::string::npos && from > 0) return std::nullopt;
    IndexReader reader(recordingSize_);
    // A reader past its header, which takes the one line alone.
    reader.Resume({2, std::nullopt, 0});
    return reader.Take(std::string_view(tail).substr(before == std::string::npos ? 0 : before + 1));
}
