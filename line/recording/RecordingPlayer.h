#pragma once
// A recording of the line played as if it came again: its bytes handed to
// the decoder at the times its index says they were read, with the decoder's
// clock reading the recording's time, so the periods are the ones seen live.

#include "core/decode/Decoder.h"
#include "core/recording/RecordingIndex.h"
#include "line/LineSource.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

/// Reads the recording and its index as they play, a block at a time, so a
/// recording of any length opens at once and plays in bounded memory. A
/// recording without an index plays paced at the line's speed, as it would
/// have come; so does the part after an index that ends early. As a
/// LineSource it is Taken until Play(), then Delivering, Paused or Ended, and
/// says Broken where a frame open is cut: at a step back, and at an end
/// inside a frame.
class RecordingPlayer : public LineSource {
    Q_OBJECT
  public:
    /// Bytes handed over at once, at most.
    static constexpr std::size_t BlockSize = 64 * 1024;
    /// Frame starts remembered for stepping back, at most.
    static constexpr std::size_t StartsKept = 4096;
    /// Bytes a step looks through for the next frame, at most, so that a
    /// step over bytes that make no picture leaves the window answering.
    static constexpr std::uint64_t StepReach = 256 * 1024;
    /// A last read longer than the port ever hands over in one read: the
    /// index ended before its recording did.
    static constexpr std::uint64_t LongestRead = 64 * 1024;
    /// The speed "as fast as it goes".
    static constexpr double AsFastAsItGoes = 0;

    /// Opens the recording at path (and its index beside it, IndexPathOf)
    /// for a decoder whose state is decoder; baud paces what has no times.
    /// Throws std::runtime_error with a sentence naming the file when it
    /// cannot be played: missing, no file, empty, unreadable.
    RecordingPlayer(const std::string& path, int baud, DecoderState& decoder,
                    QObject* parent = nullptr);
    ~RecordingPlayer() override;

    /// Starts playing, at 1x, from the first byte: each piece due is said
    /// with BytesWaiting and taken with Input() at once.
    void Play();

    LineSource::State SourceState() const override;
    int Baud() const override { return baud_; }
    /// The piece due now, while BytesWaiting is said; none after.
    Read Input() override;
    bool Live() const override { return false; }
    std::optional<double> OwnTime() override { return Clock(); }

    /// The recording's time, in seconds, of the byte the decoder stands at:
    /// its clock while a recording plays.
    double Clock();
    /// The decoder took a start marker; remembered for stepping back.
    void FrameStarted() override;
    /// A frame is on screen.
    void FrameShown() override;

    void Pause();
    void Resume();
    void TogglePause();
    /// Plays on to the next frame shown, and pauses.
    void StepForward();
    /// Shows the frame before the one on screen again, with its period, and
    /// pauses; nothing when that one is no longer remembered.
    void StepBack();
    /// A factor of the recorded pace, or AsFastAsItGoes.
    void SetSpeed(double factor);
    /// Plays on from seconds into the recording (the frame that begins
    /// there or next); paused, that frame is shown.
    void SeekTo(double seconds);
    /// From the first byte again, paused or not as it was; from the end, playing.
    void Restart();
    /// Whether it starts again at its end.
    void SetLoop(bool loop);
    bool Loops() const { return loop_; }
    /// The last move was a step, and it is paused on the frame it showed.
    bool Stepped() const { return stepped_; }
    /// A step looked through StepReach bytes and found no frame.
    bool StepFoundNone() const { return stepFoundNone_; }

    double Speed() const { return speed_; }
    bool Paused() const { return paused_; }
    bool AtEnd() const { return atEnd_; }
    /// The recording's time of the last byte played, in seconds.
    double Position();
    /// How long the recording lasts, in seconds, as far as is known.
    double Duration() const { return duration_; }
    /// The recording as given.
    const std::string& Path() const override { return path_; }
    /// The wall-clock time, ms since the Unix epoch, of seconds into the
    /// recording, when its index names its start.
    std::optional<std::int64_t> WallMsAt(double seconds) const override;
    /// The index's reads held in memory now: the read in effect and those of
    /// the piece the decoder takes, whatever the index's length.
    std::size_t ReadsHeld() const { return reads_.size(); }
    /// Frames shown since it began to play.
    std::uint64_t FramesShown() const { return framesShown_; }

