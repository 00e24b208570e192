// What a process gives back of a port it held, on a real pseudo-terminal
// and real files, however it ends: through exit(), by any terminating
// signal (a crash's too, ending as it would have), and through _exit() or
// SIGKILL, where its watcher process gives back instead: the terminal's
// settings, any speed included, and only its own lock files.

#include "core/line/LineSpeed.h"
#include "line/port/GiveBackAtExit.h"
#include "line/port/GiveBackOnSignals.h"
#include "line/port/GiveBackWatcher.h"
#include "tests/support/KernelTermios.h"
#include "tools/sim/Pty.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

/// What happens to the file between its registration and the exit.
enum class FileFate { Kept, ReplacedByAnother, LetGo };

/// How the process ends: exit(); a signal raised, or a fault the processor
/// raises with it; abort(); and the ends that run nothing of the process:
/// _exit() and SIGKILL.
enum class End { Exit, Signal, Fault, Abort, QuickExit, Kill };

/// A fault of the kind signal names, as a bug would make it.
__attribute__((no_sanitize("undefined"))) void Fault(int signal) {
    static volatile int zero = 0, seven = 7;
    static int* volatile nowhere = nullptr;
    if (signal == SIGSEGV) *nowhere = 1;
    if (signal == SIGFPE) zero = seven / zero;
    if (signal == SIGILL) __builtin_trap();
}

} // namespace

Q_DECLARE_METATYPE(FileFate)
Q_DECLARE_METATYPE(End)

class TestGiveBackAtExit : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void givenBackAtExit_data();
    void givenBackAtExit();
};

void TestGiveBackAtExit::initTestCase() {
    // A watcher outlives the process that started it: it becomes ours, to be
    // waited for.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
}

void TestGiveBackAtExit::givenBackAtExit_data() {
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("signal");         ///< of a signal's end
    QTest::addColumn<bool>("watched");       ///< a watcher process was started first
    QTest::addColumn<bool>("terminalLetGo"); ///< its owner let the terminal go before the end
    QTest::addColumn<FileFate>("fate");
    QTest::addColumn<bool>("terminalGivenBack");
    QTest::addColumn<bool>("fileRemoved");
    QTest::newRow("held at the exit")
        << End::Exit << 0 << false << false << FileFate::Kept << true << true;
    // Another program took the name over meanwhile: its file stays.
    QTest::newRow("file replaced by another's")
        << End::Exit << 0 << false << false << FileFate::ReplacedByAnother << true << false;
    QTest::newRow("both let go before the exit")
        << End::Exit << 0 << false << true << FileFate::LetGo << false << false;
    // Every terminating signal that can be caught, sent or raised.
    for (const int number :
         {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR, SIGIO,
          SIGSYS, SIGTRAP, SIGSTKFLT, SIGBUS, SIGRTMIN, SIGRTMAX})
        QTest::addRow("%s", sigabbrev_np(number) ? sigabbrev_np(number) : "real-time")
            << End::Signal << number << false << false << FileFate::Kept << true << true;
    QTest::newRow("a signal, file replaced by another's")
        << End::Signal << int(SIGUSR1) << false << false << FileFate::ReplacedByAnother << true
        << false;
    QTest::newRow("a signal, both let go before it")
        << End::Signal << int(SIGUSR1) << false << true << FileFate::LetGo << false << false;
    // Crashes: a bad pointer, a division by zero, a trap, abort().
    for (const int number : {SIGSEGV, SIGFPE, SIGILL})
        QTest::addRow("fault %s", sigabbrev_np(number))
            << End::Fault << number << false << false << FileFate::Kept << true << true;
    QTest::newRow("abort()") << End::Abort << int(SIGABRT) << false << false << FileFate::Kept
                             << true << true;
    // Nothing of the process runs: the watcher gives back.
    QTest::newRow("_exit()") << End::QuickExit << 0 << true << false << FileFate::Kept << true
                             << true;
    QTest::newRow("SIGKILL") << End::Kill << int(SIGKILL) << true << false << FileFate::Kept << true
                             << true;
    QTest::newRow("SIGKILL, file replaced by another's")
        << End::Kill << int(SIGKILL) << true << false << FileFate::ReplacedByAnother << true
        << false;
    // What its owner let go is another's business by now: the watcher leaves it.
    QTest::newRow("SIGKILL, both let go before it")
        << End::Kill << int(SIGKILL) << true << true << FileFate::LetGo << false << false;
    // With a watcher there, an end that gives back itself leaves it nothing to do.
    QTest::newRow("exit() beside a watcher")
        << End::Exit << 0 << true << false << FileFate::Kept << true << true;
}

void TestGiveBackAtExit::givenBackAtExit() {
    QFETCH(End, end);
    QFETCH(int, signal);
    QFETCH(bool, watched);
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

    int report[2];
    QCOMPARE(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::close(report[0]);
        // Handlers run last registered first: this one, made before any of
        // what is tested, ends the child once those ran, before the leak
        // check of a sanitized build looks at a copy of a process whose
        // other threads are gone.
        static int code = 4;
        std::atexit([] { std::_Exit(code); });
        // As the program starts: QtTest's handlers of crashes and of
        // SIGQUIT, and a sanitizer's, are not the program's.
        for (int number = 1; number <= SIGRTMAX; ++number)
            if (number != SIGKILL && number != SIGSTOP) std::signal(number, SIG_DFL);
        // No core file of the crashes made here.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const pid_t watcher = watched ? StartGiveBackWatcher() : 0;
        GiveBackOnSignals();
        const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        termios ours = owner;
        cfmakeraw(&ours);
        cfsetspeed(&ours, B115200);
        ours.c_cflag |= HUPCL;
        const int file = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        bool ok = watcher >= 0 && fd >= 0 && file >= 0 && tcsetattr(fd, TCSANOW, &ours) == 0 &&
                  GiveBackTerminalAtExit(fd, *given) && RemoveFileAtExit(lock);
        if (terminalLetGo) ForgetTerminalAtExit(fd);
        if (fate == FileFate::LetGo) ForgetFileAtExit(lock);
        if (fate == FileFate::ReplacedByAnother) {
            const std::string other = lock + ".other";
            ok = ok && ::close(::open(other.c_str(), O_WRONLY | O_CREAT, 0644)) == 0 &&
                 ::rename(other.c_str(), lock.c_str()) == 0;
        }
        code = ok ? 3 : 4;
        if (::write(report[1], &watcher, sizeof watcher) != sizeof watcher) code = 4;
        ::close(report[1]);
        switch (end) {
        case End::Exit:
            std::exit(code);
        case End::Signal:
        case End::Kill:
            raise(signal);
            break;
        case End::Fault:
            Fault(signal);
            break;
        case End::Abort:
            std::abort();
        case End::QuickExit:
            break;
        }
        _exit(code);
    }
    ::close(report[1]);
    pid_t watcher = 0;
    QCOMPARE(::read(report[0], &watcher, sizeof watcher), ssize_t(sizeof watcher));
    ::close(report[0]);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    if (signal == 0 || end == End::QuickExit) {
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 3);
    } else {
        // Ended as it would have been without us.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), signal);
    }
    // The watcher ends once it has given back what was left to it.
    if (watched) {
        QVERIFY(watcher > 0);
        QCOMPARE(waitpid(watcher, &status, 0), watcher);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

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
