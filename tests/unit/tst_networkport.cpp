// A serial port served over the network: the Telnet layer as byte streams
// cut into reads every way, the addresses a user types, and one connection
// to a real ser2net on a pseudo-terminal when the test is run under
// tests/support/ser2net.py.

#include "core/line/LineSpeed.h"
#include "core/network/NetworkAddress.h"
#include "core/network/TelnetCodec.h"
#include "core/network/TelnetCodes.h"
#include "tests/support/TestFrames.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Each type is a column in the tables below, so QVariant must be able to hold it for addColumn and
// QFETCH. The macro has to stand at global scope, which is why it comes before the unnamed
// namespace.
Q_DECLARE_METATYPE(ComPortOption)
Q_DECLARE_METATYPE(RemoteAnswer)
Q_DECLARE_METATYPE(NetworkProtocol)

namespace {

// Takes ints so that byte values above 127 can be written plainly in a braced list; the cast keeps
// the low eight bits, so 255 goes in as the byte FF whether char is signed or not.
QByteArray Of(std::initializer_list<int> bytes) {
    QByteArray array;
    for (const int byte : bytes)
        array.append(static_cast<char>(byte));
    return array;
}

// Copies the bytes, so the result does not depend on how long the argument lives.
QByteArray Of(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

/// data as a Telnet server sends it: every 255 doubled.
QByteArray Doubled(const QByteArray& data) {
    QByteArray doubled;
    for (const char byte : data) {
        doubled.append(byte);
        // The cast matters where char is signed: there the byte FF reads as -1 and would not equal
        // 255. So 1, 255, 2 becomes 1, 255, 255, 2.
        if (static_cast<std::uint8_t>(byte) == TelnetIac) doubled.append(byte);
    }
    return doubled;
}

// A negotiation is three bytes, IAC, verb and option, and nothing in it is doubled.
QByteArray Command(int verb, int option) {
    return Of({TelnetIac, verb, option});
}

// Only the value is doubled. The IAC before SB and the one before SE must stay single, or the
// receiver would take them for data. A speed of 65535, bytes 00 00 FF FF, therefore travels as 00
// 00 FF FF FF FF.
QByteArray ComPort(int command, const QByteArray& value) {
    return Of({TelnetIac, TelnetSb, TelnetComPort, command}) + Doubled(value) +
           Of({TelnetIac, TelnetSe});
}

// Four bytes, highest first, as RFC 2217 puts a speed on the wire: 115200 is 0001C200 in hex and
// becomes 0, 1, 194, 0.
QByteArray Baud(std::uint32_t baud) {
    return Of({int(baud >> 24), int(baud >> 16 & 255), int(baud >> 8 & 255), int(baud & 255)});
}

/// What the client sends first, whatever the server says.
const QByteArray Opening = Command(TelnetWill, TelnetBinary) +
                           Command(TelnetWill, TelnetSuppressGoAhead) +
                           Command(TelnetWill, TelnetComPort) + Command(TelnetDo, TelnetBinary) +
                           Command(TelnetDo, TelnetSuppressGoAhead);

/// The remote port's settings, sent once the server takes the option.
QByteArray Settings(std::uint32_t baud) {
    // The order of the four requests counts, since the tests compare all bytes sent as one string.
    return ComPort(ComPortSetBaudRate, Baud(baud)) + ComPort(ComPortSetDataSize, Of({8})) +
           ComPort(ComPortSetParity, Of({ComPortParityNone})) +
           ComPort(ComPortSetStopSize, Of({ComPortOneStopBit}));
}

/// The server's answers to them, parity as given.
QByteArray Answers(std::uint32_t baud, int parity = ComPortParityNone) {
    // A server answers with the number of the client's command plus this offset, so an answer can
    // be told from a request. The rows that spell out 101 write the speed answer by hand.
    const int server = ComPortServerOffset;
    return ComPort(server + ComPortSetBaudRate, Baud(baud)) +
           ComPort(server + ComPortSetDataSize, Of({8})) +
           ComPort(server + ComPortSetParity, Of({parity})) +
           ComPort(server + ComPortSetStopSize, Of({ComPortOneStopBit}));
}

/// What ser2net 4.3's telnet(rfc2217) accepter sends on a connection, as read here.
const QByteArray Ser2netOpening =
    Command(TelnetWill, TelnetSuppressGoAhead) + Command(TelnetDo, TelnetSuppressGoAhead) +
    Command(TelnetWill, TelnetEcho) + Command(TelnetDont, TelnetEcho) +
    Command(TelnetDo, TelnetBinary) + Command(TelnetWill, TelnetBinary) +
    Command(TelnetDo, TelnetComPort);

/// What a codec made of a stream handed over in reads.
struct Outcome {
    // What is left for the decoder once commands are taken out and pairs of 255 made single,
    // joined over all reads.
    QByteArray data;
    // All that the codec wanted to send, its opening included, in order.
    QByteArray sent;
    ComPortOption option;
    RemoteSpeed speed;
    RemoteAnswer framing;
};

/// The stream read in the pieces that cuts (ascending offsets) make of it.
Outcome Run(const QByteArray& stream, std::uint32_t baud, const std::vector<qsizetype>& cuts) {
    // Each run has a codec of its own, so no state is carried from one way of cutting to the next.
    TelnetCodec codec(baud);
    Outcome outcome;
    auto take = [&](qsizetype from, qsizetype to) {
        // Receive writes its result into the buffer it is given, so it gets a copy; the stream
        // itself must stay whole for the other runs.
        QByteArray read = stream.mid(from, to - from);
        // The return value is the number of data bytes, which now stand at the front of the
        // buffer; what lies behind them is left over and must not be used.
        const std::size_t length = codec.Receive(
            {reinterpret_cast<std::uint8_t*>(read.data()), static_cast<std::size_t>(read.size())});
        QVERIFY(length <= static_cast<std::size_t>(read.size()));
        outcome.data += read.left(static_cast<qsizetype>(length));
        // Taken after each read, as a connection would do it. The opening waits in the codec from
        // its construction, so it comes out with the first read's answers and ahead of them.
        const std::vector<std::uint8_t> sent = codec.TakeToSend();
        outcome.sent += Of(sent);
    };
    qsizetype from = 0;
    // Cuts at 3 and 7 in ten bytes give the reads 0 to 3, 3 to 7 and 7 to 10, the end not
    // included. With no cuts the loop does nothing and the call after it reads the whole stream at
    // once.
    for (const qsizetype cut : cuts) {
        take(from, cut);
        from = cut;
    }
    take(from, stream.size());
    outcome.option = codec.Option();
    outcome.speed = codec.Speed();
    outcome.framing = codec.Framing();
    return outcome;
}

// The same seed gives the same frame, so a row can build its stream and its expected data by
// separate calls.
QByteArray FrameBytes(unsigned seed) {
    return Of(Framed(RandomPixels(FramePixels, seed)));
}

/// Blocks on poll for fd ready for events, up to the deadline; false on a timeout.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // Worked out anew on each call, so several waits in a row share one deadline instead of each
    // getting the full time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Leaves before poll sees a negative timeout, which would make it wait without end. The cast
    // drops fractions, so less than a millisecond left counts as over.
    if (left.count() <= 0) return false;
    pollfd watched{fd, events, 0};
    // poll also reports hang-ups and errors, though not asked for, and they count as ready here:
    // the recv that follows then shows that the connection has ended.
    return ::poll(&watched, 1, static_cast<int>(left.count())) > 0;
}

} // namespace

