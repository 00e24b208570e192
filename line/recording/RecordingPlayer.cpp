#include "line/recording/RecordingPlayer.h"

#include "core/decode/FrameBuf.h"
#include "core/system/SteadyClock.h"
#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

/// The bits a byte takes on the line: start, eight data bits, stop.
constexpr double BitsPerByte = 10;
/// Bytes are handed over at most this often: the decoder reads its clock
/// from the bytes, so bigger pieces change no period, and a frame is at most
/// this late on screen; a recording of small reads (a USB adapter hands on
/// 62 bytes at a time) would wake the window for each otherwise.
constexpr double LeastWakeSeconds = 0.02;
/// Bytes one tick hands over at most, so the window stays answering.
constexpr std::uint64_t MostPerTick = 1 << 20;

std::runtime_error CannotPlay(const std::string& path, const std::string& why) {
    return std::runtime_error("cannot play the recording " + PrintableText(path) + ": " + why);
}

} // namespace

RecordingPlayer::RecordingPlayer(const std::string& path, int baud, DecoderState& decoder,
                                 QObject* parent)
    : LineSource(parent), path_(path),
      name_(QString::fromStdString(PrintableText(std::filesystem::path(path).filename().string()))),
      baud_(baud > 0 ? baud : 115200), decoder_(decoder) {
    // Looked at before the open: a terminal or a pipe is no recording, and
    // opening a serial port would change its lines.
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0)
        throw CannotPlay(path, errno == ENOENT ? "there is no such file" : SystemReason(errno));
    if (S_ISDIR(node.st_mode)) throw CannotPlay(path, "it is a folder, not a file");
    if (!S_ISREG(node.st_mode))
        throw CannotPlay(path, "it is no file but a device or a pipe; a recording is a file that "
                               "serialcam --record wrote");
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) throw CannotPlay(path, SystemReason(errno));
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd_);
        throw CannotPlay(path, "it is no file");
    }
    size_ = static_cast<std::uint64_t>(opened.st_size);
    if (size_ == 0) {
        ::close(fd_);
        throw CannotPlay(path, "it is empty: there is nothing to play");
    }
    try {
        index_ = IndexFile::Open(IndexPathOf(path), size_);
    } catch (const std::exception& e) {
        index_.reset();
        pendingWarning_ = QString::fromUtf8(e.what()) + "; it plays at the line's pace";
    }
    duration_ = static_cast<double>(size_) * BitsPerByte / baud_;
    if (index_) {
        duration_ = 0;
        LoadThrough(0);
        if (const std::optional<TimedRead> last = index_->LastRead(); last && !reads_.empty()) {
            duration_ =
                std::max({duration_, shift_ + last->Seconds, reads_.front().Read.Seconds + shift_});
            // A rest longer than any read: it plays at the line's pace, and
            // that is said as it starts.
            if (size_ - last->Offset > LongestRead) {
                duration_ += static_cast<double>(size_ - last->Offset) * BitsPerByte / baud_;
                if (pendingWarning_.isEmpty() && !toldEarlyEnd_) {
                    toldEarlyEnd_ = true;
                    pendingWarning_ = EarlyEnd(last->Offset);
                }
            }
        }
    } else {
        indexOver_ = true;
    }
    block_.resize(BlockSize);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &RecordingPlayer::Tick);
}

RecordingPlayer::~RecordingPlayer() {
    if (fd_ >= 0) ::close(fd_);
}

void RecordingPlayer::Play() {
    playing_ = true;
    if (!pendingWarning_.isEmpty())
        emit Warned(pendingWarning_);
    else if (!index_)
        emit Noted("the recording " + name_ + " has no index of its times beside it; it plays at " +
                   QString::number(baud_) + " baud, as the line would have brought it");
    pendingWarning_.clear();
    Anchor();
    // The first bytes at once: what is due at the start is not held back.
    timer_.start(0);
    TellState();
}

LineSource::State RecordingPlayer::SourceState() const {
    if (!playing_) return LineSource::State::Taken;
    if (atEnd_) return LineSource::State::Ended;
    return paused_ ? LineSource::State::Paused : LineSource::State::Delivering;
}

LineSource::Read RecordingPlayer::Input() {
    return {std::exchange(unread_, {}), LineSource::Clock::now(), std::nullopt};
}

