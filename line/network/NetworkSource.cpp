/*
 * Brings a serial port served over TCP to the line's readers on the event thread, with
 * non-blocking sockets, Qt's notifiers and timers. A try runs from the host lookup through the
 * addresses found, one after another, to a connection that is held back until it counts as taken.
 * Bytes then go from the socket through the Telnet codec, if there is one, into pending_, and
 * Input() hands them over in buffer_. A try or a connection that ends goes through Failed(), which
 * closes the socket and starts the timer for the next try. What belongs to one connection is reset
 * in CloseSocket(), so whatever tells how it ended must be read before that.
 */
#include "line/network/NetworkSource.h"

#include "core/line/ListenSchedule.h"
#include "core/text/PrintableText.h"
#include "core/text/SystemReason.h"
#include "line/port/SerialError.h"
#include "line/port/SerialLog.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t ReadSize = 64 * 1024;
// One Input() stops here even if a fast server keeps the socket full, so
// the event loop gets its turn.
constexpr std::size_t MaxInput = 1024 * 1024;
/// More text than any banner: what comes beyond it is the line's.
constexpr std::size_t LongestBanner = 256;

// Keep-alive: a peer that died without a word (a board switched off, a
// cable pulled) is noticed within a minute: 20 s idle, then 5 probes 6 s
// apart; data sent and never acknowledged gives up as soon.
constexpr int KeepIdle = 20, KeepInterval = 6, KeepCount = 5;
// 20 s idle and 5 probes of 6 s make 20 + 5 * 6 = 50 s, so this is the same limit in milliseconds;
// change it together with the three values above.
constexpr unsigned UserTimeoutMs = 50000;

/// Bytes a server's banner is made of: printable ASCII and line ends. The
/// camera's frames open with 253, which is none of them.
bool IsText(std::uint8_t byte) {
    // DEL (0x7F) and everything from 0x80 up is no text, so a single such byte ends the holding
    // back in ReadSocket().
    return (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n' || byte == '\t';
}

// Cuts white space from the end only, such as the line end after a banner; text that is all white
// space becomes empty, which EndedSentence() takes as nothing said.
std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// Takes a copy so that it can be put in lower case: "Port already IN USE" matches too. It is asked
// both of a server's banner and of the whole sentence given to Failed().
bool SaysInUse(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("in use") != std::string::npos || text.find("busy") != std::string::npos;
}

} // namespace

// Wires the timers but starts none. All are single-shot: each start stands for one wait, and
// retry_ and pause_ get their length when they are started.
NetworkSource::NetworkSource(QObject* parent) : LineSource(parent), buffer_(ReadSize) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &NetworkSource::Try);
    timeout_.setSingleShot(true);
    timeout_.setInterval(ConnectTimeout);
    connect(&timeout_, &QTimer::timeout, this, &NetworkSource::TimedOut);
    settle_.setSingleShot(true);
    settle_.setInterval(SettleTime);
    connect(&settle_, &QTimer::timeout, this, &NetworkSource::Settled);
    answers_.setSingleShot(true);
    answers_.setInterval(AnswerTime);
    // The last look at the answers: true lets CheckAnswers() speak of what is still unanswered,
    // which the looks after each read pass over.
    connect(&answers_, &QTimer::timeout, this, [this] { CheckAnswers(true); });
    // A pause is timed to the millisecond, ending shortly before bytes are due.
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &NetworkSource::Resume);
}

NetworkSource::~NetworkSource() {
    // fd_ is a plain number that no member's destructor closes, so it has to be let go here.
    Close();
}

// The one place where stage_ changes. The new stage is stored before Changed goes out, so a slot
// that asks SourceState() sees it; a slot may also change the stage again, so callers must not
// assume it still holds afterwards.
void NetworkSource::Enter(Stage next) {
    if (next != Stage::Paused) pause_.stop();
    // The notifier fires for as long as unread bytes wait, so it must be off during a pause or it
    // would keep the event loop spinning. It is on while connecting because the banner is read
    // then.
    if (readable_) readable_->setEnabled(next == Stage::Up || next == Stage::Connecting);
    if (next == stage_) return;
    stage_ = next;
    emit Changed(SourceState());
}

