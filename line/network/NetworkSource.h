#pragma once
// A serial port served over the network, read as a source of the line's
// bytes: rfc2217:// through the Telnet layer, with the remote port's speed
// and 8N1 set and checked, socket:// as the bytes come. Connected without
// ever waiting on the event thread, and connected again by itself when the
// connection drops. It only connects: nothing ever listens on a port.

#include "core/network/NetworkAddress.h"
#include "core/network/TelnetCodec.h"
#include "line/LineSource.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

/// Its life:
///
///     Open()            --------------------------------------> Connecting
///     Connecting --the server took it (Connected / LineBack)---> Up
///     Up         --PauseFor()----------------------------------> Paused
///     Paused     --the pause is over---------------------------> Up
///     Connecting --the try failed------------------------------> Away
///     Up, Paused --the connection dropped (LineDropped)--------> Away
///     Away       --the next try, at once, then backing off-----> Connecting
///     any        --Close()-------------------------------------> Closed
///
/// A connection counts as taken once the server sent a byte that is no
/// text, or kept it open for SettleTime: a server whose port is taken
/// (ser2net's "Port already in use") says so in text and closes, which is
/// said as such and never handed on as the line's bytes.
class NetworkSource : public LineSource {
    Q_OBJECT
  public:
    enum class Stage { Closed, Connecting, Up, Paused, Away };
    Q_ENUM(Stage)

    /// The longest a name's lookup and the connection together may take.
    static constexpr std::chrono::milliseconds ConnectTimeout{10000};
    /// How long a server may keep the connection before it counts as taken.
    static constexpr std::chrono::milliseconds SettleTime{250};
    /// How long the server may take to answer the remote port's settings.
    static constexpr std::chrono::milliseconds AnswerTime{3000};
    /// The longest wait between two tries while the server is away.
    static constexpr std::chrono::milliseconds LongestRetry{3000};

    explicit NetworkSource(QObject* parent = nullptr);
    ~NetworkSource() override;
    NetworkSource(const NetworkSource&) = delete;
    NetworkSource& operator=(const NetworkSource&) = delete;

    /// Starts connecting to the address typed, its remote port to run at
    /// baud; returns at once. Connected or ConnectFailed tells how the first
    /// try went; after a failure it is tried again until Close().
    /// @throws SerialError with advice when typed is no address serialcam takes
    void Open(const std::string& typed, int baud);
    /// Lets the connection go and stops trying. Harmless when closed.
    void Close();

    Stage Current() const { return stage_; }
    State SourceState() const override;
    /// The address as typed; empty while closed.
    const std::string& Path() const override { return typed_; }
    /// HOST:PORT, for titles and the panel; empty while closed.
    std::string Short() const;
    int Baud() const override { return baud_; }
    /// Sets the remote port's speed (rfc2217://) or only the line's pace (socket://).
    void SetBaud(int baud);
    /// Whether the remote port's speed can be set: an rfc2217:// address
    /// whose server did not refuse the COM-PORT option.
    bool SetsRemoteSpeed() const;
    /// The speed last asked of the remote port and where its answer stands;
    /// not asked while there is no Telnet connection.
    RemoteSpeed AskedSpeed() const { return codec_ ? codec_->Speed() : RemoteSpeed{}; }
    /// Whether a connection was ever taken since Open().
    bool EverTaken() const { return everTaken_; }

    Read Input() override;
    void PauseFor(std::chrono::milliseconds pause) override;

  signals:
    /// The first connection since Open() was taken; LineTaken follows.
    void Connected();
    /// The first try since Open() failed; sentence names HOST:PORT and what
    /// to do. It is tried again meanwhile.
    void ConnectFailed(const QString& sentence);

  private:
    void Enter(Stage next);
    void Try();
    void ConnectNext();
    void ConnectDone();
    void Settled();
    void TimedOut();
    /// Reads what the socket holds into pending_; false when the connection ended (error_ says
    /// how).
    bool ReadSocket();
    void OnReadable();
    void Resume();
    /// A try or a connection ended for the reason given.
    void Failed(const std::string& sentence, bool fromInput);
    void Send(const std::vector<std::uint8_t>& bytes);
    void Flush();
    void CheckAnswers(bool final);
    void CloseSocket();
    /// The sentence for a connection that ended, from what it held.
    std::string EndedSentence() const;

    Stage stage_ = Stage::Closed;
    std::string typed_;
    NetworkAddress address_;
    int baud_ = 115200;
    bool everTaken_ = false;
    bool taken_ = false;  ///< the current connection counts as taken
    bool holding_ = true; ///< only text has come on this connection yet
    int generation_ = 0;  ///< tries before this one are stale
    int lookupId_ = -1;
    int fd_ = -1;
    int error_ = 0; ///< why the connection ended or the try failed, an errno value
    std::vector<std::vector<std::uint8_t>> addresses_; ///< the host's, as sockaddr bytes
    std::size_t nextAddress_ = 0;
    std::unique_ptr<TelnetCodec> codec_;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    QTimer retry_, timeout_, settle_, pause_, answers_;
    int retries_ = 0;                    ///< tries failed since the last taken
    std::vector<std::uint8_t> pending_;  ///< line bytes not handed over yet
    std::vector<std::uint8_t> buffer_;   ///< what the last Input() handed over
    std::vector<std::uint8_t> outgoing_; ///< what the server is still to be sent
    Clock::time_point lastInputAt_{};
    std::optional<Clock::time_point> resumedAt_;
    std::string lastFailure_; ///< the last sentence said while away
    bool refusedSaid_ = false, unansweredSaid_ = false, framingSaid_ = false;
    std::uint32_t speedSaid_ = 0; ///< the asked speed whose differing answer was said
};
