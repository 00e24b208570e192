#include "line/LineSession.h"

#include "core/network/NetworkAddress.h"
#include "core/render/Module1.h"
#include "core/system/TimeOfDay.h"
#include "core/text/TellUser.h"
#include "line/LineReceiver.h"
#include "line/LineWatch.h"
#include "line/network/NetworkSource.h"
#include "line/recording/LineRecorder.h"
#include "line/recording/RecordingPlayer.h"

#include <QLocale>

#include <chrono>
#include <exception>
#include <utility>

LineSession::LineSession(Clock clock, QObject* parent)
    : QObject(parent), watch_(new LineWatch(LineWatch::QuietTime, this)),
      portReceiver_(new LineReceiver(port_, this)) {
    outputs_.SetPeriodText = [this](const std::string& text) { emit PeriodText(text); };
    outputs_.FrameComplete = [this] {
        emit FrameComplete();
        Source().FrameShown();
    };
    // A source that brings its own times is the clock: a recording's are the times its reads came.
    outputs_.Clock = [this, live = std::move(clock)] {
        if (const std::optional<double> own = Source().OwnTime()) return *own;
        return live();
    };
    outputs_.DecimalPoint = QLocale::system().decimalPoint().toStdString();
    Stats.CountFrom(outputs_);
    // The history and the source listen beside the counters, which keep their own events.
    outputs_.FrameStarted = [this, counted = outputs_.FrameStarted] {
        counted();
        previousStart_ =
            Decoder.StartSeen ? std::optional<double>(Decoder.LastStartTime) : std::nullopt;
        Source().FrameStarted();
    };
    outputs_.FrameEnded = [this, counted = outputs_.FrameEnded](std::uint64_t pixels) {
        counted(pixels);
        KeepFrame(pixels);
    };
    Listen(port_, *portReceiver_);
    connect(&port_, &SerialPort::StrangerUnderName, this,
            [](const std::string& sentence) { TellUser(sentence); });
    connect(watch_, &LineWatch::Changed, this, &LineSession::StateChanged);
}

LineSession::~LineSession() {
    // Its owner hears nothing more: the port's close below is no news to it.
    disconnect();
    // Before the rest goes: the writer may still be telling of a stop.
    recorder_.reset();
    if (network_) network_->disconnect(this);
    networkReceiver_.reset();
    network_.reset();
}

LineSource& LineSession::Live() const {
    if (network_) return *network_;
    return const_cast<SerialPort&>(port_);
}

LineSource& LineSession::Source() const {
    if (player_) return *player_;
    return Live();
}

void LineSession::Listen(LineSource& source, LineReceiver& receiver) {
    connect(&source, &LineSource::BytesWaiting, this, [this, &receiver] { Receive(receiver); });
    connect(&source, &LineSource::LineDropped, this, &LineSession::LineDropped);
    connect(&source, &LineSource::LineBack, this, &LineSession::LineBack);
    connect(&source, &LineSource::Broken, this, [this] { CutFrame(Decoder, outputs_); });
    connect(&source, &LineSource::Changed, this, &LineSession::StateChanged);
    connect(&source, &LineSource::Noted, this,
            [](const QString& sentence) { TellUser(sentence.toStdString()); });
    connect(&source, &LineSource::Warned, this, &LineSession::Warned);
}

void LineSession::Load(const std::string& portPath, int baud) {
    Decoder.PixelCol = 0;
    Decoder.PixelRow = 0;
    Decoder.LastStartTime = 0;
    Decoder.StartSeen = false;
    if (portPath.empty()) {
        // Opened without a port: the speed waits for the one chosen.
        port_.SetBaud(baud);
        return;
    }
    if (IsNetworkAddress(portPath)) {
        auto source = std::make_unique<NetworkSource>();
        source->Open(portPath, baud);
        connect(source.get(), &NetworkSource::ConnectFailed, this, &LineSession::Warned);
        connect(source.get(), &NetworkSource::Connected, this,
                [this] { watch_->Opened(Live().Baud()); });
        UseNetwork(std::move(source));
        return;
    }
    port_.Open(portPath, baud);
    watch_->Opened(baud);
}

void LineSession::UseNetwork(std::unique_ptr<NetworkSource> source) {
    port_.Close();
    CloseNetwork();
    network_ = std::move(source);
    network_->setParent(nullptr);
    networkReceiver_ = std::make_unique<LineReceiver>(*network_);
    Listen(*network_, *networkReceiver_);
    emit StateChanged();
}

void LineSession::CloseNetwork() {
    if (!network_) return;
    // Its close is no news: the line was let go on purpose.
    network_->disconnect(this);
    networkReceiver_.reset();
    network_->Close();
    network_.release()->deleteLater(); // we may be inside one of its signals
}

void LineSession::Receive(LineReceiver& receiver) {
    // An exception must not unwind through Qt's event loop: hand it over.
    try {
        // Counted and recorded before the decoder sees it, so a read that
        // makes the decoder fail is on file too.
        std::size_t got = 0;
        const std::uint64_t whole = Stats.Whole;
        const bool recorded = recorder_ && Source().Live();
        receiver.ReceiveWaiting(Decoder, FrameBuf, outputs_,
                                [this, &got, recorded](std::span<const std::uint8_t> bytes) {
                                    got = bytes.size();
                                    Stats.Received(got);
                                    if (recorded) {
                                        recorder_->Append(bytes);
                                        recordedBytes_ += got;
                                    }
                                    // An observer may remove itself: it is told of
                                    // this read all the same.
                                    if (!readObservers_.empty())
                                        for (const auto& [id, observer] :
                                             std::vector(readObservers_))
                                            observer(bytes);
                                });
        watch_->Read(got, Stats.Whole != whole);
        emit ReadDone();
    } catch (const std::exception& e) {
        emit FatalError(QString::fromUtf8(e.what()));
    }
}