LineSource::State NetworkSource::SourceState() const {
    switch (stage_) {
    case Stage::Closed:
        return State::Closed;
    case Stage::Connecting:
        // Once a line was up, the tries to get it back still show as Away, so the state does not
        // flip with each try.
        return everTaken_ ? State::Away : State::Taken;
    case Stage::Up:
        return State::Delivering;
    case Stage::Paused:
        return State::Paused;
    case Stage::Away:
        return State::Away;
    }
    return State::Closed;
}

std::string NetworkSource::Short() const {
    // address_ keeps its last value after Close(), so typed_ decides whether there is a name to
    // give.
    return typed_.empty() ? std::string() : ShortName(address_);
}

void NetworkSource::Open(const std::string& typed, int baud) {
    ParsedNetworkAddress parsed = ParseNetworkAddress(typed);
    // Thrown before Close(), so an address that cannot be read leaves the present connection as it
    // was.
    if (!parsed.Address) throw SerialError(parsed.Advice, OpenFailureKind::Missing);
    Close();
    address_ = std::move(*parsed.Address);
    typed_ = typed;
    baud_ = baud;
    // A new address starts afresh: its first connection is told by Connected rather than LineBack,
    // and its first failure by ConnectFailed.
    everTaken_ = false;
    retries_ = 0;
    lastFailure_.clear();
    Try();
}

void NetworkSource::Close() {
    // A lookup's answer may already be on its way when it is aborted; the new number makes Try()'s
    // handler drop it.
    ++generation_;
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    lookupId_ = -1;
    CloseSocket();
    retry_.stop();
    timeout_.stop();
    // Emptied before Enter(), so slots of Changed already find Path() and Short() empty. Enter()
    // also stops a running pause.
    typed_.clear();
    Enter(Stage::Closed);
}

// Ends one connection and clears its state, but leaves stage_, error_, retry_ and timeout_ alone:
// ConnectNext() calls it between two addresses of the same try.
void NetworkSource::CloseSocket() {
    for (QSocketNotifier** notifier : {&readable_, &writable_}) {
        if (!*notifier) continue;
        (*notifier)->setEnabled(false);
        (*notifier)->deleteLater(); // we may be inside its own signal
        *notifier = nullptr;
    }
    // Closed only after the notifiers are off, as the kernel may give the same number to the next
    // file opened.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    codec_.reset();
    settle_.stop();
    answers_.stop();
    pending_.clear();
    outgoing_.clear();
    resumedAt_.reset();
    taken_ = false;
    holding_ = true;
}

void NetworkSource::Try() {
    Enter(Stage::Connecting);
    const int generation = ++generation_;
    // One limit for the whole try: it is not started again for each address, so a host with
    // several silent ones still fails after ConnectTimeout.
    timeout_.start();
    // Looked up on Qt's own threads: a slow name server never holds the window.
    lookupId_ = QHostInfo::lookupHost(
        QString::fromStdString(address_.Host), this, [this, generation](const QHostInfo& info) {
            // The answer belongs to an earlier try or a closed line; it must not touch the
            // addresses of the present one.
            if (generation != generation_) return;
            lookupId_ = -1;
            addresses_.clear();
            for (const QHostAddress& found : info.addresses()) {
                if (found.protocol() == QAbstractSocket::IPv4Protocol) {
                    // Each address is kept as the raw bytes of its own structure, so both families
                    // fit one list and the vector's size is the length connect() needs.
                    sockaddr_in in{};
                    in.sin_family = AF_INET;
                    in.sin_port = htons(address_.Port);
                    // Qt gives an IPv4 address in host order, so it is turned round here; the IPv6
                    // bytes below are in network order already and are copied as they are.
                    in.sin_addr.s_addr = htonl(found.toIPv4Address());
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in);
                    addresses_.emplace_back(bytes, bytes + sizeof in);
                } else if (found.protocol() == QAbstractSocket::IPv6Protocol) {
                    sockaddr_in6 in6{};
                    in6.sin6_family = AF_INET6;
                    in6.sin6_port = htons(address_.Port);
                    const Q_IPV6ADDR raw = found.toIPv6Address();
                    std::memcpy(&in6.sin6_addr, &raw, sizeof raw);
                    in6.sin6_scope_id = found.scopeId().toUInt();
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in6);
                    addresses_.emplace_back(bytes, bytes + sizeof in6);
                }
            }
            // Also met when the lookup itself failed, as that brings no addresses.
            if (addresses_.empty()) {
                Failed("cannot find the host " + PrintableText(address_.Host) + " of " +
                           PrintableText(Short()) +
                           ": check how its name is written, or give its address",
                       false);
                return;
            }
            nextAddress_ = 0;
            error_ = 0;
            ConnectNext();
        });
}