void RecordingPlayer::Move() {
    // An index whose last line is not its latest time: the length grows to
    // the place, so the place never lies beyond it.
    duration_ = std::max(duration_, Position());
    emit Moved();
    TellState();
}

void RecordingPlayer::TellState() {
    const LineSource::State now = SourceState();
    if (now == told_) return;
    told_ = now;
    emit Changed(now);
}

void RecordingPlayer::LoadThrough(std::uint64_t offset) {
    // The reads before the least offset still asked about are let go as the
    // index is read, so an index of one line a byte is held a piece at a time.
    const std::uint64_t decoderAt = feeding_.empty() ? position_ : feedingAt_;
    const std::uint64_t low = std::min(offset, decoderAt > 0 ? decoderAt - 1 : 0);
    while (!indexOver_ && (reads_.empty() || reads_.back().Read.Offset <= offset)) {
        while (reads_.size() > 1 && reads_[1].Read.Offset <= low)
            reads_.pop_front();
        const std::optional<TimedRead> read = index_->Next();
        if (!read) {
            IndexEnded();
            break;
        }
        if (reads_.empty() && read->Offset > 0 && index_->Where().Reader.Lines == 2)
            // Bytes recorded before there was an index: paced, ahead of the rest.
            shift_ = static_cast<double>(read->Offset) * BitsPerByte / baud_;
        reads_.push_back({*read, index_->Where()});
    }
}

void RecordingPlayer::IndexEnded() {
    indexOver_ = true;
    const QString indexName = QString::fromStdString(PrintableText(IndexPathOf(path_)));
    QString sentence;
    if (index_->Problem()) {
        sentence = "the index " + indexName + " " + QString::fromStdString(*index_->Problem()) +
                   "; what comes after it plays at the line's pace";
    } else if (!reads_.empty() && size_ - reads_.back().Read.Offset > LongestRead) {
        // Ended well, but before its recording did (a crash, a full disk,
        // the index of a shorter recording): no read is that long.
        if (!toldEarlyEnd_) sentence = EarlyEnd(reads_.back().Read.Offset);
        toldEarlyEnd_ = true;
    } else {
        return;
    }
    pacedAfterIndex_ = true;
    if (!reads_.empty())
        duration_ = std::max(duration_, reads_.back().Read.Seconds + shift_ +
                                            static_cast<double>(size_ - reads_.back().Read.Offset) *
                                                BitsPerByte / baud_);
    if (toldIndexTrouble_ || sentence.isEmpty()) return;
    toldIndexTrouble_ = true;
    if (playing_)
        emit Warned(sentence);
    else
        pendingWarning_ = sentence;
}

QString RecordingPlayer::EarlyEnd(std::uint64_t lastOffset) const {
    return "the index " + QString::fromStdString(PrintableText(IndexPathOf(path_))) +
           " ends at byte " + QString::number(lastOffset) + " of the recording's " +
           QString::number(size_) + "; the rest plays at the line's pace";
}

RecordingPlayer::Stretch RecordingPlayer::StretchAt(std::uint64_t offset) {
    LoadThrough(offset);
    if (reads_.empty()) return {0, size_, 0, true};
    if (offset < reads_.front().Read.Offset) {
        // Only before the index's first read: older reads are let go.
        return {0, reads_.front().Read.Offset, 0, true};
    }
    // The last read beginning at or before offset.
    auto after =
        std::upper_bound(reads_.begin(), reads_.end(), offset,
                         [](std::uint64_t at, const LoadedRead& r) { return at < r.Read.Offset; });
    const LoadedRead& in = *std::prev(after);
    const double seconds = in.Read.Seconds + shift_;
    if (after != reads_.end()) return {in.Read.Offset, after->Read.Offset, seconds, false};
    return {in.Read.Offset, size_, seconds, pacedAfterIndex_};
}

double RecordingPlayer::TimeAt(std::uint64_t offset) {
    const Stretch stretch = StretchAt(offset);
    if (!stretch.Paced) return stretch.Seconds;
    return stretch.Seconds + static_cast<double>(offset - stretch.Begin) * BitsPerByte / baud_;
}