// The codec is tested from plain byte streams and the address parser from typed text, neither
// needing a network; the last test joins both over a real socket. Qt Test runs the slots in the
// order declared and calls a slot's _data function first to fill its table.
class NetworkPortTest : public QObject {
    Q_OBJECT

  private slots:
    void telnetStreams_data();
    void telnetStreams();
    void speedAskedLater();
    void endlessSubnegotiation();
    void addresses_data();
    void addresses();
    void networkOrPath_data();
    void networkOrPath();
    void throughSer2net();
};

void NetworkPortTest::telnetStreams_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<uint>("baud");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("answers"); // what is sent after the opening
    QTest::addColumn<ComPortOption>("option");
    QTest::addColumn<RemoteAnswer>("speed");
    // The speed the server named in its answer, 0 as long as no valid answer has come.
    QTest::addColumn<uint>("reported");
    QTest::addColumn<RemoteAnswer>("framing");

    const QByteArray frame = FrameBytes(1);
    // Cutting the frame in two lets rows place commands among its pixels, where a decoder would be
    // upset by any byte left behind.
    const QByteArray firstHalf = frame.left(frame.size() / 2);
    const QByteArray secondHalf = frame.mid(frame.size() / 2);
    // The server's DO accepts the WILL of the opening. It needs no WILL in return, but it sets off
    // the four requests of Settings.
    const QByteArray agreed = Command(TelnetDo, TelnetComPort);
    const auto none = RemoteAnswer::NotAsked;
    // The state from the start, because the opening already offers the option.
    const auto offered = ComPortOption::Offered;

    // The stream goes in without Doubled, so this row holds only while the pixels contain no 255.
    QTest::newRow("no 255: passed as it is")
        << Of(RandomPixels(600, 2)) << 115200u << Of(RandomPixels(600, 2)) << QByteArray()
        << offered << none << 0u << none;
    QTest::newRow("a frame, its end marker doubled")
        << Doubled(frame) << 115200u << frame << QByteArray() << offered << none << 0u << none;
    // First, last, and in runs of two and three, so that cuts fall between
    // the halves of a pair and between pairs.
    const QByteArray ends = Of({255, 1, 255, 255, 2, 255, 255, 255, 3, 253, 255});
    // The 11 bytes hold seven 255s, so 18 go in and 11 must come out. The 253 near the end is also
    // the code of DO; it stays data because no unpaired 255 stands before it.
    QTest::newRow("255 at every place")
        << Doubled(ends) << 115200u << ends << QByteArray() << offered << none << 0u << none;
    // Of the seven commands in the server's opening only two get a reply: WILL ECHO is refused,
    // and DO for the com port option brings the settings. The others confirm what the client asked
    // for itself or, like DONT ECHO, change nothing.
    QTest::newRow("ser2net's opening, answers, then frames")
        << Ser2netOpening + Answers(115200) + Doubled(frame + FrameBytes(3)) << 115200u
        << frame + FrameBytes(3) << Command(TelnetDont, TelnetEcho) + Settings(115200)
        << ComPortOption::Agreed << RemoteAnswer::Agreed << 115200u << RemoteAnswer::Agreed;
    // The replies follow the order of the commands in the stream. No answers to the settings
    // arrive, so speed and framing stay at Waiting.
    QTest::newRow("negotiation inside a frame")
        << Doubled(firstHalf) + Command(TelnetWill, TelnetEcho) + agreed + Doubled(secondHalf)
        << 115200u << frame << Command(TelnetDont, TelnetEcho) + Settings(115200)
        << ComPortOption::Agreed << RemoteAnswer::Waiting << 0u << RemoteAnswer::Waiting;
    QTest::newRow("answers inside a frame")
        << agreed + Doubled(firstHalf) + Answers(115200) + Doubled(secondHalf) << 115200u << frame
        << Settings(115200) << ComPortOption::Agreed << RemoteAnswer::Agreed << 115200u
        << RemoteAnswer::Agreed;
    // 65535 is 00 00 FF FF: doubled in the request and in the answer.
    QTest::newRow("255 inside a subnegotiation")
        << agreed + Answers(65535) + Doubled(ends) << 65535u << ends << Settings(65535)
        << ComPortOption::Agreed << RemoteAnswer::Agreed << 65535u << RemoteAnswer::Agreed;
    // The last three bytes of the server's opening are its DO for the com port option. Without
    // them the option stays offered and no setting is requested.
    QTest::newRow("option never answered")
        << Ser2netOpening.left(Ser2netOpening.size() - 3) + Doubled(frame) << 115200u << frame
        << Command(TelnetDont, TelnetEcho) << offered << none << 0u << none;
    // The DONT answers the client's own WILL, so it is not answered in turn.
    QTest::newRow("option refused: the bytes still come")
        << Command(TelnetDont, TelnetComPort) + Doubled(frame) << 115200u << frame << QByteArray()
        << ComPortOption::Refused << none << 0u << none;
    QTest::newRow("taken, never answered")
        << agreed + Doubled(frame) << 115200u << frame << Settings(115200) << ComPortOption::Agreed
        << RemoteAnswer::Waiting << 0u << RemoteAnswer::Waiting;
    // Speed and framing are judged apart: the wrong speed gives Differs and is reported as 9600,
    // while data size, parity and stop bits still agree.
    QTest::newRow("another speed reported")
        << agreed + Answers(9600) + Doubled(frame) << 115200u << frame << Settings(115200)
        << ComPortOption::Agreed << RemoteAnswer::Differs << 9600u << RemoteAnswer::Agreed;
    // One of the three framing answers that does not match, here the parity, is enough for
    // Differs.
    QTest::newRow("another parity reported")
        << agreed + Answers(115200, 3) << 115200u << QByteArray() << Settings(115200)
        << ComPortOption::Agreed << RemoteAnswer::Agreed << 115200u << RemoteAnswer::Differs;
    // A speed answer two bytes short is no answer.
    QTest::newRow("answer of the wrong length")
        << agreed + ComPort(ComPortServerOffset + ComPortSetBaudRate, Of({1, 194})) << 115200u
        << QByteArray() << Settings(115200) << ComPortOption::Agreed << RemoteAnswer::Waiting << 0u
        << RemoteAnswer::Waiting;
    // Each request that would change nothing goes unanswered; a refused
    // option is refused each time it is asked for, and a change answered once.
    QTest::newRow("other options refused, no loops")
        << Command(TelnetDo, 24) + Command(TelnetWill, 24) + Command(TelnetDont, 24) +
               Command(TelnetWont, 24) + Command(TelnetDo, TelnetBinary) +
               Command(TelnetDo, TelnetBinary) + Command(TelnetWill, TelnetComPort) +
               Command(TelnetDont, TelnetBinary) + Command(TelnetDont, TelnetBinary) +
               Command(TelnetDo, TelnetBinary) + Doubled(ends)
        << 115200u << ends
        << Command(TelnetWont, 24) + Command(TelnetDont, 24) + Command(TelnetDont, TelnetComPort) +
               Command(TelnetWont, TelnetBinary) + Command(TelnetWill, TelnetBinary)
        << offered << none << 0u << none;
    // The first DO answers the opening and gets no WILL. The DONT is a change and gets a WONT, so
    // the second DO is a change again and gets a WILL. The settings are not repeated, as the speed
    // is still the one requested, and the answers to the first requests count.
    QTest::newRow("option off and on again: settings sent once")
        << agreed + Command(TelnetDont, TelnetComPort) + agreed + Answers(115200) << 115200u
        << QByteArray()
        << Settings(115200) + Command(TelnetWont, TelnetComPort) +
               Command(TelnetWill, TelnetComPort)
        << ComPortOption::Agreed << RemoteAnswer::Agreed << 115200u << RemoteAnswer::Agreed;
    // NOP, GA, DM, AYT, and a byte no command has.
    QTest::newRow("commands taken out")
        << Doubled(firstHalf) + Of({255, 241, 255, 249, 255, 242, 255, 246, 255, 7}) +
               Doubled(secondHalf)
        << 115200u << frame << QByteArray() << offered << none << 0u << none;
    // One belongs to another option, the other to the com port option but with a command that
    // answers no setting. Neither may leak into the data, get a reply or change the state.
    QTest::newRow("subnegotiations of other options passed over")
        << Of({255, 250, 24, 1, 255, 240}) + Doubled(ends) +
               Of({255, 250, TelnetComPort, 100, 's', 'e', 'r', 255, 240})
        << 115200u << ends << QByteArray() << offered << none << 0u << none;
    // Inside a subnegotiation a 255 may be followed by another 255 or by SE. Any other command
    // ends it: the two value bytes read so far are dropped, the WILL is acted on, and data resumes
    // after it.
    QTest::newRow("subnegotiation cut by a command")
        << agreed + Of({255, 250, TelnetComPort, 101, 0, 1}) + Command(TelnetWill, TelnetEcho) +
               Doubled(ends)
        << 115200u << ends << Settings(115200) + Command(TelnetDont, TelnetEcho)
        << ComPortOption::Agreed << RemoteAnswer::Waiting << 0u << RemoteAnswer::Waiting;
    // The value must be dropped as a whole. Were its first four bytes taken for a speed, 01 01 01
    // 01 would be reported as 16843009 instead of 0.
    QTest::newRow("subnegotiation too long to be one, then closed")
        << agreed + Of({255, 250, TelnetComPort, 101}) + QByteArray(5000, 1) + Of({255, 240}) +
               Doubled(ends)
        << 115200u << ends << Settings(115200) << ComPortOption::Agreed << RemoteAnswer::Waiting
        << 0u << RemoteAnswer::Waiting;
}