// Starts connecting to the next address that lets it. The index moves on before the attempt, so
// when ConnectDone() finds the first of two addresses refused and calls this again, the second is
// tried; with none left the try has failed.
void NetworkSource::ConnectNext() {
    CloseSocket();
    while (nextAddress_ < addresses_.size()) {
        const std::vector<std::uint8_t>& address = addresses_[nextAddress_++];
        const auto* socketAddress = reinterpret_cast<const sockaddr*>(address.data());
        fd_ = ::socket(socketAddress->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            error_ = errno;
            continue;
        }
        if (::connect(fd_, socketAddress, static_cast<socklen_t>(address.size())) == 0 ||
            errno == EINPROGRESS) {
            // Done when it is writable: then SO_ERROR says how it went.
            writable_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
            connect(writable_, &QSocketNotifier::activated, this, &NetworkSource::ConnectDone);
            return;
        }
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
    }
    // Reached only when the list is used up. error_ is then the last address's, so the sentence
    // speaks of that one alone.
    const std::string name = PrintableText(Short());
    std::string sentence;
    switch (error_) {
    case ECONNREFUSED:
        sentence = "nothing listens on " + name +
                   " (the connection was refused): start the server there (ser2net), or check "
                   "the port number";
        break;
    case ENETUNREACH:
    case EHOSTUNREACH:
        sentence = "no route to " + name +
                   ": check that the machine is on and on a network this one reaches";
        break;
    case ETIMEDOUT:
        sentence = name + " did not answer: check that the machine is on and that no firewall " +
                   "stands in the way";
        break;
    default:
        sentence = "cannot connect to " + name + ": " + SystemReason(error_);
    }
    Failed(sentence, false);
}

void NetworkSource::ConnectDone() {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the result of the connect that went on in the background; being writable
    // alone does not mean it succeeded.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        error_ = error;
        ConnectNext();
        return;
    }
    // A connected socket is writable nearly all the time, so the notifier stays off until Flush()
    // has bytes it could not send.
    writable_->setEnabled(false);
    timeout_.stop();
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &KeepIdle, sizeof KeepIdle);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &KeepInterval, sizeof KeepInterval);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &KeepCount, sizeof KeepCount);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &UserTimeoutMs, sizeof UserTimeoutMs);
    // The same notifier serves Flush() from now on; left connected, ConnectDone() would run again
    // each time there is room to send.
    disconnect(writable_, nullptr, this, nullptr);
    connect(writable_, &QSocketNotifier::activated, this, &NetworkSource::Flush);
    readable_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &NetworkSource::OnReadable);
    qCInfo(SerialLog, "%s connected", PrintableText(typed_).c_str());
    if (address_.Protocol == NetworkProtocol::Telnet) {
        // A new codec for each connection, as the Telnet options are negotiated from the start
        // again; it takes the speed last set, even one set while away.
        codec_ = std::make_unique<TelnetCodec>(static_cast<std::uint32_t>(baud_));
        Send(codec_->TakeToSend());
        answers_.start();
    }
    settle_.start();
}