  signals:
    /// The place, the pause, the speed or the end changed. (Noted says a
    /// recording has no index; Warned what is wrong with it or its index.)
    void Moved();
    /// The last byte was played; the last frame stays.
    void Ended();

  private:
    /// After a jump (from the start, a seek): paused, the frame there is
    /// shown; playing, it plays on from there at once.
    void GoOnFromHere();
    /// A stretch of bytes that came at one time, or paced from one.
    struct Stretch {
        std::uint64_t Begin = 0;
        std::uint64_t End = 0;
        double Seconds = 0; ///< when its first byte came
        bool Paced = false; ///< its bytes follow at the line's speed
    };
    /// A read of the index, and where the index stands after it.
    struct LoadedRead {
        TimedRead Read;
        IndexFile::Place After;
    };
    /// What stepping back to a frame needs: its start marker's place, the
    /// decoder's clock state before it, and the index there.
    struct Start {
        std::uint64_t Number = 0;
        std::uint64_t Offset = 0;
        bool StartSeen = false;
        double LastStartTime = 0;
        std::optional<LoadedRead> Read;
    };

    Stretch StretchAt(std::uint64_t offset);
    double TimeAt(std::uint64_t offset);
    /// Reads the index on until a read begins after offset, or it ends.
    void LoadThrough(std::uint64_t offset);
    void IndexEnded();
    /// The sentence for an index whose last read, at lastOffset, is far from the end.
    QString EarlyEnd(std::uint64_t lastOffset) const;
    /// The file offset the decoder stands at while it takes a piece.
    std::uint64_t DecoderAt() const;
    /// The stretch of the block read that holds position_, up to limit; reads when needed.
    std::span<const std::uint8_t> BlockAt(std::uint64_t limit);
    /// Starts the decoder afresh at offset, with the index from the read that holds it.
    void JumpTo(std::uint64_t offset);
    /// Shows the next frame, looking through StepReach bytes at most.
    void StepOn();
    /// Where the bytes due by the recording's time due end.
    std::uint64_t DueBy(double due);
    /// Hands bytes to the decoder up to limit, or up to the next frame shown.
    void Feed(std::uint64_t limit, bool toNextFrame);
    void Tick();
    void Schedule();
    void Anchor();
    void Finish();
    /// Says Moved, then TellState.
    void Move();
    /// Says Changed when the state is another than last said.
    void TellState();

    std::string path_;
    QString name_;
    int baud_;
    DecoderState& decoder_;
    bool playing_ = false; ///< Play() was called: someone takes what is said
    LineSource::State told_ = LineSource::State::Taken;
    std::span<const std::uint8_t> unread_; ///< the piece said with BytesWaiting, until taken
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;

    std::optional<IndexFile> index_;
    bool indexOver_ = false;       ///< the index gives no more reads
    bool pacedAfterIndex_ = false; ///< it ended early: what follows its last read is paced
    double shift_ = 0;             ///< untimed bytes before the first read come first, paced
    std::deque<LoadedRead> reads_; ///< the read in effect first, then those read ahead

    std::vector<std::uint8_t> block_;
    std::uint64_t blockAt_ = 0;             ///< the file offset of block_'s first byte
    std::size_t blockBytes_ = 0;            ///< bytes of block_ read
    std::uint64_t feedingAt_ = 0;           ///< the file offset of feeding_'s first byte
    std::span<const std::uint8_t> feeding_; ///< the bytes the decoder has now

    double speed_ = 1;
    bool paused_ = false;
    bool atEnd_ = false;
    bool shownInFeed_ = false;
    double wallAnchor_ = 0;
    double recordingAnchor_ = 0;
    double pausedAt_ = 0; ///< the recording's time it stopped at: a resume goes on from there
    bool loop_ = false;
    bool stepped_ = false;
    bool stepFoundNone_ = false;
    bool toldNoFrameNear_ = false;
    double duration_ = 0;
    std::uint64_t framesShown_ = 0;
    QString pendingWarning_; ///< found before anyone listened; said when playing starts
    bool toldIndexTrouble_ = false;
    bool toldEarlyEnd_ = false;
    bool toldCut_ = false;
    bool toldNoPictures_ = false;

    std::deque<Start> starts_;
    std::uint64_t startsSoFar_ = 0;
    std::uint64_t shownStart_ = 0; ///< the start number of the frame on screen
    QTimer timer_;
};