void NetworkPortTest::telnetStreams() {
    QFETCH(QByteArray, stream);
    QFETCH(uint, baud);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, answers);
    QFETCH(ComPortOption, option);
    QFETCH(RemoteAnswer, speed);
    QFETCH(uint, reported);
    QFETCH(RemoteAnswer, framing);

    // The uncut run is held against the table first; after that it is the measure for every cut
    // run.
    const Outcome whole = Run(stream, baud, {});
    QCOMPARE(whole.data, data);
    QCOMPARE(whole.sent, Opening + answers);
    QCOMPARE(whole.option, option);
    QCOMPARE(whole.speed.Answer, speed);
    // The speed asked for is kept whatever the server reports, so the two can be shown side by
    // side.
    QCOMPARE(whole.speed.Asked, baud);
    QCOMPARE(whole.speed.Reported, reported);
    QCOMPARE(whole.framing, framing);

    // Cut once at every place, and into single bytes: the same.
    std::vector<std::vector<qsizetype>> plans;
    std::vector<qsizetype> bytewise;
    // Offsets 0 and size are left out, since a cut there would only add an empty read. A stream of
    // three bytes gives the plans {1}, {2} and, byte by byte, {1, 2}. The work grows with the
    // square of the length, so streams are best kept to a few frames.
    for (qsizetype at = 1; at < stream.size(); ++at) {
        plans.push_back({at});
        bytewise.push_back(at);
    }
    plans.push_back(bytewise);
    for (const auto& cuts : plans) {
        const Outcome cut = Run(stream, baud, cuts);
        const QByteArray where =
            cuts.size() == 1 ? "cut at " + QByteArray::number(cuts[0]) : "read byte by byte";
        // QVERIFY2 rather than QCOMPARE, so that a failure names the cut that caused it.
        QVERIFY2(cut.data == whole.data, where);
        QVERIFY2(cut.sent == whole.sent, where);
        QVERIFY2(cut.option == whole.option && cut.speed.Answer == whole.speed.Answer &&
                     cut.speed.Reported == whole.speed.Reported && cut.framing == whole.framing,
                 where);
    }
}