// Called by settle_ or by OnReadable() at the first byte that is no text, whichever comes first;
// the guard makes the later call do nothing.
void NetworkSource::Settled() {
    if (stage_ != Stage::Connecting || fd_ < 0 || taken_) return;
    taken_ = true;
    retries_ = 0;
    lastFailure_.clear();
    // Kept before everTaken_ is set, since it decides between Connected for the first time and
    // LineBack for a return.
    const bool back = everTaken_;
    everTaken_ = true;
    Enter(Stage::Up);
    if (!back) emit Connected();
    emit LineTaken();
    if (back) emit LineBack();
    // These bytes were read while connecting and have left the socket, so the notifier will not
    // tell of them. The stage is asked again because a slot above may have paused or closed the
    // line.
    if (!holding_ && !pending_.empty() && stage_ == Stage::Up) emit BytesWaiting();
}

void NetworkSource::TimedOut() {
    if (stage_ != Stage::Connecting || taken_) return;
    Failed(PrintableText(Short()) + " did not answer within " +
               std::to_string(ConnectTimeout.count() / 1000) +
               " seconds: check that the machine is on and that no firewall stands in the way",
           false);
}

bool NetworkSource::ReadSocket() {
    if (fd_ < 0) return false;
    // New bytes go behind those still held from earlier reads; pending_ grows by ReadSize before
    // each recv and is cut back to count on the way out.
    std::size_t count = pending_.size();
    for (;;) {
        // From empty, 16 full reads of 64 KiB reach the 1 MiB limit. The rest stays in the socket,
        // and the notifier fires again for it.
        if (count >= MaxInput) break;
        pending_.resize(count + ReadSize);
        const ssize_t n = ::recv(fd_, pending_.data() + count, ReadSize, 0);
        if (n > 0) {
            std::size_t got = static_cast<std::size_t>(n);
            if (codec_) {
                // The codec works within the chunk just read, and the count it returns replaces
                // recv's; the next read starts right behind those bytes.
                got = codec_->Receive({pending_.data() + count, got});
                Send(codec_->TakeToSend());
            }
            if (holding_ && std::any_of(pending_.begin() + static_cast<std::ptrdiff_t>(count),
                                        pending_.begin() + static_cast<std::ptrdiff_t>(count + got),
                                        [](std::uint8_t b) { return !IsText(b); }))
                holding_ = false;
            count += got;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        pending_.resize(count);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // 0 stands for an orderly close by the server, for which EndedSentence() gives no system
        // reason. What was read before the end stays in pending_.
        error_ = n == 0 ? 0 : errno;
        if (codec_) CheckAnswers(false);
        return false;
    }
    pending_.resize(count);
    // 256 bytes of text may still be a banner; with the 257th they are handed on as the line's.
    if (holding_ && pending_.size() > LongestBanner) holding_ = false;
    if (codec_) CheckAnswers(false);
    return true;
}

// Reads pending_, holding_, taken_ and error_, so it must be called before Failed(), which clears
// the first three. A held "Port already in use" followed by a line end gives the in-use sentence;
// bytes no longer held are the line's and are not quoted.
std::string NetworkSource::EndedSentence() const {
    const std::string name = PrintableText(Short());
    const std::string said =
        holding_ ? Trimmed(std::string(pending_.begin(), pending_.end())) : std::string();
    if (!said.empty() && SaysInUse(said))
        return "the port is in use on " + name + " (the server says '" + PrintableText(said) +
               "'): another client has it; close that one, or let the server take more";
    if (!said.empty())
        return name + " closed the connection, saying '" + PrintableText(said) +
               "': check the server's settings for the port";
    if (!taken_)
        return name + " closed the connection at once" +
               (error_ ? " (" + SystemReason(error_) + ")" : std::string()) +
               ": check the server's settings for the port";
    return name + " closed the connection" +
           (error_ ? " (" + SystemReason(error_) + ")" : std::string());
}

void NetworkSource::OnReadable() {
    if (stage_ == Stage::Connecting) {
        // Before it counts as taken, what comes is looked at here: a banner
        // that says the port is taken is never the line's.
        if (!ReadSocket()) {
            Failed(EndedSentence(), false);
            return;
        }
        if (!holding_) Settled();
        return;
    }
    if (stage_ != Stage::Up) return;
    // Nothing is read here: the bytes stay in the socket until Input() is called.
    emit BytesWaiting();
}

LineSource::Read NetworkSource::Input() {
    // The time of a resume is handed over once, with the first Input() after it.
    Read read{{}, Clock::now(), std::exchange(resumedAt_, std::nullopt)};
    if (stage_ != Stage::Up && stage_ != Stage::Paused) return read;
    if (!ReadSocket()) {
        // Both the sentence and the swap below come before Failed(), which empties pending_.
        const std::string sentence = EndedSentence();
        // The bytes that came before the end are the line's all the same.
        if (!holding_)
            std::swap(buffer_, pending_);
        else
            buffer_.clear();
        read.Bytes = {buffer_.data(), buffer_.size()};
        Failed(sentence, true);
        read.At = lastInputAt_ = Clock::now();
        return read;
    }
    read.At = lastInputAt_ = Clock::now();
    // Text that may yet prove a banner stays in pending_; it goes out with later bytes once
    // holding_ ends.
    if (holding_) return read;
    // Swapping hands the bytes over without a copy and lets both vectors keep their memory.
    // buffer_ stays as it is until the next Input().
    std::swap(buffer_, pending_);
    pending_.clear();
    read.Bytes = {buffer_.data(), buffer_.size()};
    return read;
}

void NetworkSource::Failed(const std::string& sentence, bool fromInput) {
    // Read before CloseSocket() resets it: it tells a line that was lost from a try that never got
    // through.
    const bool dropped = taken_;
    ++generation_;
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    lookupId_ = -1;
    CloseSocket();
    timeout_.stop();
    if (stage_ == Stage::Closed) return;
    Enter(Stage::Away);
    // At once after a drop, then backing off: a server restarting is met
    // as soon as it listens, one that is gone costs a try every few seconds.
    const auto wait =
        retries_ == 0
            ? std::chrono::milliseconds(0)
            : std::min(LongestRetry, std::chrono::milliseconds(250) * (1 << std::min(retries_, 4)));
    // Counted after the wait was chosen: failures in a row wait 0, 500, 1000 and 2000 ms, then
    // 4000 cut to LongestRetry's 3000. Settled() sets the count back to 0.
    ++retries_;
    retry_.start(wait);
    qCInfo(SerialLog, "%s: %s; trying again in %d ms", PrintableText(typed_).c_str(),
           sentence.c_str(), static_cast<int>(wait.count()));
    if (dropped) {
        if (fromInput) {
            // We are inside the receive handler: the report waits for the event loop.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The line may have been closed before this runs, and then no drop is
                    // reported. Connecting counts too, as the first retry waits 0 ms and may come
                    // first.
                    if (stage_ == Stage::Away || stage_ == Stage::Connecting) emit LineDropped();
                },
                Qt::QueuedConnection);
        } else {
            emit LineDropped();
        }
        return;
    }
    if (!everTaken_) {
        // The count was just raised, so 1 is the first failure since Open(); later ones are only
        // logged.
        if (retries_ == 1) emit ConnectFailed(QString::fromStdString(sentence));
        return;
    }
    // While a line that was up is waited for, a server that refuses is the
    // usual way of a restart; only its port taken by another is worth saying.
    if (SaysInUse(sentence) && sentence != lastFailure_) {
        // Kept so that tries every few seconds do not repeat the same sentence; a line taken again
        // clears it.
        lastFailure_ = sentence;
        emit Noted(QString::fromStdString(sentence));
    }
}