std::uint64_t RecordingPlayer::DecoderAt() const {
    const std::uint8_t* rest = decoder_.RxText.data();
    if (!feeding_.empty() && rest >= feeding_.data() && rest <= feeding_.data() + feeding_.size())
        return feedingAt_ + static_cast<std::uint64_t>(rest - feeding_.data());
    return position_;
}

double RecordingPlayer::Clock() {
    // The decoder has just passed the start marker: it is the byte before
    // the rest it holds.
    const std::uint64_t at = DecoderAt();
    return TimeAt(at > 0 ? at - 1 : 0);
}

void RecordingPlayer::FrameStarted() {
    const std::uint64_t at = DecoderAt();
    Start start;
    start.Number = ++startsSoFar_;
    start.Offset = at > 0 ? at - 1 : 0;
    start.StartSeen = decoder_.StartSeen;
    start.LastStartTime = decoder_.LastStartTime;
    LoadThrough(start.Offset);
    if (!reads_.empty() && reads_.front().Read.Offset <= start.Offset) {
        auto after = std::upper_bound(
            reads_.begin(), reads_.end(), start.Offset,
            [](std::uint64_t offset, const LoadedRead& r) { return offset < r.Read.Offset; });
        start.Read = *std::prev(after);
    }
    starts_.push_back(start);
    if (starts_.size() > StartsKept) starts_.pop_front();
}

void RecordingPlayer::FrameShown() {
    shownInFeed_ = true;
    ++framesShown_;
    shownStart_ = startsSoFar_;
}

std::uint64_t RecordingPlayer::DueBy(double due) {
    std::uint64_t at = position_;
    while (at < size_ && at - position_ < MostPerTick) {
        const Stretch stretch = StretchAt(at);
        if (!stretch.Paced) {
            if (stretch.Seconds > due) return at;
            at = stretch.End;
            continue;
        }
        const double into = (due - stretch.Seconds) * baud_ / BitsPerByte;
        if (into < 0) return at;
        const std::uint64_t reach = stretch.Begin + static_cast<std::uint64_t>(into);
        if (reach < stretch.End) return std::max(at, reach);
        at = stretch.End;
    }
    return std::min(at, size_);
}

std::span<const std::uint8_t> RecordingPlayer::BlockAt(std::uint64_t limit) {
    if (position_ < blockAt_ || position_ >= blockAt_ + blockBytes_) {
        // Read once a block: a piece cut short at an end marker is taken on
        // from the same block, not read again.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size_ - position_, BlockSize));
        ssize_t got;
        do {
            got = ::pread(fd_, block_.data(), want, static_cast<off_t>(position_));
        } while (got < 0 && errno == EINTR);
        blockAt_ = position_;
        blockBytes_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (got <= 0) {
            // Shorter than it was (cut while it plays) or unreadable: it ends here.
            if (got < 0)
                emit Warned("the recording " + name_ + " cannot be read further: " +
                            QString::fromStdString(SystemReason(errno)));
            size_ = position_;
            return {};
        }
    }
    const std::size_t into = static_cast<std::size_t>(position_ - blockAt_);
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes_ - into, limit - position_));
    return std::span<const std::uint8_t>(block_.data() + into, length);
}

void RecordingPlayer::Feed(std::uint64_t limit, bool toNextFrame) {
    shownInFeed_ = false;
    limit = std::min(limit, size_);
    while (position_ < limit) {
        std::span<const std::uint8_t> piece = BlockAt(limit);
        if (piece.empty()) break;
        if (toNextFrame) {
            // Up to the next end marker that can end a frame, so the frame it
            // ends is the one shown: outside a frame, one after a start.
            const std::uint8_t* from = piece.data();
            if (!decoder_.InFrame)
                from = static_cast<const std::uint8_t*>(
                    std::memchr(piece.data(), FrameStart, piece.size()));
            if (from) {
                const std::size_t left =
                    piece.size() - static_cast<std::size_t>(from - piece.data());
                if (const void* end = std::memchr(from, FrameEnd, left))
                    piece = piece.first(static_cast<const std::uint8_t*>(end) - piece.data() + 1);
            }
        }
        feedingAt_ = position_;
        feeding_ = piece;
        unread_ = piece;
        emit BytesWaiting();
        unread_ = {};
        feeding_ = {};
        position_ += piece.size();
        // The reads the decoder is past are let go; the one the last byte
        // played came in stays.
        while (reads_.size() > 1 && reads_[1].Read.Offset < position_)
            reads_.pop_front();
        if (toNextFrame && shownInFeed_) break;
    }
    if (position_ >= size_) Finish();
}