void NetworkPortTest::speedAskedLater() {
    // The bytes are taken by value because Receive writes into them. The result is only what this
    // read made the codec want to send, provided that everything earlier was taken out before.
    auto receive = [](TelnetCodec& codec, QByteArray bytes) {
        codec.Receive({reinterpret_cast<std::uint8_t*>(bytes.data()),
                       static_cast<std::size_t>(bytes.size())});
        return Of(codec.TakeToSend());
    };
    {
        // Before the server takes the option: only the last speed asked is sent.
        TelnetCodec codec(115200);
        // Takes the opening away, so that the checks below see only what SetBaud and the server
        // bring about.
        codec.TakeToSend();
        codec.SetBaud(9600);
        codec.SetBaud(57600);
        // Nothing may go out before the server's DO; the speed is merely remembered, and 57600
        // replaces 9600.
        QVERIFY(codec.TakeToSend().empty());
        QCOMPARE(codec.Speed().Answer, RemoteAnswer::NotAsked);
        QCOMPARE(receive(codec, Command(TelnetDo, TelnetComPort)), Settings(57600));
    }
    {
        // While it is taken: at once, and agreed only once every request was
        // answered, whatever the earlier answers said.
        TelnetCodec codec(115200);
        codec.TakeToSend();
        receive(codec, Command(TelnetDo, TelnetComPort) + Answers(115200));
        QCOMPARE(codec.Speed().Answer, RemoteAnswer::Agreed);
        codec.SetBaud(230400);
        // Only the speed is requested again: data size, parity and stop bits were answered already
        // and have not changed.
        QCOMPARE(Of(codec.TakeToSend()), ComPort(ComPortSetBaudRate, Baud(230400)));
        QCOMPARE(codec.Speed().Answer, RemoteAnswer::Waiting);
        codec.SetBaud(460800);
        codec.TakeToSend();
        // Two speed requests are now open, 230400 and 460800, and this answers the older one.
        // Judging by it would report a speed that is about to change, so the codec waits for the
        // second answer.
        receive(codec, ComPort(ComPortServerOffset + ComPortSetBaudRate, Baud(230400)));
        QCOMPARE(codec.Speed().Answer, RemoteAnswer::Waiting);
        receive(codec, ComPort(ComPortServerOffset + ComPortSetBaudRate, Baud(460800)));
        QCOMPARE(codec.Speed().Answer, RemoteAnswer::Agreed);
        QCOMPARE(codec.Speed().Reported, 460800u);
    }
    {
        // Refused: never sent; taken again later: the speed asked meanwhile.
        TelnetCodec codec(115200);
        codec.TakeToSend();
        // The option is taken and given up within one read, so the settings were requested but
        // never answered.
        receive(codec, Command(TelnetDo, TelnetComPort) + Command(TelnetDont, TelnetComPort));
        codec.SetBaud(9600);
        QVERIFY(codec.TakeToSend().empty());
        // With the option gone the open requests no longer count: the state goes back to NotAsked,
        // not Waiting.
        QCOMPARE(codec.Speed().Answer, RemoteAnswer::NotAsked);
        // The DO turns the option on again and so needs a WILL. Of the settings only the speed
        // follows, since it alone differs from what was requested before.
        QCOMPARE(receive(codec, Command(TelnetDo, TelnetComPort)),
                 Command(TelnetWill, TelnetComPort) + ComPort(ComPortSetBaudRate, Baud(9600)));
    }
}

