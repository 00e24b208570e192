// What a process that ends through exit() gives back of a port it held, on
// a real pseudo-terminal and real files: the terminal's settings, any speed
// included, and only its own lock files.

#include "core/line/LineSpeed.h"
#include "line/port/GiveBackAtExit.h"
#include "tests/support/KernelTermios.h"
#include "tools/sim/Pty.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

/// What happens to the file between its registration and the exit.
enum class FileFate { Kept, ReplacedByAnother, LetGo };

} // namespace

Q_DECLARE_METATYPE(FileFate)

class TestGiveBackAtExit : public QObject {
    Q_OBJECT
  private slots:
    void givenBackAtExit_data();
    void givenBackAtExit();
};

void TestGiveBackAtExit::givenBackAtExit_data() {
    QTest::addColumn<bool>("terminalLetGo"); ///< its owner let the terminal go before the exit
    QTest::addColumn<FileFate>("fate");
    QTest::addColumn<bool>("terminalGivenBack");
    QTest::addColumn<bool>("fileRemoved");
    QTest::newRow("held at the exit") << false << FileFate::Kept << true << true;
    // Another program took the name over meanwhile: its file stays.
    QTest::newRow("file replaced by another's")
        << false << FileFate::ReplacedByAnother << true << false;
    QTest::newRow("both let go before the exit") << true << FileFate::LetGo << false << false;
}

void TestGiveBackAtExit::givenBackAtExit() {
    QFETCH(bool, terminalLetGo);
    QFETCH(FileFate, fate);
    QFETCH(bool, terminalGivenBack);
    QFETCH(bool, fileRemoved);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string lock = dir.filePath("LCK..pts_9").toStdString();
    Pty pty;
    // The owner's line: a speed glibc's termios cannot hold, HUPCL cleared.
    QVERIFY(SetKernelSpeeds(pty.Master(), 250000, 250000));
    termios owner{};
    QCOMPARE(tcgetattr(pty.Master(), &owner), 0);
    owner.c_cflag &= ~HUPCL;
    QCOMPARE(tcsetattr(pty.Master(), TCSANOW, &owner), 0);
    const std::optional<LineSettings> given = ReadLineSettings(pty.Master());
    QVERIFY(given);

    const pid_t child = fork();
    if (child == 0) {
        // Handlers run last registered first: this one, made before any of
        // what is tested, ends the child once those ran, before the leak
        // check of a sanitized build looks at a copy of a process whose
        // other threads are gone.
        static int code = 4;
        std::atexit([] { std::_Exit(code); });
        const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        termios ours = owner;
        cfmakeraw(&ours);
        cfsetspeed(&ours, B115200);
        ours.c_cflag |= HUPCL;
        const int file = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        bool ok = fd >= 0 && file >= 0 && tcsetattr(fd, TCSANOW, &ours) == 0 &&
                  GiveBackTerminalAtExit(fd, *given) && RemoveFileAtExit(lock);
        if (terminalLetGo) ForgetTerminalAtExit(fd);
        if (fate == FileFate::LetGo) ForgetFileAtExit(lock);
        if (fate == FileFate::ReplacedByAnother) {
            const std::string other = lock + ".other";
            ok = ok && ::close(::open(other.c_str(), O_WRONLY | O_CREAT, 0644)) == 0 &&
                 ::rename(other.c_str(), lock.c_str()) == 0;
        }
        code = ok ? 3 : 4;
        std::exit(code);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 3);

    const std::optional<LineSettings> after = ReadLineSettings(pty.Master());
    QVERIFY(after);
    QCOMPARE(after->Kernel == given->Kernel, terminalGivenBack);
    const KernelSpeeds speeds = ReadKernelSpeeds(pty.Master());
    QCOMPARE(speeds.Output, terminalGivenBack ? 250000u : 115200u);
    termios now{};
    QCOMPARE(tcgetattr(pty.Master(), &now), 0);
    QCOMPARE((now.c_cflag & HUPCL) == 0, terminalGivenBack);
    struct stat left {};
    QCOMPARE(::lstat(lock.c_str(), &left) != 0, fileRemoved);
}

QTEST_GUILESS_MAIN(TestGiveBackAtExit)
#include "tst_givebackatexit.moc"