void RecordingPlayer::Anchor() {
    wallAnchor_ = SteadySeconds();
    recordingAnchor_ = position_ < size_ ? TimeAt(position_) : Position();
}

void RecordingPlayer::Tick() {
    if (paused_ || atEnd_) return;
    if (speed_ == AsFastAsItGoes) {
        Feed(position_ + BlockSize, false);
    } else {
        const double due = recordingAnchor_ + (SteadySeconds() - wallAnchor_) * speed_;
        Feed(DueBy(due), false);
    }
    Move();
    Schedule();
}

void RecordingPlayer::Schedule() {
    if (paused_ || atEnd_ || !playing_) return;
    if (speed_ == AsFastAsItGoes) {
        timer_.start(0);
        return;
    }
    const double due = recordingAnchor_ + (SteadySeconds() - wallAnchor_) * speed_;
    const double wait = std::max((TimeAt(position_) - due) / speed_, LeastWakeSeconds);
    timer_.start(std::clamp(static_cast<int>(std::ceil(wait * 1000)), 0, 1000));
}

void RecordingPlayer::Finish() {
    if (atEnd_) return;
    atEnd_ = true;
    timer_.stop();
    pausedAt_ = Position();
    if (decoder_.InFrame) {
        emit Broken();
        if (!toldCut_)
            emit Warned("the recording " + name_ +
                        " ends inside a picture: its last part cannot be shown");
        toldCut_ = true;
    }
    if (framesShown_ == 0 && !toldNoPictures_) {
        toldNoPictures_ = true;
        emit Warned("the recording " + name_ +
                    " holds no picture of the camera: is it a recording of its line?");
    }
    duration_ = std::max(duration_, Position());
    Move();
    emit Ended();
    // Looping, it plays again from the start, on a turn of its own.
    if (loop_ && !paused_ && framesShown_ > 0)
        QTimer::singleShot(0, this, [this] {
            if (loop_ && atEnd_ && !paused_) Restart();
        });
}

std::optional<std::int64_t> RecordingPlayer::WallMsAt(double seconds) const {
    if (!index_ || !index_->StartMicroseconds()) return std::nullopt;
    return *index_->StartMicroseconds() / 1000 +
           static_cast<std::int64_t>(std::llround(seconds * 1000));
}

double RecordingPlayer::Position() {
    if (position_ == 0) return 0;
    return TimeAt(position_ - 1);
}

void RecordingPlayer::Pause() {
    if (paused_) return;
    // Where the recording's time stood: the gap to the next read is kept.
    if (!atEnd_) {
        const double due = speed_ == AsFastAsItGoes
                               ? Position()
                               : recordingAnchor_ + (SteadySeconds() - wallAnchor_) * speed_;
        pausedAt_ = position_ < size_
                        ? std::clamp(due, Position(), std::max(Position(), TimeAt(position_)))
                        : Position();
    }
    paused_ = true;
    stepped_ = false;
    timer_.stop();
    Move();
}

void RecordingPlayer::Resume() {
    if (!paused_) return;
    if (atEnd_) {
        Restart();
        if (paused_) Resume();
        return;
    }
    paused_ = false;
    stepped_ = false;
    wallAnchor_ = SteadySeconds();
    recordingAnchor_ = pausedAt_;
    Schedule();
    Move();
}

void RecordingPlayer::TogglePause() {
    if (atEnd_) {
        // At the end, the key that plays plays it again.
        paused_ = false;
        Restart();
        return;
    }
    paused_ ? Resume() : Pause();
}

void RecordingPlayer::SetLoop(bool loop) {
    if (loop_ == loop) return;
    loop_ = loop;
    Move();
}

void RecordingPlayer::JumpTo(std::uint64_t offset) {
    timer_.stop();
    if (decoder_.InFrame) emit Broken();
    decoder_.InFrame = false;
    // No period across a jump: the frame before is not the one before it.
    decoder_.StartSeen = false;
    reads_.clear();
    if (index_) {
        index_->Resume({});
        indexOver_ = false;
        pacedAfterIndex_ = false;
    }
    starts_.clear();
    startsSoFar_ = 0;
    shownStart_ = 0;
    position_ = offset;
    atEnd_ = false;
    stepFoundNone_ = false;
    if (index_) LoadThrough(offset);
}

