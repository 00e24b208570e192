// Arbitrary bytes as the index beside a recording: someone may have cut it,
// edited it or put another file in its place, and the player reads it as it
// plays. The first two bytes are the recording's size (in hundreds of
// bytes, so offsets are in reach); the rest is the index's text.
//
// What is checked, for the file reader (on a memory file, in blocks) and for
// the line reader alike:
// - the reads taken rise in offset, stay inside the recording, never go
//   back in time and last no longer than the format allows;
// - the reason an index ended is printable as it stands;
// - the file reader and the line reader take the same reads;
// - a read written again reads back the same, to the microsecond;
// - from any place taken before, the file reader gives the same reads again.

#include "core/recording/RecordingIndex.h"
#include "core/text/PrintableText.h"
#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

int MemoryFile(std::string_view text) {
    const int fd = ::memfd_create("index", MFD_CLOEXEC);
    Check(fd >= 0, "a memory file can be made");
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        Check(n > 0, "the memory file takes the text");
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint64_t recordingSize = (std::uint64_t(data[0]) << 8 | data[1]) * 100;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    // The lines, as the line reader takes them.
    IndexReader lines(recordingSize);
    std::vector<TimedRead> byLine;
    std::size_t from = 0;
    while (!lines.Stopped()) {
        const std::size_t newline = text.find('\n', from);
        if (newline == std::string_view::npos) break;
        if (const auto read = lines.Take(text.substr(from, newline - from)))
            byLine.push_back(*read);
        from = newline + 1;
    }

    const int memory = MemoryFile(text);
    const std::string path = "/proc/self/fd/" + std::to_string(memory);
    std::optional<IndexFile> index = IndexFile::Open(path, recordingSize);
    ::close(memory); // the index holds a descriptor of its own
    Check(index.has_value(), "a memory file opens as an index");
    std::vector<TimedRead> reads;
    std::vector<IndexFile::Place> places;
    for (;;) {
        places.push_back(index->Where());
        const std::optional<TimedRead> read = index->Next();
        if (!read) break;
        reads.push_back(*read);
    }
    for (std::size_t i = 0; i < reads.size(); ++i) {
        Check(reads[i].Offset < recordingSize, "a read is inside the recording");
        Check(std::isfinite(reads[i].Seconds) && reads[i].Seconds >= 0 && reads[i].Seconds <= 1e9,
              "a read's time is a time of a recording");
        if (i > 0) {
            Check(reads[i].Offset > reads[i - 1].Offset, "offsets rise");
            Check(reads[i].Seconds >= reads[i - 1].Seconds, "time never goes back");
        }
        const std::string line = IndexLine(reads[i]);
        IndexReader again(recordingSize);
        again.Resume({2, std::nullopt, 0});
        const auto back = again.Take(std::string_view(line).substr(0, line.size() - 1));
        Check(back && back->Offset == reads[i].Offset &&
                  // Half the last digit written, and the rounding of reading it.
                  std::abs(back->Seconds - reads[i].Seconds) <= 5e-7 + reads[i].Seconds * 1e-15,
              "a read written reads back the same");
    }
    if (const Trouble& problem = index->Problem())
        Check(PrintableText(*problem) == *problem, "the reason is printable");
    Check(byLine.size() <= reads.size() + 1 && reads.size() <= byLine.size() + 1,
          "the file and the lines take the same reads");
    for (std::size_t i = 0; i < std::min(byLine.size(), reads.size()); ++i)
        Check(byLine[i].Offset == reads[i].Offset && byLine[i].Seconds == reads[i].Seconds,
              "the file and the lines take the same reads");

    // From the middle place, the rest comes again.
    if (!reads.empty()) {
        const std::size_t middle = reads.size() / 2;
        index->Resume(places[middle]);
        for (std::size_t i = middle; i < reads.size(); ++i) {
            const std::optional<TimedRead> read = index->Next();
            Check(read && read->Offset == reads[i].Offset, "a place gives the same reads again");
        }
    }
    if (const std::optional<TimedRead> last = index->LastRead())
        Check(last->Offset < recordingSize, "the last read is inside the recording");
    return 0;
}
