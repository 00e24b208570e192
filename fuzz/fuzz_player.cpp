// A recording and its index as anyone may have made them (a megabyte of end
// markers, gigabytes of nothing, an index of one line a byte), played and
// stepped as a user would: each move returns in bounded time, holding a
// bounded part of the index, and the process stays in bounded memory.
//
// What is checked, after every move:
// - it took at most MostSecondsPerMove of wall-clock time;
// - a step handed the decoder at most StepReach bytes, and no more pieces
//   than those bytes fill blocks, plus one;
// - the index's reads held are at most a block's worth;
// - the position stays within the recording, and the process's largest
//   resident size below MostResidentMb.

#include "core/recording/RecordingIndex.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/PlayerInput.h"
#include "line/LineSession.h"
#include "line/recording/RecordingPlayer.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

/// Under the sanitizers on a loaded machine; the window's turn is far shorter.
constexpr double MostSecondsPerMove = 1.0;
constexpr long MostResidentMb = 1500;
constexpr std::size_t MostBody = std::size_t(8) << 20;
constexpr std::uint64_t MostDenseLines = 1 << 16;
/// The speeds the Playback menu offers; 0 as fast as it goes.
constexpr double Speeds[] = {0.5, 1, 2, 4, 0};

/// A folder of its own for one input's files, gone with it: libFuzzer ends
/// without running what atexit was given.
struct InputFolder {
    std::string Path;
    InputFolder() {
        char name[] = "/dev/shm/serialcam-fuzz-player-XXXXXX";
        const char* made = ::mkdtemp(name);
        Check(made != nullptr, "a folder for the recording is made");
        Path = made;
    }
    ~InputFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
};

void WriteRecording(const std::string& path, const PlayerInput& input) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::size_t wanted = std::min(MostBody, input.Body.size() << input.Growth);
    for (std::size_t written = 0; written < wanted && !input.Body.empty();) {
        const std::size_t piece = std::min(input.Body.size(), wanted - written);
        out.write(reinterpret_cast<const char*>(input.Body.data()), std::streamsize(piece));
        written += piece;
    }
    out.close();
    if (input.SparseTail > 0) {
        const std::uint64_t size = std::filesystem::file_size(path);
        Check(::truncate(path.c_str(),
                         off_t(size + (std::uint64_t(1) << (input.SparseTail + 20)))) == 0,
              "the sparse tail is made");
    }
}

void WriteIndex(const std::string& path, const PlayerInput& input) {
    const std::string indexPath = IndexPathOf(path);
    std::filesystem::remove(indexPath);
    if (input.IndexKind == 0) return;
    std::ofstream out(indexPath, std::ios::binary);
    if (input.IndexKind != 2) out << input.IndexText;
    if (input.IndexKind < 2) return;
    if (input.IndexKind == 2) out << IndexHeader(1797895757000000);
    const std::uint64_t lines = std::min(std::filesystem::file_size(path), MostDenseLines);
    for (std::uint64_t at = 0; at < lines; ++at)
        out << IndexLine({at, double(at) * 1e-4});
}

long ResidentMb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PlayerInput input = ReadPlayerInput({data, size});
    const InputFolder folder;
    const std::string path = folder.Path + "/played.rec";
    WriteRecording(path, input);
    WriteIndex(path, input);

    LineSession session;
    session.Load("", 115200);
    try {
        session.PlayRecording(path);
    } catch (const std::runtime_error&) {
        return 0; // refused with a sentence: empty, unreadable
    }
    RecordingPlayer& player = *session.Player();
    std::size_t pieces = 0;
    std::size_t mostHeld = 0;
    QObject::connect(&player, &LineSource::BytesWaiting, [&] {
        ++pieces;
        mostHeld = std::max(mostHeld, player.ReadsHeld());
    });
    for (const std::uint8_t move : input.Moves) {
        const unsigned what = move % 8, how = move / 8;
        const bool stepping = what == 0 || what == 1;
        pieces = 0;
        const std::uint64_t before = session.Stats.BytesReceived;
        const auto start = std::chrono::steady_clock::now();
        switch (what) {
        case 0:
            player.StepForward();
            break;
        case 1:
            player.StepBack();
            break;
        case 2:
            player.SeekTo(player.Duration() * how / 31);
            break;
        case 3:
            player.Restart();
            break;
        case 4:
            player.TogglePause();
            break;
        case 5:
            player.SetSpeed(Speeds[how % std::size(Speeds)]);
            break;
        case 6:
            player.SetLoop(how % 2 == 1);
            break;
        default:
            for (int turn = 0; turn < 4; ++turn)
                QCoreApplication::processEvents();
            break;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Check(seconds <= (what == 7 ? 4 : 1) * MostSecondsPerMove,
              "a move returns in bounded time");
        if (stepping) {
            Check(session.Stats.BytesReceived - before <= RecordingPlayer::StepReach,
                  "a step hands over at most its reach");
            Check(pieces <= RecordingPlayer::StepReach / RecordingPlayer::BlockSize + 2,
                  "a step hands over a bounded number of pieces");
        }
        Check(mostHeld <= RecordingPlayer::BlockSize + 2, "the index is held a block at a time");
        Check(player.Position() >= 0 && player.Position() <= player.Duration() + 1e-6,
              "the place stays within the recording");
        Check(ResidentMb() <= MostResidentMb, "the process stays in bounded memory");
    }
    return 0;
}