void NetworkPortTest::endlessSubnegotiation() {
    // A server that opens a subnegotiation and never closes it: the codec
    // keeps no more than its bound however much comes, and takes the line
    // back at the first command.
    TelnetCodec codec(115200);
    QByteArray read = Of({255, 250, TelnetComPort, 101});
    // All four bytes open the subnegotiation, so none is data.
    QCOMPARE(codec.Receive({reinterpret_cast<std::uint8_t*>(read.data()), 4}), 0u);
    QByteArray block(1 << 20, 7);
    // 64 blocks of 1 MiB each, and not one byte of them may come out as data.
    for (int i = 0; i < 64; ++i) {
        // The copy shares its bytes with block until data() is called, which gives it its own;
        // what Receive writes then leaves block as it was.
        QByteArray copy = block;
        QCOMPARE(codec.Receive({reinterpret_cast<std::uint8_t*>(copy.data()),
                                static_cast<std::size_t>(copy.size())}),
                 0u);
    }
    // 255, 241 is NOP, a command that asks for nothing, yet it ends the open subnegotiation. The
    // three bytes after it are data again and are moved to the front of the buffer.
    QByteArray back = Of({255, 241, 1, 2, 3});
    QCOMPARE(codec.Receive({reinterpret_cast<std::uint8_t*>(back.data()), 5}), 3u);
    QCOMPARE(back.left(3), Of({1, 2, 3}));
    // The value began as a speed answer, but one that was never closed must not be read as a
    // speed.
    QCOMPARE(codec.Speed().Reported, 0u);
}

