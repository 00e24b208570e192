// A file or folder an export writes, at the edges: the program ended by
// exit() in the middle (as Qt ends it when the display goes) leaves no
// temporary behind; a file replaced keeps its permissions.

#include "core/export/StagedFile.h"

#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/// Set in a child that ends by exit() in the middle of its work: what it
/// never unwound is left on purpose, and a sanitized build's leak check at
/// exit would report it and change the exit status.
static bool endingMidWork = false;
extern "C" int __lsan_is_turned_off() {
    return endingMidWork;
}

class TestStagedFile : public QObject {
    Q_OBJECT
  private slots:
    void exitLeavesNoTemporary_data();
    void exitLeavesNoTemporary();
    void replacedFileKeepsItsMode_data();
    void replacedFileKeepsItsMode();
    void readOnlyDiskHasItsOwnSentence();
};

void TestStagedFile::exitLeavesNoTemporary_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file half written") << "file";
    QTest::newRow("a folder of pictures half written") << "folder";
    QTest::newRow("two files, one put in place") << "two";
}

void TestStagedFile::exitLeavesNoTemporary() {
    QFETCH(QString, kind);
    QTemporaryDir folder;
    const std::string target = folder.filePath("export.gif").toStdString();
    const pid_t child = ::fork();
    if (child == 0) {
        // Never unwound: exit() runs no destructor of these.
        if (kind == "folder") {
            auto* frames = new StagedFolder(target);
            frames->Add("1.png", "png", 3);
        } else {
            auto* file = new StagedFile(target);
            file->Write(std::string(1 << 20, 'g').data(), 1 << 20);
            if (kind == "two") {
                StagedFile done(folder.filePath("done.csv").toStdString());
                done.Write("a,b\n", 4);
                done.Commit();
            }
        }
        endingMidWork = true;
        std::exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             kind == "two" ? QStringList{"done.csv"} : QStringList());
}

void TestStagedFile::replacedFileKeepsItsMode_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("private") << 0600;
    QTest::newRow("for the group") << 0640;
    QTest::newRow("readable by all") << 0644;
    QTest::newRow("read-only to its owner") << 0400;
}

void TestStagedFile::replacedFileKeepsItsMode() {
    QFETCH(int, mode);
    QTemporaryDir folder;
    const std::string target = folder.filePath("figures.csv").toStdString();
    QVERIFY(QFile(QString::fromStdString(target)).open(QIODevice::WriteOnly));
    QCOMPARE(::chmod(target.c_str(), static_cast<mode_t>(mode)), 0);
    StagedFile file(target);
    file.Write("new\n", 4);
    file.Commit();
    struct stat st {};
    QCOMPARE(::stat(target.c_str(), &st), 0);
    QCOMPARE(st.st_mode & 07777, static_cast<mode_t>(mode));
    QCOMPARE(st.st_size, off_t(4));
}

void TestStagedFile::readOnlyDiskHasItsOwnSentence() {
    // A real read-only mount, in a mount namespace of a child's own, which
    // takes root; no permission would change anything there.
    if (::geteuid() != 0) QSKIP("mounting takes root; not tested");
    QTemporaryDir folder;
    int pipe[2];
    QVERIFY(::pipe(pipe) == 0);
    const std::string where = folder.path().toStdString();
    const pid_t child = ::fork();
    if (child == 0) {
        std::string said = "no mount";
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", where.c_str(), "tmpfs", MS_RDONLY, nullptr) == 0) {
            try {
                StagedFile file(where + "/export.gif");
                said = "written";
            } catch (const ExportError& e) {
                said = e.what();
            }
        }
        (void)!::write(pipe[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    char text[512];
    const ssize_t n = ::read(pipe[0], text, sizeof text);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const QString said = QString::fromUtf8(text, int(std::max<ssize_t>(n, 0)));
    if (said == "no mount") QSKIP("no mount namespace here; not tested");
    QVERIFY2(said.contains("read-only") && !said.contains("permission"), qPrintable(said));
}

QTEST_APPLESS_MAIN(TestStagedFile)
#include "tst_stagedfile.moc"