void RecordingPlayer::Restart() {
    JumpTo(0);
    pausedAt_ = 0;
    GoOnFromHere();
}

void RecordingPlayer::SeekTo(double seconds) {
    seconds = std::clamp(seconds, 0.0, duration_);
    // The first byte that came at seconds or later: the frame it opens.
    const double before = std::nextafter(seconds, 0.0);
    JumpTo(0);
    std::uint64_t offset = 0;
    if (!index_ || seconds <= shift_) {
        offset = static_cast<std::uint64_t>(seconds * baud_ / BitsPerByte);
    } else {
        // The index halved, not read through: the read before, and on from it.
        if (const auto found = index_->FindBefore(seconds - shift_)) {
            reads_.clear();
            index_->Resume(found->second);
            reads_.push_back({found->first, found->second});
            position_ = found->first.Offset;
        }
        offset = DueBy(before);
        while (offset < size_ && offset >= position_ + MostPerTick) {
            position_ = offset;
            offset = DueBy(before);
        }
    }
    offset = std::min(offset, size_ - 1);
    if (offset > 0) {
        // From just after an end marker: a 253 is a pixel too, so the
        // frame seeked into begins at the next byte after one.
        position_ = offset - 1;
        const std::uint64_t reach = std::min(size_, offset + StepReach);
        while (position_ < reach) {
            const std::span<const std::uint8_t> piece = BlockAt(reach);
            if (piece.empty()) break;
            if (const void* end = std::memchr(piece.data(), FrameEnd, piece.size())) {
                position_ += static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(end) -
                                                        piece.data()) +
                             1;
                break;
            }
            position_ += piece.size();
        }
        offset = std::min(position_, size_ - 1);
    }
    position_ = offset;
    LoadThrough(offset);
    GoOnFromHere();
}

void RecordingPlayer::GoOnFromHere() {
    stepped_ = false;
    if (paused_) {
        StepOn();
    } else {
        Anchor();
        timer_.start(0);
    }
    Move();
}

void RecordingPlayer::SetSpeed(double factor) {
    speed_ = factor > 0 ? factor : AsFastAsItGoes;
    Anchor();
    timer_.stop();
    Schedule();
    Move();
}

void RecordingPlayer::StepOn() {
    paused_ = true;
    stepped_ = true;
    stepFoundNone_ = false;
    timer_.stop();
    if (atEnd_) return;
    Feed(std::min(size_, position_ + StepReach), true);
    pausedAt_ = Position();
    if (shownInFeed_ || atEnd_) return;
    // Bytes that make no picture: the step ends there, and the next goes on.
    stepFoundNone_ = true;
    if (toldNoFrameNear_) return;
    toldNoFrameNear_ = true;
    emit Warned("no picture in " + QString::number(StepReach / 1024) + " KB of the recording " +
                name_ + ", up to " + QString::number(Position(), 'f', 1) +
                " s into it; each step looks on from there");
}

void RecordingPlayer::StepForward() {
    StepOn();
    Move();
}

void RecordingPlayer::StepBack() {
    const std::uint64_t wanted = shownStart_ > 1 ? shownStart_ - 1 : 0;
    const auto start = std::find_if(starts_.begin(), starts_.end(),
                                    [&](const Start& s) { return s.Number == wanted; });
    if (wanted == 0 || start == starts_.end()) return;
    const Start from = *start;
    paused_ = true;
    timer_.stop();
    emit Broken();
    decoder_.InFrame = false;
    decoder_.StartSeen = from.StartSeen;
    decoder_.LastStartTime = from.LastStartTime;
    // The index from the read the start marker came in.
    reads_.clear();
    if (index_) {
        if (from.Read) {
            index_->Resume(from.Read->After);
            reads_.push_back(*from.Read);
        } else {
            index_->Resume({});
        }
        indexOver_ = false;
        pacedAfterIndex_ = false;
    }
    starts_.erase(start, starts_.end());
    startsSoFar_ = wanted - 1;
    position_ = from.Offset;
    atEnd_ = false;
    StepOn();
    Move();
}
