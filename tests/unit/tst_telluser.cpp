// What the program says on standard error: each line bounded, and never
// waiting for a reader that does not read; what was dropped meanwhile is
// counted when one reads again.

#include "core/text/TellUser.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

/// Standard error on a pipe of this test's, for as long as it lives.
class StderrPipe {
  public:
    StderrPipe() : saved_(::dup(2)) {
        int fds[2];
        QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
        read_ = fds[0];
        ::dup2(fds[1], 2);
        ::close(fds[1]);
    }
    ~StderrPipe() {
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(read_);
    }
    StderrPipe(const StderrPipe&) = delete;
    StderrPipe& operator=(const StderrPipe&) = delete;

    /// Fills the pipe to the brim with bytes that are no message.
    void Fill() {
        ::fcntl(2, F_SETFL, ::fcntl(2, F_GETFL) | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(2, block.data(), block.size()) > 0) {
        }
        ::fcntl(2, F_SETFL, ::fcntl(2, F_GETFL) & ~O_NONBLOCK);
    }
    /// All that is in the pipe now.
    QByteArray Drain() {
        ::fcntl(read_, F_SETFL, O_NONBLOCK);
        QByteArray got;
        char chunk[4096];
        for (ssize_t n; (n = ::read(read_, chunk, sizeof chunk)) > 0;)
            got.append(chunk, n);
        return got;
    }

  private:
    int saved_;
    int read_ = -1;
};

} // namespace

class TestTellUser : public QObject {
    Q_OBJECT
  private slots:
    void linesBounded_data();
    void linesBounded();
    void aReaderThatStopsDoesNotHoldUp();
};

void TestTellUser::linesBounded_data() {
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("said");
    QTest::newRow("short, as it is") << "the port is gone"
                                     << "serialcam: the port is gone\n";
    const QString longest = QString(LongestToldLine - QString("serialcam: ").size(), 'a');
    QTest::newRow("the longest, whole") << longest << "serialcam: " + longest + "\n";
    QTest::newRow("longer, cut and said so")
        << QString(444000, 'a') << "serialcam: " + QString(LongestToldLine - 15, 'a') + " ...\n";
    QTest::newRow("cut between characters, never inside one")
        << QString(2000, QChar(0x00e4))
        << "serialcam: " + QString((LongestToldLine - 15) / 2, QChar(0x00e4)) + " ...\n";
}

void TestTellUser::linesBounded() {
    QFETCH(QString, sentence);
    QFETCH(QString, said);
    StderrPipe err;
    TellUser(sentence.toStdString());
    QCOMPARE(QString::fromUtf8(err.Drain()), said);
}

/// A pipe that is full and nobody reads: each line is dropped rather than
/// waited on (were it waited on, this test would not end), and the first
/// line that goes once the pipe is read again says how many were.
void TestTellUser::aReaderThatStopsDoesNotHoldUp() {
    StderrPipe err;
    err.Fill();
    for (int i = 0; i < 1000; ++i)
        TellUser("dropped " + std::to_string(i));
    QVERIFY(!err.Drain().contains("dropped"));
    TellUser("read again");
    QCOMPARE(err.Drain(), QByteArray("serialcam: 1000 messages were not shown here: nothing read "
                                     "them in time\nserialcam: read again\n"));
    TellUser("and on");
    QCOMPARE(err.Drain(), QByteArray("serialcam: and on\n"));
}

QTEST_APPLESS_MAIN(TestTellUser)
#include "tst_telluser.moc"
