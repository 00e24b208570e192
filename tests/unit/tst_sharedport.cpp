// The port on a machine where other programs use serial lines too, through
// real pseudo-terminals: other programs' locks under every name they give a
// device, the program that holds a port named, exclusive mode that cannot
// outlive us, the port's own settings given back, and a line that comes
// back taken only when it is the one that went.

#include "core/text/SystemReason.h"
#include "line/port/LockFile.h"
#include "line/port/LockWatch.h"
#include "line/port/PortHolder.h"
#include "line/port/PortIdentity.h"
#include "line/port/SerialPort.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/KernelTermios.h"
#include "tests/support/OpenInChild.h"
#include "tests/support/PortChecks.h"
#include "tools/sim/Pty.h"

#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

QString LockPath(const QString& name) {
    return "/var/lock/LCK.." + name;
}

QByteArray OurLock() {
    return QByteArray::number(getpid()).rightJustified(10, ' ') + '\n';
}

pid_t DeadPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

/// The open's error text, or "opened".
QString OpenResult(SerialPort& port, const std::string& path) {
    try {
        port.Open(path);
        return "opened";
    } catch (const SerialError& e) {
        return e.what();
    }
}

/// Another program, a child process called name that holds path (when
/// given) the way how says: "flock" locks its descriptor, "exclusive" sets
/// exclusive mode, "exclusive, then ends" sets it and exits, leaving the
/// mode on a terminal that lives on, "other end" keeps this process's
/// pseudo-terminal masters as a bridge holds its line's other end; any
/// other way only opens it.
class OtherProgram {
  public:
    OtherProgram(const char* name, const std::string& path = {}, const QString& how = {}) {
        int ready[2];
        if (pipe(ready) != 0) qFatal("no pipe");
        const QByteArray action = how.toUtf8();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_NAME, name);
            // A program of its own holds nothing of ours, the lines' other
            // ends least of all.
            for (int inherited = 3; inherited < 1024 && action != "other end"; ++inherited)
                if (inherited != ready[1]) ::close(inherited);
            const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY);
            if (action == "flock") flock(fd, LOCK_EX);
            if (action.startsWith("exclusive")) ioctl(fd, TIOCEXCL);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1 || action.endsWith("ends")) _exit(0);
            for (;;)
                pause();
        }
        char byte;
        if (::read(ready[0], &byte, 1) != 1) qFatal("the other program did not start");
        ::close(ready[0]);
        ::close(ready[1]);
        if (action.endsWith("ends")) Stop();
    }
    ~OtherProgram() { Stop(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    pid_t Pid() const { return pid_; }

  private:
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    pid_t pid_ = 0;
};

/// A serial program of the system's own, such as minicom, run on a
/// terminal of its own as from a user's terminal window.
class RealProgram {
  public:
    explicit RealProgram(const QStringList& args) {
        std::vector<QByteArray> strings;
        for (const QString& arg : args)
            strings.push_back(arg.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const std::string terminal = screen_.SlavePath();
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            const int fd = ::open(terminal.c_str(), O_RDWR);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("TERM", "vt100", 1);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // Read what it shows, so it never waits on a full screen.
        drain_.setInterval(20);
        QObject::connect(&drain_, &QTimer::timeout, [this] {
            char chunk[4096];
            fcntl(screen_.Master(), F_SETFL, O_NONBLOCK);
            while (::read(screen_.Master(), chunk, sizeof chunk) > 0) {
            }
        });
        drain_.start();
    }
    ~RealProgram() {
        // Its whole session: cu reads the line in a child of its own, which
        // would live on, spinning on the line once it is gone.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t Pid() const { return pid_; }
    /// The exit status once it has ended by itself, else -1.
    int Ended() {
        int status = 0;
        if (ended_ < 0 && waitpid(pid_, &status, WNOHANG) == pid_)
            ended_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return ended_;
    }

  private:
    Pty screen_;
    pid_t pid_ = 0;
    int ended_ = -1;
    QTimer drain_;
};

/// True when another descriptor of the terminal at path cannot take a lock
/// on it now: someone holds one.
bool Flocked(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (fd.Value < 0 || flock(fd.Value, LOCK_EX | LOCK_NB) == 0) return false;
    return errno == EWOULDBLOCK;
}

/// A cooked line at 9600 with echo, as a terminal window has it.
termios Cooked(int master) {
    termios tio{};
    tcgetattr(master, &tio);
    tio.c_iflag |= ICRNL | IXON;
    tio.c_oflag |= OPOST | ONLCR;
    tio.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | HUPCL)) | CS7 | PARENB | CRTSCTS;
    cfsetspeed(&tio, B9600);
    tcsetattr(master, TCSANOW, &tio);
    tcgetattr(master, &tio);
    return tio;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

/// A new pseudo-terminal under path, made as the next terminal window gets
/// the number of one that closed; those made on the way are kept in spare.
/// Null when another program took the number first.
std::unique_ptr<Pty> PtyAt(const std::string& path, std::vector<std::unique_ptr<Pty>>& spare) {
    for (int i = 0; i < 64; ++i) {
        auto pty = std::make_unique<Pty>();
        if (pty->SlavePath() == path) return pty;
        spare.push_back(std::move(pty));
    }
    return nullptr;
}

struct Adapter {
    std::string Place, Vendor, Product, Name, Serial;
};

/// Plugs a USB serial adapter in at its place, its terminal the device
/// number node: the kernel's folders for it and the link by which a
/// node's device is found.
void Plug(FakeMachine& machine, const Adapter& a, dev_t node) {
    const fs::path iface =
        machine.UsbDevice(a.Place, a.Vendor, a.Product, "Maker", a.Name, a.Serial, "ftdi_sio");
    FakeMachine::Attribute(iface / "bInterfaceNumber", "00");
    const fs::path port = iface / "ttyUSB0";
    fs::create_directories(port);
    FakeMachine::Attribute(port / "port_number", "0");
    machine.CharDevice(node, machine.Tty("ttyUSB0", port));
}

/// Pulls it out again: its folders go.
void Unplug(FakeMachine& machine, const Adapter& a) {
    fs::remove_all(machine.Sys() / "devices/pci0000:00/0000:00:14.0/usb1" / a.Place);
    fs::remove(machine.Sys() / "class/tty/ttyUSB0");
}

} // namespace

class TestSharedPort : public QObject {
    Q_OBJECT
  private slots:
    void otherProgramsLock_data();
    void otherProgramsLock();
    void heldByAnotherProgram_data();
    void heldByAnotherProgram();
    void numberHeldInAnotherInstance();
    void realPrograms_data();
    void realPrograms();
    void staleLockTakenOverOnce();
    void releaseLeavesOthersLocks();
    void refusedReopenTakesTheLineBack();
    void lockRemovedMadeAgain();
    void lockWatchWakesForOursAlone_data();
    void lockWatchWakesForOursAlone();
    void unreadableOrStuckLock_data();
    void unreadableOrStuckLock();
    void lockPlaceTaken_data();
    void lockPlaceTaken();
    void settingsGivenBack_data();
    void settingsGivenBack();
    void ownTerminalWithoutOne();
    void usersOwnTerminalRefused_data();
    void usersOwnTerminalRefused();
    void comesBackOnlyAsTheSameLine_data();
    void comesBackOnlyAsTheSameLine();
    void backButHeldByAnotherProgram();
    void whatIsUnderTheName_data();
    void whatIsUnderTheName();
    void bridgeRestarted_data();
    void bridgeRestarted();

  private:
    QTemporaryDir tempDir_;
};

void TestSharedPort::otherProgramsLock_data() {
    /// Whose name the lock is under: the device's own (the convention of
    /// most tools), the link's last part (cu), or the path as typed within
    /// /dev (minicom).
    QTest::addColumn<QString>("under");
    QTest::addColumn<QString>("content"); ///< what the lock file holds
    QTest::addColumn<bool>("young");      ///< made just now, else a minute ago
    QTest::addColumn<QString>("result");  ///< "held", "being taken" or "opened"
    for (const char* under : {"device", "link", "typed"}) {
        const auto row = [&](const char* what, const char* content, bool young,
                             const char* result) {
            QTest::addRow("%s, %s", under, what) << under << content << young << result;
        };
        row("text, running", "text live", false, "held");
        row("binary, running", "binary live", false, "held");
        row("text, ended", "text dead", false, "opened");
        row("binary, ended", "binary dead", false, "opened");
        row("empty, young", "empty", true, "being taken");
        row("empty, old", "empty", false, "opened");
        row("names no program", "garbage", true, "opened");
        // Links of one last name may lead to different devices; under the
        // device's own name the lock is the device's whatever else is open.
        row("text, running, with another device", "text live elsewhere", false,
            under == QString("device") ? "held" : "held elsewhere");
    }
}

void TestSharedPort::otherProgramsLock() {
    QFETCH(QString, under);
    QFETCH(QString, content);
    QFETCH(bool, young);
    QFETCH(QString, result);
    if (access("/var/lock", W_OK) != 0)
        QSKIP("/var/lock cannot be written; no lock files are made");
    Pty pty;
    // minicom names its lock after the path as typed, which outside /dev is
    // the link's last part too; within it, only root may make a link.
    QString folder = tempDir_.path();
    std::unique_ptr<QTemporaryDir> inDev;
    if (under == "typed") {
        inDev = std::make_unique<QTemporaryDir>("/dev/serialcam-test-XXXXXX");
        if (!inDev->isValid()) QSKIP("no folder can be made in /dev; takes root");
        folder = inDev->path();
    }
    // Named for this run: lock names are the whole machine's.
    const QString linkName = "camera-" + QString::number(getpid());
    const QString link = folder + "/" + linkName;
    QVERIFY(QFile::link(Q(pty.SlavePath()), link));
    auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    const QString deviceName = QFileInfo(Q(pty.SlavePath())).fileName();
    const QString name = under == "device" ? deviceName
                         : under == "link" ? linkName
                                           : QFileInfo(folder).fileName() + "_" + linkName;
    const QStringList ours{deviceName, linkName, QFileInfo(folder).fileName() + "_" + linkName};

    Pty elsewhere;
    const bool withOther = content.endsWith("elsewhere");
    OtherProgram minicom("minicom", withOther ? elsewhere.SlavePath() : std::string(), "open");
    QByteArray lock;
    const pid_t pid = content.contains("live") ? minicom.Pid() : DeadPid();
    if (content.startsWith("text"))
        lock = QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    else if (content.startsWith("binary"))
        lock = QByteArray(reinterpret_cast<const char*>(&pid), sizeof(int));
    else if (content == "garbage")
        lock = "garbage\n";
    {
        QFile file(LockPath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        file.write(lock);
    }
    auto removeLocks = qScopeGuard([&] {
        for (const QString& n : ours)
            if (ReadFile(LockPath(n)) != OurLock()) QFile::remove(LockPath(n));
    });
    if (!young) {
        const utimbuf minuteAgo{time(nullptr) - 60, time(nullptr) - 60};
        QCOMPARE(utime(qPrintable(LockPath(name)), &minuteAgo), 0);
    }

    SerialPort port;
    const QString got = OpenResult(port, link.toStdString());
    if (result == "held") {
        QCOMPARE(got, link + " is in use by minicom (pid " + QString::number(pid) + ")");
    } else if (result == "held elsewhere") {
        QCOMPARE(got, "the lock file " + LockPath(name) + ", named after " + link +
                          ", is held by minicom (pid " + QString::number(pid) +
                          ") for another device, " + Q(elsewhere.SlavePath()) + ", not for " +
                          Q(pty.SlavePath()) + "; open this one by its own name, " +
                          Q(pty.SlavePath()));
    } else if (result == "being taken") {
        QCOMPARE(got, link + " is being taken by another program (its lock file " + LockPath(name) +
                          " is not written yet); try again in a moment");
    } else {
        QCOMPARE(got, QString("opened"));
    }
    if (result != "opened") {
        // Left as it was, and none of ours made.
        QVERIFY(!port.PortOpen());
        QCOMPARE(ReadFile(LockPath(name)), lock);
        for (const QString& n : ours)
            if (n != name) QVERIFY2(!QFile::exists(LockPath(n)), qPrintable(n));
        return;
    }
    // Ours under every name that leads to the device, a lock left behind
    // taken over; all gone with the port.
    for (const QString& n : ours) {
        if (n == ours.last() && under != "typed") continue;
        QCOMPARE(ReadFile(LockPath(n)), OurLock());
    }
    port.Close();
    for (const QString& n : ours)
        QVERIFY2(!QFile::exists(LockPath(n)), qPrintable(n));
}

void TestSharedPort::heldByAnotherProgram_data() {
    QTest::addColumn<QString>("how");    ///< how the other program holds the port
    QTest::addColumn<bool>("asNobody");  ///< we open it as another user
    QTest::addColumn<bool>("bystander"); ///< a program that only has it open came first
    QTest::addColumn<QString>("result"); ///< %1: the port, %2: the other program's pid
    QTest::addColumn<QString>("name");   ///< the other program's, as it gave itself
    // picocom holds a port by a lock on its descriptor, screen by exclusive
    // mode, which root is let past: either way it is seen and named.
    QTest::newRow("lock on its descriptor")
        << "flock" << false << false << "%1 is in use by picocom (pid %2)"
        << "picocom";
    QTest::newRow("exclusive mode")
        << "exclusive" << false << false << "%1 is in use by picocom (pid %2)"
        << "picocom";
    // Scripts and serial monitors take no lock: only /proc shows them.
    QTest::newRow("open, no lock") << "open" << false << false << "%1 is in use by picocom (pid %2)"
                                   << "picocom";
    // Any program may give itself any name: one a terminal would act on is shown as text.
    QTest::newRow("open, named with an escape")
        << "open" << false << false << "%1 is in use by \\x1b]0;pico\\x07 (pid %2)"
        << "\x1b]0;pico\x07";
    // The one that locks it is named, not the first one /proc lists.
    QTest::newRow("lock, another merely has it open")
        << "flock" << false << true << "%1 is in use by picocom (pid %2)"
        << "picocom";
    // The program holding the master is the line's other end, the camera's side.
    QTest::newRow("the line's other end, its slave open too")
        << "other end" << false << false << "opened"
        << "picocom";
    // A pseudo-terminal keeps the mode after its holder ended, while its
    // other side stays open.
    const bool root = geteuid() == 0;
    QTest::newRow("exclusive mode left behind")
        << "exclusive, then ends" << false << false
        << (root
                ? "opened"
                : "%1 is in use by another user's program, or was left in exclusive mode by one "
                  "that ended (a pseudo-terminal keeps it while its other side is open): restart "
                  "the program on its other side, such as socat or ser2net, or run serialcam on it "
                  "once as root, which clears the mode when it closes")
        << "picocom";
    if (root)
        QTest::newRow("exclusive mode left behind, another user")
            << "exclusive, then ends" << true << false
            << "%1 is in use by another user's program, or was left in exclusive mode by one "
               "that ended (a pseudo-terminal keeps it while its other side is open): restart "
               "the program on its other side, such as socat or ser2net, or run serialcam on it "
               "once as root, which clears the mode when it closes"
            << "picocom";
}

void TestSharedPort::heldByAnotherProgram() {
    QFETCH(QString, how);
    QFETCH(bool, asNobody);
    QFETCH(bool, bystander);
    QFETCH(QString, result);
    QFETCH(QString, name);
    Pty pty;
    QCOMPARE(chmod(pty.SlavePath().c_str(), 0666), 0);
    std::unique_ptr<OtherProgram> cat;
    if (bystander) cat = std::make_unique<OtherProgram>("cat", pty.SlavePath(), "open");
    OtherProgram picocom(name.toUtf8().constData(), pty.SlavePath(), how);
    SerialPort port;
    const QString got =
        asNobody ? OpenAsNobody(pty.SlavePath()) : OpenResult(port, pty.SlavePath());
    QCOMPARE(got, QString(result)
                      .replace("%1", Q(pty.SlavePath()))
                      .replace("%2", QString::number(picocom.Pid())));
    if (got != "opened") {
        QVERIFY(!port.PortOpen());
        QVERIFY(!QFile::exists(LockPath(QFileInfo(Q(pty.SlavePath())).fileName())));
        return;
    }
    if (!how.startsWith("exclusive")) return;
    // A pseudo-terminal is not put in exclusive mode by us, and the mode
    // left behind is cleared when we let go.
    const Fd other(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    int exclusive = -1;
    QCOMPARE(ioctl(other.Value, TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 1);
    port.Close();
    QCOMPARE(ioctl(other.Value, TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 0);
    QCOMPARE(OpenAsNobody(pty.SlavePath()), QString("opened"));
}

/// A pseudo-terminal's number is one in each devpts instance: a program
/// beside us with an instance of its own (a container, a test in a world
/// of its own) that holds the slave under our port's number there holds
/// another terminal, and is never named as the holder of ours. Our port
/// was left in exclusive mode, which makes the open look for a holder.
void TestSharedPort::numberHeldInAnotherInstance() {
    if (geteuid() != 0) QSKIP("a devpts instance of its own takes root; not tested");
    Pty pty;
    OtherProgram left("picocom", pty.SlavePath(), "exclusive, then ends");
    struct stat ours {};
    QCOMPARE(stat(pty.SlavePath().c_str(), &ours), 0);
    const int number = static_cast<int>((major(ours.st_rdev) - 136) * 256 + minor(ours.st_rdev));
    int ready[2];
    QCOMPARE(pipe(ready), 0);
    const pid_t beside = fork();
    if (beside == 0) {
        prctl(PR_SET_NAME, "beside");
        // Nothing of ours, our line's other end least of all.
        for (int inherited = 3; inherited < 1024; ++inherited)
            if (inherited != ready[1]) ::close(inherited);
        char held = 0;
        if (unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") == 0 &&
            mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) == 0) {
            // Numbers are given lowest first: take them up to ours.
            for (int n = -1; n < number;) {
                const int master = posix_openpt(O_RDWR | O_NOCTTY);
                if (master < 0 || unlockpt(master) != 0 || ioctl(master, TIOCGPTN, &n) != 0) break;
                if (n == number) {
                    // The slave alone: a user of that line, not its other end.
                    held = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY) >= 0;
                    ::close(master);
                }
            }
        }
        if (::write(ready[1], &held, 1) != 1) _exit(1);
        for (;;)
            pause();
    }
    auto stop = qScopeGuard([&] {
        ::kill(beside, SIGKILL);
        waitpid(beside, nullptr, 0);
    });
    ::close(ready[1]);
    char held = 0;
    QCOMPARE(::read(ready[0], &held, 1), ssize_t(1));
    ::close(ready[0]);
    if (!held) QSKIP("no devpts instance of its own could be made here; not tested");
    SerialPort port;
    QCOMPARE(OpenResult(port, pty.SlavePath()), QString("opened"));
}

void TestSharedPort::realPrograms_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("viewerFirst"); ///< else the other program has the port first
    QTest::addColumn<QString>("viewerBy"); ///< "link" (as /dev/serial/by-id names are) or "device"
    QTest::addColumn<QString>("otherBy");  ///< how the other program is given it
    for (const char* program : {"minicom", "picocom"}) {
        QTest::addRow("%s first", program) << program << false << "link"
                                           << "link";
        QTest::addRow("viewer first, then %s", program) << program << true << "link"
                                                        << "link";
    }
    // minicom names its lock after the device, LCK..pts_N; the viewer,
    // given a link, locks that name too.
    QTest::newRow("minicom on the device first, viewer by a link") << "minicom" << false << "link"
                                                                   << "device";
    QTest::newRow("viewer by a link first, then minicom on the device")
        << "minicom" << true << "link"
        << "device";
    // cu locks the link's name, screen nothing on a pseudo-terminal: the
    // viewer sees them holding the device.
    QTest::newRow("cu by a link first, viewer on the device") << "cu" << false << "device"
                                                              << "link";
    QTest::newRow("screen on the device first, viewer by a link") << "screen" << false << "link"
                                                                  << "device";
}

void TestSharedPort::realPrograms() {
    QFETCH(QString, program);
    QFETCH(bool, viewerFirst);
    QFETCH(QString, viewerBy);
    QFETCH(QString, otherBy);
    if (QStandardPaths::findExecutable(program).isEmpty())
        QSKIP(qPrintable(program + " is not installed; the lock table stands for it"));
    Pty pty;
    // cu opens the line, and follows the link, as the user uucp.
    QCOMPARE(chmod(pty.SlavePath().c_str(), 0666), 0);
    QCOMPARE(chmod(qPrintable(tempDir_.path()), 0755), 0);
    const QString link = tempDir_.filePath("usb-Camera_" + program + "-if00");
    QVERIFY(QFile::link(Q(pty.SlavePath()), link));
    const QString path = viewerBy == "link" ? link : Q(pty.SlavePath());
    const QString otherPath = otherBy == "link" ? link : Q(pty.SlavePath());
    const QString deviceName = QFileInfo(Q(pty.SlavePath())).fileName();
    const QString minicomLock =
        LockPath(otherBy == "link" ? QFileInfo(link).fileName() : "pts_" + deviceName);
    pid_t otherPid = 0;
    auto cleanUp = qScopeGuard([&] {
        QFile::remove(link);
        // A program killed leaves its lock behind.
        for (const QString& name : {QFileInfo(link).fileName(), "pts_" + deviceName, deviceName})
            if (ReadFile(LockPath(name)).trimmed() == QByteArray::number(otherPid))
                QFile::remove(LockPath(name));
    });
    const QStringList args = program == "minicom" ? QStringList{"minicom", "-D", otherPath}
                             : program == "cu" ? QStringList{"cu", "-l", otherPath, "-s", "115200"}
                             : program == "screen" ? QStringList{"screen", otherPath, "115200"}
                                                   : QStringList{"picocom", "-q", otherPath};
    SerialPort port;
    if (viewerFirst) {
        port.Open(path.toStdString());
        // Ours is under the name the other program looks for.
        QCOMPARE(ReadFile(minicomLock), OurLock());
        RealProgram other(args);
        otherPid = other.Pid();
        QTRY_VERIFY_WITH_TIMEOUT(other.Ended() >= 0, 10000);
        QVERIFY(other.Ended() != 0);
        // The line kept our settings: nothing else touched it.
        termios tio{};
        QCOMPARE(tcgetattr(pty.Master(), &tio), 0);
        QCOMPARE(cfgetispeed(&tio), speed_t(B115200));
        QCOMPARE(tio.c_cflag & CRTSCTS, tcflag_t(0));
        return;
    }
    RealProgram other(args);
    otherPid = other.Pid();
    struct stat device {};
    QCOMPARE(stat(pty.SlavePath().c_str(), &device), 0);
    if (program == "minicom")
        QTRY_VERIFY_WITH_TIMEOUT(ReadFile(minicomLock).trimmed() == QByteArray::number(other.Pid()),
                                 10000);
    else if (program == "picocom")
        QTRY_VERIFY_WITH_TIMEOUT(Flocked(pty.SlavePath()), 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!ProgramHolding(device.st_rdev, device.st_dev).empty(), 10000);
    const QString got = OpenResult(port, path.toStdString());
    // screen's session is a process of its own.
    const QRegularExpression named(
        "^" + QRegularExpression::escape(path + " is in use by " + program + " (pid ") +
        (program == "screen" ? "\\d+" : QString::number(other.Pid())) + "\\)$");
    QVERIFY2(named.match(got).hasMatch(), qPrintable(got));
    QCOMPARE(other.Ended(), -1);
}

void TestSharedPort::staleLockTakenOverOnce() {
    // Two programs that find one lock left behind at the same moment: one
    // takes it over, the other is told it is held, and neither's lock is
    // removed by the other.
    if (access("/var/lock", W_OK) != 0)
        QSKIP("/var/lock cannot be written; no lock files are made");
    Pty pty;
    const std::string device = pty.SlavePath();
    const QString lock = LockPath(QFileInfo(Q(device)).fileName());
    const QString minicomLock = LockPath("pts_" + QFileInfo(Q(device)).fileName());
    auto cleanUp = qScopeGuard([&] {
        QFile::remove(lock);
        QFile::remove(minicomLock);
    });
    struct Said {
        char Took; ///< 'H' held, 'R' refused
        pid_t Pid;
    };
    for (int trial = 0; trial < 200; ++trial) {
        {
            QFile::remove(lock);
            QFile file(lock);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            file.write(QByteArray::number(DeadPid()).rightJustified(10, ' ') + '\n');
        }
        int go[2], told[2], done[2];
        QVERIFY(pipe(go) == 0 && pipe(told) == 0 && pipe(done) == 0);
        pid_t racers[2];
        for (pid_t& racer : racers) {
            racer = fork();
            if (racer != 0) continue;
            char byte;
            ::close(go[1]);
            ::close(done[1]);
            (void)!::read(go[0], &byte, 1); // both set off when it closes
            Said said{'R', getpid()};
            std::unique_ptr<LockFile> held;
            try {
                held = std::make_unique<LockFile>(device, device);
                said.Took = 'H';
            } catch (const SerialError&) {
            }
            (void)!::write(told[1], &said, sizeof said);
            (void)!::read(done[0], &byte, 1); // held until the lock is looked at
            held.reset();
            _exit(0);
        }
        ::close(go[0]);
        ::close(go[1]);
        ::close(told[1]);
        ::close(done[0]);
        std::vector<Said> saids(2);
        for (Said& said : saids)
            QCOMPARE(::read(told[0], &said, sizeof said), ssize_t(sizeof said));
        ::close(told[0]);
        const auto holders = std::count_if(saids.begin(), saids.end(),
                                           [](const Said& said) { return said.Took == 'H'; });
        const pid_t holder = saids[0].Took == 'H'   ? saids[0].Pid
                             : saids[1].Took == 'H' ? saids[1].Pid
                                                    : 0;
        const QByteArray found = ReadFile(lock);
        ::close(done[1]);
        for (pid_t racer : racers)
            waitpid(racer, nullptr, 0);
        QVERIFY2(holders == 1, qPrintable(QString("trial %1: %2 held").arg(trial).arg(holders)));
        QCOMPARE(found, QByteArray::number(holder).rightJustified(10, ' ') + '\n');
        // And its own lock went with it.
        QVERIFY2(!QFile::exists(lock), qPrintable(QString("trial %1").arg(trial)));
    }
}

void TestSharedPort::releaseLeavesOthersLocks() {
    // A lock put in the place of ours (by a program that took it for left
    // behind) is that program's: closing the port leaves it.
    if (access("/var/lock", W_OK) != 0)
        QSKIP("/var/lock cannot be written; no lock files are made");
    Pty pty;
    const QString lock = LockPath(QFileInfo(Q(pty.SlavePath())).fileName());
    auto cleanUp = qScopeGuard([&] { QFile::remove(lock); });
    SerialPort port;
    port.Open(pty.SlavePath());
    QCOMPARE(ReadFile(lock), OurLock());
    OtherProgram minicom("minicom");
    const QByteArray theirs = QByteArray::number(minicom.Pid()).rightJustified(10, ' ') + '\n';
    {
        QFile file(lock + ".theirs");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        file.write(theirs);
    }
    QCOMPARE(rename(qPrintable(lock + ".theirs"), qPrintable(lock)), 0);
    port.Close();
    QCOMPARE(ReadFile(lock), theirs);
}

/// The port in use opened again by another name at another speed, which a
/// lock under that name refuses: it was let go for the open, and is taken
/// back as it was.
void TestSharedPort::refusedReopenTakesTheLineBack() {
    if (access("/var/lock", W_OK) != 0)
        QSKIP("/var/lock cannot be written; no lock files are made");
    Pty pty;
    const QString linkName = LinkName("camera");
    const QString link = tempDir_.filePath(linkName);
    QVERIFY(QFile::link(Q(pty.SlavePath()), link));
    auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    OtherProgram cu("cu");
    {
        QFile lock(LockPath(linkName));
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        lock.write(QByteArray::number(cu.Pid()).rightJustified(10, ' ') + '\n');
    }
    auto removeLock = qScopeGuard([&] { QFile::remove(LockPath(linkName)); });
    SerialPort port;
    port.Open(pty.SlavePath(), 115200);

    try {
        port.Open(link.toStdString(), 57600);
        QFAIL("opened under a name another program holds");
    } catch (const SerialError& e) {
        QCOMPARE(QString(e.what()),
                 link + " is in use by cu (pid " + QString::number(cu.Pid()) + ")");
    }
    QCOMPARE(port.Current(), SerialPort::State::Watching);
    QCOMPARE(port.Path(), pty.SlavePath());
    QCOMPARE(port.Baud(), 115200);
    QCOMPARE(ReadKernelSpeeds(pty.Master()).Output, 115200u);
    QCOMPARE(ReadFile(LockFileOf(pty.SlavePath())), OurLock());
    QVERIFY(pty.Write(std::vector<std::uint8_t>{1, 2, 3}));
    QVERIFY(WaitFor([&] { return port.Input().Bytes.size() == 3; }));
}

/// Debian's minicom removes LCK..pts_N when it ends, even ours: made again
/// while we hold the port, said once, and never over another program's.
void TestSharedPort::lockRemovedMadeAgain() {
    Pty pty;
    const QString own = LockFileOf(pty.SlavePath());
    const QString minicoms = LockPath("pts_" + QFileInfo(Q(pty.SlavePath())).fileName());
    SerialPort port;
    StderrCapture err;
    port.Open(pty.SlavePath());
    QCOMPARE(ReadFile(own), OurLock());
    QCOMPARE(ReadFile(minicoms), OurLock());

    QVERIFY(QFile::remove(minicoms));
    QTRY_COMPARE(ReadFile(minicoms), OurLock());
    // Both gone: made afresh.
    QVERIFY(QFile::remove(own));
    QVERIFY(QFile::remove(minicoms));
    QTRY_VERIFY(ReadFile(own) == OurLock() && ReadFile(minicoms) == OurLock());
    QCOMPARE(err.Text().count("was removed by another program while serialcam holds the port"), 1);
    QVERIFY2(err.Text().contains("the lock file " + minicoms + " of " + Q(pty.SlavePath())),
             qPrintable(err.Text()));

    // Another program's lock in its place stays as it is, also at our close.
    QVERIFY(QFile::remove(minicoms));
    const QByteArray theirs = QByteArray::number(DeadPid()).rightJustified(10, ' ') + '\n';
    {
        QFile file(minicoms);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        file.write(theirs);
    }
    auto cleanUp = qScopeGuard([&] { QFile::remove(minicoms); });
    QTest::qWait(200);
    QCOMPARE(ReadFile(minicoms), theirs);
    port.Close();
    QVERIFY(!QFile::exists(own));
    QCOMPARE(ReadFile(minicoms), theirs);
}

void TestSharedPort::lockWatchWakesForOursAlone_data() {
    /// What another program does in the lock folder while we hold the port:
    /// "unrelated" makes and removes a file of its own, "unrelated takeover"
    /// renames one over another of its names, "removes ours" removes the
    /// name minicom looks for, "renames over ours" takes that name over as
    /// a stale lock is taken.
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("wakes"); ///< the watch's notifier is activated
    QTest::newRow("an unrelated file made and removed") << "unrelated" << false;
    QTest::newRow("an unrelated lock taken over") << "unrelated takeover" << false;
    QTest::newRow("a name of ours removed") << "removes ours" << true;
    QTest::newRow("another file renamed over a name of ours") << "renames over ours" << true;
}

void TestSharedPort::lockWatchWakesForOursAlone() {
    QFETCH(QString, what);
    QFETCH(bool, wakes);
    Pty pty;
    const QString own = LockFileOf(pty.SlavePath());
    const QString minicoms = LockPath("pts_" + QFileInfo(Q(pty.SlavePath())).fileName());
    // Named for this run: lock names are the whole machine's.
    const QString unrelated = LockPath("unrelated-" + QString::number(getpid()));
    const QString theirs = "/var/lock/theirs-" + QString::number(getpid());
    auto cleanUp = qScopeGuard([&] {
        QFile::remove(unrelated);
        QFile::remove(theirs);
        if (QFile::exists(minicoms) && ReadFile(minicoms) != OurLock()) QFile::remove(minicoms);
    });
    const auto make = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(text) > 0;
    };
    const QByteArray dead = QByteArray::number(DeadPid()).rightJustified(10, ' ') + '\n';
    SerialPort port;
    StderrCapture err;
    port.Open(pty.SlavePath());
    auto* watch = port.findChild<LockWatch*>();
    QVERIFY(watch);
    auto* notifier = watch->findChild<QSocketNotifier*>();
    QVERIFY(notifier);
    QSignalSpy activated(notifier, &QSocketNotifier::activated);

    if (what == "unrelated") {
        QVERIFY(make(unrelated, dead));
        QVERIFY(QFile::remove(unrelated));
    } else if (what == "unrelated takeover") {
        QVERIFY(make(unrelated, dead));
        QVERIFY(make(theirs, dead));
        QCOMPARE(::rename(qPrintable(theirs), qPrintable(unrelated)), 0);
        QVERIFY(QFile::remove(unrelated));
    } else if (what == "removes ours") {
        QVERIFY(QFile::remove(minicoms));
    } else {
        QVERIFY(make(theirs, dead));
        QCOMPARE(::rename(qPrintable(theirs), qPrintable(minicoms)), 0);
    }
    if (wakes) {
        QTRY_VERIFY(activated.count() > 0);
    } else {
        // inotify queues an event within the call that caused it: had one
        // come, these rounds of the event loop would deliver it.
        QTest::qWait(100);
        QCOMPARE(activated.count(), 0);
    }
    QCOMPARE(ReadFile(own), OurLock());
    QCOMPARE(ReadFile(minicoms), what == "renames over ours" ? dead : OurLock());
}

void TestSharedPort::unreadableOrStuckLock_data() {
    QTest::addColumn<int>("mode");       ///< of root's lock file
    QTest::addColumn<bool>("live");      ///< it names a running program, else one that ended
    QTest::addColumn<QString>("result"); ///< %1: the port, %2: the lock file
    QTest::newRow("a live lock that cannot be read")
        << 0600 << true
        << "%1 is locked by a program of user root: its lock file %2 cannot be read, so its "
           "holder cannot be told and it is taken as held; ask that user, or root, to close it";
    // In the sticky lock folder only its owner may remove it.
    QTest::newRow("one left behind that cannot be removed")
        << 0644 << false
        << "the lock file %2 of %1, left behind by a program that has ended, cannot be removed "
           "(" +
               Q(SystemReason(EPERM)) + "): it is user root's; ask them, or root, to remove it";
}

void TestSharedPort::unreadableOrStuckLock() {
    QFETCH(int, mode);
    QFETCH(bool, live);
    QFETCH(QString, result);
    if (geteuid() != 0) QSKIP("a lock of another user's takes root to make; not tested");
    Pty pty;
    QCOMPARE(chmod(pty.SlavePath().c_str(), 0666), 0);
    const QString lock = LockPath(QFileInfo(Q(pty.SlavePath())).fileName());
    auto cleanUp = qScopeGuard([&] { QFile::remove(lock); });
    {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        file.write(QByteArray::number(live ? getpid() : DeadPid()).rightJustified(10, ' ') + '\n');
    }
    QCOMPARE(chmod(qPrintable(lock), mode), 0);
    QCOMPARE(OpenAsNobody(pty.SlavePath()),
             QString(result).replace("%1", Q(pty.SlavePath())).replace("%2", lock));
    // Root's lock is still there, as it was.
    QVERIFY(QFile::exists(lock));
}

void TestSharedPort::lockPlaceTaken_data() {
    QTest::addColumn<int>("age"); ///< how many seconds ago the folder was made
    // Young or old, a folder never becomes a lock file: waiting for one is in
    // vain, and it cannot be replaced as one left behind is.
    QTest::newRow("a folder just made") << 0;
    QTest::newRow("a folder long there") << 3600;
}

void TestSharedPort::lockPlaceTaken() {
    QFETCH(int, age);
    Pty pty;
    const QString lock = LockFileOf(pty.SlavePath());
    QCOMPARE(mkdir(qPrintable(lock), 0755), 0);
    auto cleanUp = qScopeGuard([&] { ::rmdir(qPrintable(lock)); });
    const timeval times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    QCOMPARE(utimes(qPrintable(lock), times), 0);
    const std::optional<LineSettings> before = ReadLineSettings(pty.Master());
    SerialPort port;
    QCOMPARE(OpenResult(port, pty.SlavePath()),
             Q(pty.SlavePath()) + " cannot be locked: where its lock file " + lock +
                 " belongs there is a folder, in which no serial program can make its lock; it is "
                 "user root's: ask them, "
                 "or root, to move it away");
    QVERIFY(ReadLineSettings(pty.Master())->Kernel == before->Kernel);
    struct stat st {};
    QCOMPARE(::lstat(qPrintable(lock), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
}

void TestSharedPort::settingsGivenBack_data() {
    QTest::addColumn<int>("baud"); ///< the line's own speed
    /// Hung up while open and back, set meanwhile as a replugged adapter's
    /// driver sets a new line: raw at 38400.
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("a standard rate") << 9600 << false;
    // glibc's termios cannot hold it: given back through termios2.
    QTest::newRow("a rate with no code") << 250000 << false;
    QTest::newRow("hung up and back at the driver's settings") << 9600 << true;
}

void TestSharedPort::settingsGivenBack() {
    QFETCH(int, baud);
    QFETCH(bool, hangUp);
    if (hangUp && geteuid() != 0) QSKIP("hanging up a line takes root; not tested");
    Pty pty;
    termios before = Cooked(pty.Master());
    if (baud != 9600) {
        QVERIFY(SetKernelSpeeds(pty.Master(), baud, baud));
        QCOMPARE(tcgetattr(pty.Master(), &before), 0);
    }
    const KernelSpeeds speedsBefore = ReadKernelSpeeds(pty.Master());
    QCOMPARE(speedsBefore.Output, unsigned(baud));
    SerialPort port;
    port.Open(pty.SlavePath());
    termios during{};
    QCOMPARE(tcgetattr(pty.Master(), &during), 0);
    QVERIFY(!SameSettings(during, before));
    if (hangUp) {
        QSignalSpy back(&port, &SerialPort::LineBack);
        const int error = HangUp(pty.SlavePath());
        if (error == EPERM) QSKIP("hanging up a line takes CAP_SYS_ADMIN; not tested");
        QCOMPARE(error, 0);
        QTRY_VERIFY(port.Waiting());
        termios fresh = during;
        cfsetspeed(&fresh, B38400);
        QCOMPARE(tcsetattr(pty.Master(), TCSANOW, &fresh), 0);
        QTRY_COMPARE(back.count(), 1);
    }
    port.Close();
    termios after{};
    QCOMPARE(tcgetattr(pty.Master(), &after), 0);
    QVERIFY(SameSettings(after, before));
    const KernelSpeeds speedsAfter = ReadKernelSpeeds(pty.Master());
    QCOMPARE(speedsAfter.Output, speedsBefore.Output);
    QCOMPARE(speedsAfter.Input, speedsBefore.Input);
    QCOMPARE(speedsAfter.OutputCode, speedsBefore.OutputCode);
    QCOMPARE(speedsAfter.InputCode, speedsBefore.InputCode);
}

void TestSharedPort::ownTerminalWithoutOne() {
    // Started from the desktop menu there is no terminal behind /dev/tty.
    QCOMPARE(OpenInChild("/dev/tty", Child::NoTerminal),
             QString("cannot open /dev/tty: there is no terminal of this session behind it (it was "
                     "started from none); give the camera's port, such as /dev/ttyUSB0"));
}

void TestSharedPort::usersOwnTerminalRefused_data() {
    QTest::addColumn<QString>("how"); ///< how the child has the pseudo-terminal
    QTest::addColumn<QString>(
        "named");                      ///< "tty": /dev/tty, "link": a link to it, else its own name
    QTest::addColumn<QString>("said"); ///< the start of the sentence after the port's name
    const QString started = " is the terminal serialcam was started from, where you type";
    QTest::newRow("/dev/tty") << "session"
                              << "tty" << started;
    QTest::newRow("the session's terminal by its name") << "session"
                                                        << "" << started;
    QTest::newRow("the session's terminal through a link") << "session"
                                                           << "link" << started;
    QTest::newRow("on standard input")
        << "stdin"
        << ""
        << " is the terminal serialcam's standard input is on, where you type";
    QTest::newRow("on standard error")
        << "stderr"
        << ""
        << " is the terminal serialcam's standard error is on, where you type";
    // Another terminal of the same kind is a port like any other.
    QTest::newRow("a pseudo-terminal of nobody's session") << "none"
                                                           << ""
                                                           << "opened";
}

void TestSharedPort::usersOwnTerminalRefused() {
    QFETCH(QString, how);
    QFETCH(QString, named);
    QFETCH(QString, said);
    Pty pty;
    QTemporaryDir dir;
    const std::string link = dir.filePath(LinkName("camera")).toStdString();
    QVERIFY(QFile::link(Q(pty.SlavePath()), Q(link)));
    const std::string path = named == "tty"    ? std::string("/dev/tty")
                             : named == "link" ? link
                                               : pty.SlavePath();
    const std::optional<LineSettings> before = ReadLineSettings(pty.Master());
    QVERIFY(before);
    const QString result = OpenInChildAfter(path, [&] {
        // A session of its own, whose terminal, if any, is the pseudo-terminal.
        bool ready = setsid() >= 0;
        const int flags = O_RDWR | (how == "session" ? 0 : O_NOCTTY);
        const int fd = ::open(pty.SlavePath().c_str(), flags);
        const int null = ::open("/dev/null", O_RDWR);
        ready = ready && fd >= 0 && null >= 0;
        for (int standard = 0; standard < 3 && ready; ++standard) {
            const bool onIt =
                (how == "stdin" && standard == 0) || (how == "stderr" && standard == 2);
            ready = ::dup2(onIt ? fd : null, standard) == standard;
        }
        if (how == "none") ::close(fd);
        return ready;
    });
    if (said == "opened") {
        QCOMPARE(result, said);
    } else {
        QVERIFY2(result.startsWith(Q(path) + said), qPrintable(result));
        QVERIFY2(result.endsWith("give the camera's port, such as /dev/ttyUSB0"),
                 qPrintable(result));
    }
    // Refused before anything was set on it: not raw, no lock file left.
    const std::optional<LineSettings> after = ReadLineSettings(pty.Master());
    QVERIFY(after);
    QVERIFY(after->Kernel == before->Kernel);
    QVERIFY(!QFile::exists(LockFileOf(pty.SlavePath())));
}

void TestSharedPort::comesBackOnlyAsTheSameLine_data() {
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>(
        "next"); ///< the adapter under the name next: place,vendor,product,serial
    QTest::addColumn<QString>("what"); ///< how the other device is named; empty: taken back
    QTest::newRow("a new pseudo-terminal with the number") << false << ""
                                                           << "a new pseudo-terminal";
    // The camera's adapter: 1-1, 0403:6001, serial A1 (or none).
    QTest::newRow("the adapter, back in its socket") << true << "1-1,0403,6001,A1"
                                                     << "";
    QTest::newRow("the adapter, in another socket") << true << "1-4,0403,6001,A1"
                                                    << "";
    QTest::newRow("another of the same kind")
        << true << "1-1,0403,6001,B7"
        << "USB 0403:6001 Maker Board, serial number B7, at USB port 1-1";
    QTest::newRow("another kind") << true << "1-1,2341,0043,A1"
                                  << "USB 2341:0043 Maker Board, serial number A1, at USB port 1-1";
    QTest::newRow("no serial number, back in its socket") << true << "1-1,0403,6001,"
                                                          << "";
    QTest::newRow("no serial number, another socket")
        << true << "1-4,0403,6001,"
        << "USB 0403:6001 Maker Board, at USB port 1-4";
}

void TestSharedPort::comesBackOnlyAsTheSameLine() {
    QFETCH(bool, usb);
    QFETCH(QString, next);
    QFETCH(QString, what);
    const QStringList parts = next.split(',');
    const bool noSerial = usb && parts.value(3).isEmpty();
    const Adapter camera{"1-1", "0403", "6001", "Cam", noSerial ? "" : "A1"};
    const Adapter other{parts.value(0).toStdString(), parts.value(1).toStdString(),
                        parts.value(2).toStdString(), what.isEmpty() ? "Cam" : "Board",
                        parts.value(3).toStdString()};

    auto first = std::make_unique<Pty>();
    const std::string path = first->SlavePath();
    struct stat node {};
    QCOMPARE(stat(path.c_str(), &node), 0);
    FakeMachine machine;
    if (usb) Plug(machine, camera, node.st_rdev);
    SerialPort port;
    port.UseSysfs(machine.Sys());
    std::vector<std::string> others;
    connect(&port, &SerialPort::StrangerUnderName,
            [&](const std::string& sentence) { others.push_back(sentence); });
    QSignalSpy back(&port, &SerialPort::LineBack);
    port.Open(path);

    // The line goes; the next terminal, or the next adapter, gets its
    // number. An adapter's line is hung up, as when it is pulled out, so
    // the number stays the test's own (another program's terminal is not
    // taken for the adapter); a pseudo-terminal is closed for good.
    const bool hangUp = usb && geteuid() == 0;
    if (hangUp) {
        QCOMPARE(HangUp(path), 0);
    } else {
        // The next terminal under the number must be a new node, not one
        // made in the same tick of the clock that stamps it.
        WaitPastChangeOf(path);
        first.reset();
    }
    QTRY_VERIFY(port.Waiting());
    if (usb) {
        Unplug(machine, camera);
        Plug(machine, other, node.st_rdev);
    }
    std::vector<std::unique_ptr<Pty>> spare;
    std::unique_ptr<Pty> next_ = hangUp ? std::move(first) : PtyAt(path, spare);
    if (!next_) QSKIP("another program took the line's number first");
    const termios theirs = Cooked(next_->Master());

    if (what.isEmpty()) {
        QTRY_VERIFY(!port.Waiting());
        QVERIFY(others.empty());
        QCOMPARE(back.count(), 1);
        return;
    }
    QTRY_VERIFY(!others.empty());
    // Other programs' terminals may have had the number on the way; once
    // the new one holds it, it is said once, left alone, and still waited.
    QTest::qWait(SerialPort::RetryInterval.count() + 100);
    const std::size_t said = others.size();
    QTest::qWait(3 * SerialPort::RetryInterval.count());
    QCOMPARE(others.size(), said);
    for (const std::string& sentence : others)
        QCOMPARE(Q(sentence), Q(path) + " now leads to another device, not the camera's (" + what +
                                  "): left alone; still waiting for the camera");
    QVERIFY(port.Waiting());
    QCOMPARE(OpenCount(path), 0);
    QVERIFY(!QFile::exists(LockPath(QFileInfo(Q(path)).fileName())));
    termios now{};
    QCOMPARE(tcgetattr(next_->Master(), &now), 0);
    QVERIFY(SameSettings(now, theirs));
    QCOMPARE(port.Current(), SerialPort::State::Stranger);
    if (!usb) return;

    // The camera's adapter back under the name: taken, and no stranger any
    // more; the same stranger after the next loss is told again.
    Unplug(machine, other);
    Plug(machine, camera, node.st_rdev);
    QTRY_COMPARE(back.count(), 1);
    QCOMPARE(port.Current(), SerialPort::State::Watching);
    if (!hangUp) return;
    QCOMPARE(HangUp(path), 0);
    QTRY_VERIFY(port.Waiting());
    Unplug(machine, camera);
    Plug(machine, other, node.st_rdev);
    QTRY_COMPARE(others.size(), said + 1);
    QCOMPARE(port.Current(), SerialPort::State::Stranger);
}

void TestSharedPort::backButHeldByAnotherProgram() {
    // A line back while another program has it is said once, naming that
    // program, and taken when it lets go.
    if (geteuid() != 0) QSKIP("hanging up a line takes root; not tested");
    Pty pty;
    SerialPort port;
    QSignalSpy refused(&port, &SerialPort::LineRefused);
    QSignalSpy back(&port, &SerialPort::LineBack);
    std::unique_ptr<OtherProgram> picocom;
    // Taken the moment the port lets go of it, before its first try again.
    connect(&port, &SerialPort::LineDropped,
            [&] { picocom = std::make_unique<OtherProgram>("picocom", pty.SlavePath(), "flock"); });
    port.Open(pty.SlavePath());
    const int error = HangUp(pty.SlavePath());
    if (error == EPERM) QSKIP("hanging up a line takes CAP_SYS_ADMIN; not tested");
    QCOMPARE(error, 0);
    QTRY_VERIFY(picocom);
    QTRY_COMPARE(refused.count(), 1);
    QTest::qWait(3 * SerialPort::RetryInterval.count());
    QCOMPARE(refused.count(), 1);
    QCOMPARE(Q(refused[0][0].value<std::string>()), Q(pty.SlavePath()) +
                                                        " is in use by picocom (pid " +
                                                        QString::number(picocom->Pid()) + ")");
    QCOMPARE(port.Current(), SerialPort::State::Away);
    QCOMPARE(back.count(), 0);
    picocom.reset();
    QTRY_COMPARE(back.count(), 1);
    QCOMPARE(port.Current(), SerialPort::State::Watching);
    QCOMPARE(refused.count(), 1);
}

void TestSharedPort::whatIsUnderTheName_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what");
    QTest::newRow("a pseudo-terminal") << "terminal"
                                       << "a new pseudo-terminal";
    QTest::newRow("a file") << "file"
                            << "a file, no terminal";
    QTest::newRow("a folder") << "folder"
                              << "a folder, no terminal";
    QTest::newRow("a pipe") << "pipe"
                            << "no terminal";
}

/// What the window says a stranger under the port's name is, whatever has
/// taken the name: never nothing, which would leave "()" in its sentence.
void TestSharedPort::whatIsUnderTheName() {
    QFETCH(QString, kind);
    QFETCH(QString, what);
    Pty pty;
    const std::string path =
        kind == "terminal" ? pty.SlavePath() : tempDir_.filePath("under-" + kind).toStdString();
    if (kind == "file") QVERIFY(QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly));
    if (kind == "folder") QVERIFY(QDir().mkpath(QString::fromStdString(path)));
    if (kind == "pipe") QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    FakeMachine machine;
    QCOMPARE(QString::fromStdString(IdentifyPort(path, path, machine.Sys()).What), what);
}

void TestSharedPort::bridgeRestarted_data() {
    QTest::addColumn<bool>("socat"); ///< socat makes its link afresh; else the link stays as it was
    QTest::addColumn<bool>("back");  ///< the new terminal is taken, else left alone as a stranger
    QTest::newRow("socat restarted with its link, the same number") << true << true;
    QTest::newRow("a new terminal under the number, the link as it was") << false << false;
}

/// A bridge such as socat restarted gets the lowest free pseudo-terminal
/// number, often its old one: its link, made afresh, is followed; a link
/// left as it was keeps the rule for strangers under the number. Run in a
/// private devpts instance, where the numbers are the test's alone.
void TestSharedPort::bridgeRestarted() {
    QFETCH(bool, socat);
    QFETCH(bool, back);
    if (socat && QStandardPaths::findExecutable("socat").isEmpty())
        QSKIP("socat is not installed; not tested");
    if (qEnvironmentVariableIsEmpty("SERIALCAM_PRIVATE_PTS")) {
        if (geteuid() != 0) QSKIP("a private devpts instance takes root; not tested");
        // Lock files too are the namespace's own, so no number clashes
        // with a terminal of the machine's.
        QProcess inside;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SERIALCAM_PRIVATE_PTS", "1");
        inside.setProcessEnvironment(env);
        inside.setProcessChannelMode(QProcess::MergedChannels);
        inside.start("unshare",
                     {"--mount", "--propagation", "private", "sh", "-c",
                      "mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts && "
                      "mount --bind /dev/pts/ptmx /dev/ptmx && mount -t tmpfs tmpfs /run/lock && "
                      "exec \"$0\" \"$1\"",
                      QCoreApplication::applicationFilePath(),
                      QString("bridgeRestarted:") + QTest::currentDataTag()});
        QVERIFY(inside.waitForFinished(60000));
        const QString said = QString::fromLocal8Bit(inside.readAll());
        if (said.contains("SKIP")) QSKIP(qPrintable(said));
        QVERIFY2(inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0,
                 qPrintable(said));
        return;
    }
    const std::string link = tempDir_.filePath("bridge").toStdString();
    const QStringList bridge{"PTY,link=" + Q(link) + ",rawer",
                             "PTY,link=" + tempDir_.filePath("bridge-far") + ",rawer"};
    std::unique_ptr<QProcess> bridgeProcess;
    std::unique_ptr<Pty> own;
    const auto start = [&] {
        if (!socat) return;
        bridgeProcess = std::make_unique<QProcess>();
        bridgeProcess->start("socat", bridge);
        QVERIFY(WaitFor([&] { return QFileInfo(Q(link)).isSymLink(); }));
    };
    auto stop = qScopeGuard([&] {
        if (bridgeProcess) bridgeProcess->terminate(), bridgeProcess->waitForFinished();
        QFile::remove(Q(link));
    });
    start();
    if (!socat) {
        own = std::make_unique<Pty>();
        QVERIFY(QFile::link(Q(own->SlavePath()), Q(link)));
    }
    const QString number = QFileInfo(Q(link)).symLinkTarget();
    SerialPort port;
    QSignalSpy lineBack(&port, &SerialPort::LineBack);
    QSignalSpy strangers(&port, &SerialPort::StrangerUnderName);
    port.Open(link);

    WaitPastChangeOf(number.toStdString());
    if (socat) {
        bridgeProcess->terminate();
        QVERIFY(bridgeProcess->waitForFinished());
    } else {
        own.reset();
    }
    QTRY_VERIFY(port.Waiting());
    if (socat) {
        start();
    } else {
        own = std::make_unique<Pty>();
    }
    QCOMPARE(QFileInfo(Q(link)).symLinkTarget(), number);
    if (back) {
        QTRY_COMPARE(lineBack.count(), 1);
        QCOMPARE(port.Current(), SerialPort::State::Watching);
        QCOMPARE(strangers.count(), 0);
    } else {
        QTRY_COMPARE(strangers.count(), 1);
        QCOMPARE(port.Current(), SerialPort::State::Stranger);
        QCOMPARE(lineBack.count(), 0);
    }
}

QTEST_MAIN(TestSharedPort)
#include "tst_sharedport.moc"