void NetworkSource::PauseFor(std::chrono::milliseconds pause) {
    if (stage_ != Stage::Up || pause.count() <= 0) return;
    // Reckoned from the last input, not from this call; if nothing is left of the pause, the line
    // simply stays up.
    const auto left = PauseLeft(lastInputAt_, pause, Clock::now());
    if (left.count() <= 0) return;
    pause_.start(left);
    Enter(Stage::Paused);
}

void NetworkSource::Resume() {
    if (stage_ != Stage::Paused) return;
    resumedAt_ = Clock::now();
    Enter(Stage::Up);
    // What came meanwhile is taken now rather than on the event loop's next round.
    pollfd p{fd_, POLLIN, 0};
    // A wait of 0 only looks. Any event counts, so a connection that ended during the pause is
    // found by Input() as well. If a slot of Changed closed the line, fd_ is -1, which poll passes
    // over.
    if (::poll(&p, 1, 0) > 0 && p.revents != 0) emit BytesWaiting();
}

void NetworkSource::SetBaud(int baud) {
    baud_ = baud;
    // Without a codec the speed is only remembered; ConnectDone() gives it to the next Telnet
    // connection.
    if (!codec_) return;
    codec_->SetBaud(static_cast<std::uint32_t>(baud));
    Send(codec_->TakeToSend());
    answers_.start();
}