void NetworkPortTest::addresses_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<NetworkProtocol>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("advice"); // a part of it; empty when taken

    const auto telnet = NetworkProtocol::Telnet;
    const auto raw = NetworkProtocol::Raw;
    QTest::newRow("name") << "rfc2217://raspberrypi:7000" << telnet << "raspberrypi" << 7000
                          << "raspberrypi:7000"
                          << "";
    QTest::newRow("raw, IPv4") << "socket://192.168.1.20:4001" << raw << "192.168.1.20" << 4001
                               << "192.168.1.20:4001"
                               << "";
    QTest::newRow("IPv6") << "rfc2217://[::1]:7000" << telnet << "::1" << 7000 << "[::1]:7000"
                          << "";
    // The scheme is matched without regard to case, while the host keeps its capitals and the
    // short name leaves the scheme out.
    QTest::newRow("scheme in capitals, name kept as typed")
        << "RFC2217://Bench-Pi.local:1" << telnet << "Bench-Pi.local" << 1 << "Bench-Pi.local:1"
        << "";
    QTest::newRow("underscore, highest port")
        << "socket://cam_2:65535" << raw << "cam_2" << 65535 << "cam_2:65535"
        << "";
    // The port is read as a number, so the zeros vanish from Port and from the short name; the
    // text as typed still has them.
    QTest::newRow("leading zeros") << "socket://pi:0007000" << raw << "pi" << 7000 << "pi:7000"
                                   << "";

    // Protocol, host, port and short name are fillers here, even for rfc2217 rows: addresses()
    // returns before it compares them once advice is expected. The advice must therefore not be
    // empty.
    const auto refused = [&](const char* name, const char* typed, const char* advice) {
        QTest::newRow(name) << typed << raw << "" << 0 << "" << advice;
    };
    refused("another scheme", "telnet://pi:7000",
            "'telnet://pi:7000' is no port serialcam can reach: write rfc2217://HOST:PORT for");
    refused("no host", "rfc2217://:7000", "'rfc2217://:7000' names no host: write the name");
    // The example in the advice uses the scheme that was typed: rfc2217 here, socket in the next
    // row.
    refused("no port", "rfc2217://pi",
            "'rfc2217://pi' has no port number: add the TCP port the server listens on after a "
            "colon, as in rfc2217://raspberrypi:7000");
    refused("colon, no port", "socket://pi:",
            "'socket://pi:' has no port number: add the TCP port the server listens on after a "
            "colon, as in socket://raspberrypi:7000");
    refused("port 0", "rfc2217://pi:0", "has '0' as its port number, which is not a number from");
    // One more than 65535, the highest a TCP port can be.
    refused("port too high", "rfc2217://pi:65536", "has '65536' as its port number");
    // Twenty nines do not fit in 64 bits either, so the number must be refused, not wrapped round
    // into some valid port. The digits are quoted back in full.
    refused("port far too long", "rfc2217://pi:99999999999999999999",
            "has '99999999999999999999' as its port number");
    refused("port not a number", "rfc2217://pi:70x0", "has '70x0' as its port number");
    refused("IPv6 without brackets", "rfc2217://::1:7000",
            "has more than one colon: write an IPv6 address in brackets, as in "
            "rfc2217://[::1]:7000");
    refused("bracket never closed", "socket://[::1:7000",
            "opens a bracket around its host and never closes it");
    refused("no IPv6 in brackets", "rfc2217://[::g]:7000",
            "has '::g' as its host, which is not an IPv6 address");
    // Four numbers with dots are judged as an IPv4 address, so 300 is refused here instead of the
    // text passing as a host name.
    refused("no IPv4", "rfc2217://300.1.1.1:7000",
            "has '300.1.1.1' as its host, which is not an IPv4 address");
    refused("no name", "rfc2217://-pi:7000", "has '-pi' as its host, which is not a host name");
    refused("options after the port", "rfc2217://pi:7000?ign_set_control",
            "has '?ign_set_control' after its port number: leave it out");
    refused("a path after the port", "socket://pi:7000/", "has '/' after its port number");
    // What the user typed is printed escaped, so that a sentence on a
    // terminal cannot be turned into anything else.
    refused("control characters", "rfc2217://pi\x1b[2J:7000",
            "'rfc2217://pi\\x1b[2J:7000' has 'pi\\x1b[2J' as its host");
}