void LineSession::LineDropped() {
    // The picture and the period stay while the line is away; the title and
    // this line are all that tells of it. The frame being collected never
    // gets the rest of its bytes.
    TellUser(Source().Path() + " went away; waiting for it to come back");
    CutFrame(Decoder, outputs_);
    watch_->Stopped();
}

void LineSession::LineBack() {
    TellUser(Source().Path() + " is back");
    watch_->Opened(Source().Baud());
}

void LineSession::LettingGo(const std::string& path, int baud) {
    // Whatever was being collected will never get its end from this line.
    CutFrame(Decoder, outputs_);
    watch_->Stopped();
    if (ReportStats) TellUser(StatsReport(path, baud));
    // The figures are the line's: another one starts them afresh.
    Stats.Restart();
}

void LineSession::PortOpened(int baud) {
    // The port chosen takes the line back from a recording.
    StopPlaying();
    watch_->Opened(baud);
}

void LineSession::PlayRecording(const std::string& path) {
    auto player = std::make_unique<RecordingPlayer>(path, Live().Baud(), Decoder);
    StopPlaying();
    if (port_.PortOpen() || network_) {
        port_.Close();
        CloseNetwork();
        watch_->Stopped();
    }
    CutFrame(Decoder, outputs_);
    // Its first start has no period: the time before it was not the recording's.
    Decoder.StartSeen = false;
    Stats.Restart();
    player_ = std::move(player);
    playerReceiver_ = std::make_unique<LineReceiver>(*player_);
    ownUpTo_.reset();
    Listen(*player_, *playerReceiver_);
    emit PlayerChanged(player_.get());
    emit StateChanged();
    player_->Play();
}

void LineSession::StopPlaying() {
    if (!player_) return;
    emit PlayerChanged(nullptr);
    CutFrame(Decoder, outputs_);
    // The recording's clock is not the line's: the next period starts afresh.
    Decoder.StartSeen = false;
    Stats.Restart();
    playerReceiver_.reset();
    player_.reset();
    emit StateChanged();
}

void LineSession::KeepFrame(std::uint64_t pixels) {
    // The decoder read its clock at this frame's start; the period is the
    // label's, start to start, as a number.
    std::optional<double> period;
    if (previousStart_) {
        period = Decoder.LastStartTime - *previousStart_;
        if (*period < 0) *period += SecondsPerDay;
    }
    // The end's time is the monotonic clock's own, which the decoder is
    // handed too: a clock handed in is read only at starts.
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    double endedAt = SteadySeconds();
    std::int64_t wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
    LineSource& source = Source();
    if (const std::optional<double> own = source.OwnTime()) {
        // A frame with its own time ended when its source says, however fast it comes.
        endedAt = *own;
        // One shown again after a step back is kept already.
        if (ownUpTo_ && endedAt <= *ownUpTo_) return;
        ownUpTo_ = endedAt;
        if (const std::optional<std::int64_t> recorded = source.WallMsAt(endedAt))
            wallMs = *recorded;
    }
    History.Keep(PictureOf(FrameBuf), endedAt, wallMs, period, pixels);
    emit FrameKept();
}

void LineSession::RecordLine(std::unique_ptr<LineRecorder> recorder) {
    const bool wasRecording = recorder_ != nullptr;
    ++recordings_;
    recorder_ = std::move(recorder);
    recordedBytes_ = 0;
    recordingSince_ = SteadySeconds();
    if (!recorder_) {
        if (wasRecording) emit RecordingChanged();
        return;
    }
    // Told on the writer's thread: said, and the recorder let go, on this
    // one; unless that recorder was replaced or stopped meanwhile.
    const int told = recordings_;
    recorder_->WhenStopped([this, told](const std::string& why) {
        QMetaObject::invokeMethod(
            this,
            [this, why, told] {
                if (recorder_ && recordings_ == told) {
                    recorder_.reset();
                    emit RecordingChanged();
                }
                emit Warned(QString::fromStdString(why));
            },
            Qt::QueuedConnection);
    });
    emit RecordingChanged();
}

void LineSession::StopRecording() {
    RecordLine(nullptr);
}

std::optional<LineSession::RecordingFigures> LineSession::Recording() const {
    if (!recorder_) return std::nullopt;
    return RecordingFigures{recorder_->Path(), recordedBytes_, SteadySeconds() - recordingSince_};
}

int LineSession::AddReadObserver(ReadObserver observer) {
    readObservers_.emplace_back(++lastObserver_, std::move(observer));
    return lastObserver_;
}

void LineSession::RemoveReadObserver(int id) {
    std::erase_if(readObservers_, [id](const auto& one) { return one.first == id; });
}

std::string LineSession::StatsReport(const std::string& path, int baud) const {
    return (path.empty() ? "no port" : path) + " at " + std::to_string(baud) +
           " baud: " + StatsSentence(Stats);
}

void LineSession::Unload() {
    if (player_) emit PlayerChanged(nullptr);
    playerReceiver_.reset();
    player_.reset();
    // A frame still open is one the line never ended.
    CutFrame(Decoder, outputs_);
    if (ReportStats) TellUser(StatsReport(Live().Path(), Live().Baud()));
    port_.Close();
    CloseNetwork();
}