bool NetworkSource::SetsRemoteSpeed() const {
    // Before the server has been reached nothing is refused yet, so that counts as yes.
    return address_.Protocol == NetworkProtocol::Telnet &&
           (!codec_ || codec_->Option() != ComPortOption::Refused);
}

void NetworkSource::Send(const std::vector<std::uint8_t>& bytes) {
    // Added behind what is still unsent, so the order holds; an empty list, as after a read that
    // calls for no reply, does no harm.
    outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
    Flush();
}

void NetworkSource::Flush() {
    while (fd_ >= 0 && !outgoing_.empty()) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends
        // the process by default.
        const ssize_t n = ::send(fd_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // full, or failing: a read tells how the connection ended
        // The socket may take only a part: of 100 bytes with 60 sent, the last 40 stay first in
        // line.
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + n);
    }
    if (writable_) writable_->setEnabled(fd_ >= 0 && !outgoing_.empty());
}

// Runs after each read with final false, and once AnswerTime is over with true. The flags outlive
// a connection, so a server that drops and comes back does not bring the same notice again.
void NetworkSource::CheckAnswers(bool final) {
    if (!codec_) return;
    const std::string name = PrintableText(Short());
    const ComPortOption option = codec_->Option();
    if (option == ComPortOption::Refused && !refusedSaid_) {
        refusedSaid_ = true;
        emit Noted(QString::fromStdString(
            name + " does not let serialcam set its port's speed (it refused the COM-PORT " +
            "option): the bytes come at the speed the server set; set " + std::to_string(baud_) +
            " baud there if no pictures come"));
        return;
    }
    if (option == ComPortOption::Offered) {
        if (final && !unansweredSaid_) {
            unansweredSaid_ = true;
            emit Noted(QString::fromStdString(
                name + " did not answer serialcam's offer to set its port's speed: the bytes " +
                "come at the speed the server set; set " + std::to_string(baud_) +
                " baud there if no pictures come"));
        }
        return;
    }
    const RemoteSpeed speed = codec_->Speed();
    // Remembers the speed rather than a plain flag: with 115200 asked and 9600 reported it warns
    // once, and warns again if another speed is asked and differs too.
    if (speed.Answer == RemoteAnswer::Differs && speedSaid_ != speed.Asked) {
        speedSaid_ = speed.Asked;
        emit Warned(QString::fromStdString(
            name + " runs its port at " + std::to_string(speed.Reported) + " baud, not the " +
            std::to_string(speed.Asked) + " asked: the server may not allow that speed; set it " +
            "in the server's settings"));
    } else if (final && speed.Answer == RemoteAnswer::Waiting && speedSaid_ != speed.Asked) {
        speedSaid_ = speed.Asked;
        emit Noted(QString::fromStdString(name + " did not confirm the speed " +
                                          std::to_string(speed.Asked) + " baud asked of it"));
    }
    if (codec_->Framing() == RemoteAnswer::Differs && !framingSaid_) {
        framingSaid_ = true;
        emit Warned(QString::fromStdString(
            name + " did not set its port to 8 data bits, no parity and 1 stop bit as asked: " +
            "set that in the server's settings"));
    }
}