void NetworkPortTest::addresses() {
    QFETCH(QString, typed);
    QFETCH(NetworkProtocol, protocol);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, shortName);
    QFETCH(QString, advice);

    const std::string text = typed.toStdString();
    // Holds for the refused rows too: text with a scheme counts as a network address even if it is
    // a bad one, and it is ParseNetworkAddress that explains what is wrong.
    QVERIFY(IsNetworkAddress(text));
    const ParsedNetworkAddress parsed = ParseNetworkAddress(text);
    if (!advice.isEmpty()) {
        QVERIFY(!parsed.Address);
        QVERIFY2(QString::fromStdString(parsed.Advice).contains(advice), parsed.Advice.c_str());
        // Checked for every refused row, though only the row with control characters could bring
        // the raw escape byte in.
        QVERIFY(parsed.Advice.find('\x1b') == std::string::npos);
        return;
    }
    QVERIFY2(parsed.Address, parsed.Advice.c_str());
    QVERIFY(parsed.Advice.empty());
    QCOMPARE(parsed.Address->Protocol, protocol);
    QCOMPARE(QString::fromStdString(parsed.Address->Host), host);
    QCOMPARE(parsed.Address->Port, port);
    QCOMPARE(QString::fromStdString(parsed.Address->Typed), typed);
    QCOMPARE(QString::fromStdString(ShortName(*parsed.Address)), shortName);
}

void NetworkPortTest::networkOrPath_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("network");
    QTest::newRow("device") << "/dev/ttyUSB0" << false;
    // A colon alone does not make a network address; the name of a device link may hold one.
    QTest::newRow("link by id") << "/dev/serial/by-id/usb-FTDI:A1" << false;
    // The :// is there, but what precedes it, ./a, is no scheme, so this stays a path.
    QTest::newRow("relative path with ://") << "./a://b" << false;
    QTest::newRow("telnet") << "rfc2217://pi:7000" << true;
    // Counted as a network address so that the user gets the parser's advice and not a failed
    // attempt to open a file of that name.
    QTest::newRow("a scheme serialcam does not take") << "tcp://pi:7000" << true;
    QTest::newRow("no scheme") << "://pi:7000" << false;
}

void NetworkPortTest::networkOrPath() {
    QFETCH(QString, typed);
    QFETCH(bool, network);
    QCOMPARE(IsNetworkAddress(typed.toStdString()), network);
}

void NetworkPortTest::throughSer2net() {
    // Set by tests/support/ser2net.py: the address of a telnet(rfc2217)
    // accepter and the descriptor of the pseudo-terminal's master it serves.
    const QByteArray address = qgetenv("SERIALCAM_SER2NET_ADDRESS");
    const QByteArray lineFd = qgetenv("SERIALCAM_SER2NET_LINE");
    if (address.isEmpty() || lineFd.isEmpty())
        QSKIP("needs a ser2net started by tests/support/ser2net.py");
    const ParsedNetworkAddress parsed = ParseNetworkAddress(address.toStdString());
    QVERIFY2(parsed.Address, parsed.Advice.c_str());
    // An open descriptor handed down by the script that started the test; the test reads its
    // settings and writes to it, but does not close it.
    const int line = lineFd.toInt();

    const int socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(socketFd >= 0);
    // The checks below return from the function when they fail, so closing is left to the guard,
    // which runs on every way out.
    const auto closeSocket = qScopeGuard([socketFd] { ::close(socketFd); });
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(parsed.Address->Port);
    // inet_pton takes a numeric IPv4 address and looks up no names, so the script has to give the
    // address in that form.
    QCOMPARE(::inet_pton(AF_INET, parsed.Address->Host.c_str(), &server.sin_addr), 1);
    QVERIFY2(::connect(socketFd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0,
             std::strerror(errno));

    // One limit for the negotiation and the frames together, so a server that falls silent fails
    // the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    TelnetCodec codec(115200);
    QByteArray data;
    // Sends first and then waits: on the first call this gets the opening out, and later the
    // requests that the previous read gave rise to.
    auto sendAndRead = [&] {
        const std::vector<std::uint8_t> out = codec.TakeToSend();
        if (!out.empty())
            QCOMPARE(::send(socketFd, out.data(), out.size(), MSG_NOSIGNAL), ssize_t(out.size()));
        QVERIFY2(WaitFor(socketFd, POLLIN, deadline), "ser2net said nothing more in time");
        std::uint8_t buffer[4096];
        const ssize_t got = ::recv(socketFd, buffer, sizeof buffer, 0);
        // recv gives 0 when the other end has closed and -1 on an error; both end the test here.
        QVERIFY2(got > 0, "ser2net closed the connection");
        // Receive works on the buffer first and gives the length; the array then copies that many
        // bytes from its front.
        data += QByteArray(reinterpret_cast<const char*>(buffer),
                           static_cast<qsizetype>(codec.Receive({buffer, std::size_t(got)})));
    };
    // Goes on until the server has decided on the option and no request is open. A refusal ends
    // the loop as well, and the comparisons after it then fail.
    while (codec.Option() == ComPortOption::Offered ||
           codec.Speed().Answer == RemoteAnswer::Waiting ||
           codec.Framing() == RemoteAnswer::Waiting) {
        sendAndRead();
        // A failed check inside the lambda returns from the lambda alone, so the loop has to ask
        // whether to stop.
        if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(codec.Option(), ComPortOption::Agreed);
    QCOMPARE(codec.Speed().Answer, RemoteAnswer::Agreed);
    QCOMPARE(codec.Framing(), RemoteAnswer::Agreed);
    // Read from the pseudo-terminal itself: this shows that ser2net really set the speed, beyond
    // saying so in its answer.
    QCOMPARE(ReadLineSpeeds(line)->Input, 115200);
    // Nothing has been written to the line yet, so any byte here would be negotiation taken for
    // data.
    QVERIFY(data.isEmpty());

    // Frames end in 255, which ser2net doubles; the pixels hold 253 and 254.
    const QByteArray frames = FrameBytes(5) + FrameBytes(6) + Of({255, 255, 253});
    QCOMPARE(::write(line, frames.constData(), static_cast<std::size_t>(frames.size())),
             ssize_t(frames.size()));
    // What was written in one go may arrive in several reads, cut anywhere, even between the two
    // halves of a doubled 255.
    while (data.size() < frames.size()) {
        sendAndRead();
        if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(data, frames);
}

// Runs under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(NetworkPortTest)
#include "tst_networkport.moc"
