// Text and files that someone else made, below the window: outside text made
// printable, the settings file's values checked and read only from a regular
// file, in the form QSettings reads and writes, the terminals that are no
// camera's port nor a place to record into, and a HOME unset or empty.

#include "core/settings/RememberedText.h"
#include "core/system/HomeFolder.h"
#include "core/text/PrintableText.h"
#include "line/choice/RememberedLine.h"
#include "line/port/TerminalDevices.h"
#include "line/recording/LineRecorder.h"
#include "tests/support/PortChecks.h"
#include "tools/sim/Pty.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// Feeds hand-made text, files, device numbers and environment variables to the program's functions
// and compares what they return, the sentence they complain with, and what is on disk afterwards.
// Most tests take their rows from the _data function of the same name. init() runs before each row
// and points XDG_CONFIG_HOME at an emptied folder, so the settings tests find only what they put
// there themselves. Those tests first make the file or the obstacle, then load and save, and last
// look at the disk. A sentence comes back through a string pointer or, where none is passed, is
// caught on stderr.
class TestHostileInput : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void printableText_data();
    void printableText();
    void rememberedText_data();
    void rememberedText();
    void qsettingsAndOursReadEachOther_data();
    void qsettingsAndOursReadEachOther();
    void settingsOnlyFromARegularFile_data();
    void settingsOnlyFromARegularFile();
    void settingsThatCannotBeWrittenAreSaidOnce_data();
    void settingsThatCannotBeWrittenAreSaidOnce();
    void settingsNotTextLeftAlone_data();
    void settingsNotTextLeftAlone();
    void savingLeavesABadLineForTheUser();
    void missingHomeNotMade_data();
    void missingHomeNotMade();
    void systemTerminals_data();
    void systemTerminals();
    void recorderRefusesTerminals_data();
    void recorderRefusesTerminals();
    void homeWhenUnsetOrEmpty_data();
    void homeWhenUnsetOrEmpty();

  private:
    // Made once for the whole run and shared by all rows; it goes away with the test object.
    QTemporaryDir config_;
};

void TestHostileInput::init() {
    // Set again for each row, because some tests point the variable at a folder of their own or
    // unset it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    // Removes the folder itself as well as what is in it, so it has to be made anew before a test
    // uses it.
    QDir(config_.path()).removeRecursively();
    QDir().mkpath(config_.path());
}

void TestHostileInput::printableText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("plain") << QByteArray("/dev/ttyUSB0") << QByteArray("/dev/ttyUSB0");
    // Valid sequences of two and three bytes, U+00E4 and U+20AC, pass through byte for byte.
    QTest::newRow("UTF-8 kept") << QByteArray("/tmp/Kamera-\xc3\xa4\xe2\x82\xac")
                                << QByteArray("/tmp/Kamera-\xc3\xa4\xe2\x82\xac");
    QTest::newRow("a title set by escape")
        << QByteArray("/tmp/x\x1b]0;PWNED\x07") << QByteArray("/tmp/x\\x1b]0;PWNED\\x07");
    QTest::newRow("a forged line")
        << QByteArray("a\nserialcam: b\r\t") << QByteArray("a\\nserialcam: b\\r\\t");
    // The length is given because the text holds a NUL: a, NUL, b and DEL make 4 bytes, and
    // without it the text would end after the a.
    QTest::newRow("NUL and DEL") << QByteArray("a\0b\x7f", 4) << QByteArray("a\\x00b\\x7f");
    QTest::newRow("C1 control") << QByteArray("\xc2\x9b"
                                              "2J")
                                << QByteArray("\\u009b2J");
    // The bytes e2 80 ae are U+202E, which is no control character by its code but reverses the
    // order in which the text after it is displayed.
    QTest::newRow("text turned right to left")
        << QByteArray("x\xe2\x80\xaeyz") << QByteArray("x\\u202eyz");
    // Each bad byte is escaped by itself: ff begins nothing, c3 lacks its second byte because '('
    // cannot be one, and e2 82 ends before its third. The '(' is kept.
    QTest::newRow("not UTF-8") << QByteArray("\xff\xc3(\xe2\x82")
                               << QByteArray("\\xff\\xc3(\\xe2\\x82");
    // A lax decoder would make '/' (2f) of these two bytes; UTF-8 forbids the longer form, so they
    // are shown as bytes.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xc0\\xaf");
    // Decoded, these would be U+D800, half of a surrogate pair, which UTF-8 does not allow either.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xed\\xa0\\x80");
    QTest::newRow("backslashes kept") << QByteArray("C:\\x1b") << QByteArray("C:\\x1b");
}

void TestHostileInput::printableText() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    const std::string once = PrintableText(text.toStdString());
    QCOMPARE(QByteArray::fromStdString(once), shown);
    // A second pass must change nothing. Text already made printable can then go into another
    // message without its backslashes doubling, which is why a backslash in the input is not
    // escaped.
    QCOMPARE(PrintableText(once), once);
}

void TestHostileInput::rememberedText_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("refused"); // words of the sentence; empty: nothing refused
    QTest::newRow("as written") << QByteArray("[line]\nbaud=230400\nport=/dev/ttyUSB0\n")
                                << "/dev/ttyUSB0" << 230400 << "";
    // Only the [line] group counts, so the port under [General] is passed over. CRLF line ends,
    // spaces around '=' and a comment after the value are all tolerated. No speed is given, which
    // reads as 0.
    QTest::newRow("other groups and comments")
        << QByteArray("; mine\n[General]\nport=/dev/no\n\n[line]\r\n# x\r\nport = /dev/ttyACM0 "
                      "; here\r\n")
        << "/dev/ttyACM0" << 0 << "";
    // The file holds a backslash and a 0, not a NUL; the NUL appears only once the value is
    // unescaped. The check must therefore look at the decoded value, and the sentence shows it as
    // \x00.
    QTest::newRow("a NUL in the port") << QByteArray("[line]\nport=/dev/ttyS0\\0\n") << "" << 0
                                       << "the remembered port '/dev/ttyS0\\x00' holds a NUL";
    QTest::newRow("an escape in the port")
        << QByteArray("[line]\nport=/dev/x\\x1b]0;t\\a\n") << "" << 0 << "control character";
    QTest::newRow("a relative port")
        << QByteArray("[line]\nport=ttyUSB0\n") << "" << 0 << "not an absolute path";
    // The capital P must survive: the address comes back as typed, not in a normalized form.
    QTest::newRow("a network address, as typed")
        << QByteArray("[line]\nport=rfc2217://Pi.local:7000\nbaud=57600\n")
        << "rfc2217://Pi.local:7000" << 57600 << "";
    QTest::newRow("a network address serialcam does not take")
        << QByteArray("[line]\nport=ftp://pi:21\n") << "" << 0
        << "is no network address serialcam takes";
    // In QSettings' form an unquoted comma separates the items of a list, so this is two values
    // and not one odd path.
    QTest::newRow("a list as the port")
        << QByteArray("[line]\nport=/dev/a, /dev/b\n") << "" << 0 << "is not a path";
    // The number does not fit 32 bits; cut down to them it would be 1215752191. The sentence has
    // to quote the digits as the file has them, and the good port beside the bad speed is still
    // taken.
    QTest::newRow("a speed that wraps")
        << QByteArray("[line]\nbaud=99999999999\nport=/dev/ttyUSB0\n") << "/dev/ttyUSB0" << 0
        << "the remembered speed '99999999999' is not one from 50 to 4000000 baud";
    QTest::newRow("a speed too slow") << QByteArray("[line]\nbaud=49\n") << "" << 0 << "'49'";
    // 50 is the lowest speed allowed, one above the 49 refused before. Quotes keep the semicolon
    // and the comma inside the name, where they would otherwise begin a comment and a list.
    QTest::newRow("the slowest and a quoted name")
        << QByteArray("[line]\nbaud=50\nport=\"/dev/odd;name, here\"\n") << "/dev/odd;name, here"
        << 50 << "";
    QTest::newRow("the fastest") << QByteArray("[line]\nbaud=4000000\n") << "" << 4000000 << "";
    // QSettings writes values that have no plain text form this way; as a speed it is refused like
    // any other word.
    QTest::newRow("a speed not a number")
        << QByteArray("[line]\nbaud=@Variant(\\0\\0\\0\\x7f)\n") << "" << 0 << "speed";
}

void TestHostileInput::rememberedText() {
    QFETCH(QByteArray, file);
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(QString, refused);
    const RememberedText read = ReadRememberedText(file.toStdString());
    QCOMPARE(QString::fromStdString(read.Port), port);
    QCOMPARE(read.Baud, baud);
    // An empty expectation needs its own comparison: every string contains the empty one, so the
    // other branch would pass whatever was refused.
    if (refused.isEmpty())
        QCOMPARE(QString::fromStdString(read.Refused), QString());
    else
        QVERIFY2(QString::fromStdString(read.Refused).contains(refused), read.Refused.c_str());
}

void TestHostileInput::qsettingsAndOursReadEachOther_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("by-id link") << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    // Without quotes in the file the semicolon, the comma and the trailing space would each change
    // the value read back.
    QTest::newRow("what needs quotes") << "/dev/odd;name, here=there ";
    // Both characters have a meaning in the file's own syntax, so each side must escape them when
    // writing and undo that when reading.
    QTest::newRow("backslash and quote") << "/dev/a\\b\"c";
    QTest::newRow("not ASCII") << "/dev/Kamera-\u00e4";
}

void TestHostileInput::qsettingsAndOursReadEachOther() {
    QFETCH(QString, port);
    const QString path = config_.filePath("serialcam/serialcam.ini");
    // Ours, as QSettings reads it.
    SaveRememberedLine({port.toStdString(), 57600});
    {
        const QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(settings.value("line/port").toString(), port);
        QCOMPARE(settings.value("line/baud").toInt(), 57600);
    }
    // QSettings', as earlier versions wrote it, read by ours.
    QFile::remove(path);
    {
        // QSettings may hold changes back until it is destroyed. The block ends before the file is
        // loaded, so that both values are on disk by then.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("line/port", port);
        settings.setValue("line/baud", 230400);
    }
    std::string trouble;
    const LineChoice line = LoadRememberedLine(&trouble);
    QCOMPARE(QString::fromStdString(line.Port), port);
    QCOMPARE(line.Baud, 230400);
    QCOMPARE(QString::fromStdString(trouble), QString());
}

void TestHostileInput::settingsOnlyFromARegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("a pipe") << "pipe"
                            << "are a pipe, not a file";
    QTest::newRow("a folder") << "folder"
                              << "are a folder, not a file";
    QTest::newRow("a link to a pipe") << "link"
                                      << "are a pipe, not a file";
    QTest::newRow("too large") << "large"
                               << "larger than any serialcam writes";
}

void TestHostileInput::settingsOnlyFromARegularFile() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QVERIFY(QDir(config_.path()).mkpath("serialcam"));
    const std::string path = config_.filePath("serialcam/serialcam.ini").toStdString();
    const std::string pipe = config_.filePath("pipe").toStdString();
    // Nobody opens the other end of this pipe: a plain blocking open for reading would wait
    // forever and hang the test.
    if (kind == "pipe") QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    if (kind == "folder") QCOMPARE(::mkdir(path.c_str(), 0700), 0);
    if (kind == "link") {
        QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
        QCOMPARE(::symlink(pipe.c_str(), path.c_str()), 0);
    }
    // The content is well-formed, a port and one long comment line, so nothing but its size, 70026
    // bytes, can be the reason to refuse it.
    if (kind == "large")
        std::ofstream(path) << "[line]\nport=/dev/ttyUSB0\n" << std::string(70000, ';') << "\n";
    std::string trouble;
    const LineChoice line = LoadRememberedLine(&trouble);
    QCOMPARE(line.Port, std::string());
    // With nothing usable read, loading falls back to the default speed; the 0 of
    // ReadRememberedText does not reach the caller.
    QCOMPARE(line.Baud, CameraBaud);
    QVERIFY2(QString::fromStdString(trouble).contains(said), trouble.c_str());
    // Nothing is written in its place either, and the same is said of it.
    std::string notWritten;
    SaveRememberedLine({"/dev/ttyUSB0", 9600}, &notWritten);
    struct stat st {};
    // stat follows a link, so the linked pipe counts as a pipe here. Had saving put a new file in
    // the place of the pipe, the folder or the link, it would show as a regular file.
    QCOMPARE(::stat(path.c_str(), &st), 0);
    QCOMPARE(S_ISREG(st.st_mode), kind == "large");
    QCOMPARE(QString::fromStdString(notWritten), QString::fromStdString(trouble));
    if (kind == "large") QVERIFY(st.st_size > 70000); // the user's file, left as it was
}

void TestHostileInput::settingsThatCannotBeWrittenAreSaidOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // <dir>: the configuration folder
    QTest::newRow("a folder in the file's place")
        << "folder"
        << "the settings <dir>/serialcam/serialcam.ini are a folder, not a file; nothing is read "
           "from there or remembered";
    // The sentence is cut at the bracket because only its beginning is compared; the reason that
    // follows is left unchecked.
    QTest::newRow("a file in the folder's place")
        << "file"
        << "cannot write the settings <dir>/serialcam/serialcam.ini: the folder <dir>/serialcam "
           "cannot be made (";
    QTest::newRow("a folder that cannot be written")
        << "read-only"
        << "cannot write the settings <dir>/serialcam/serialcam.ini: Permission denied; the port "
           "is "
           "not remembered";
}

/// A port chosen again and again with settings that cannot be written:
/// said once, reading them at the start included, and nothing is left behind.
void TestHostileInput::settingsThatCannotBeWrittenAreSaidOnce() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    // Permission bits do not hold root back, so the save would succeed and there would be no
    // sentence to compare.
    if (kind == "read-only" && ::geteuid() == 0) QSKIP("root writes into any folder; not tested");
    // A folder of each row's own: each says its sentence for the first time.
    const QString dir = config_.filePath(QTest::currentDataTag());
    // Stays set until init() points it back for the next row.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir));
    QVERIFY(QDir().mkpath(dir));
    if (kind == "folder") QVERIFY(QDir().mkpath(dir + "/serialcam/serialcam.ini"));
    if (kind == "file") std::ofstream((dir + "/serialcam").toStdString()) << "mine\n";
    // The folder can be listed and entered, but no file can be made in it.
    if (kind == "read-only") {
        QVERIFY(QDir().mkpath(dir + "/serialcam"));
        QVERIFY(QFile::setPermissions(dir + "/serialcam", QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString expected = QString(said).replace("<dir>", dir);

    std::string trouble;
    SaveRememberedLine({"/dev/ttyUSB0", 9600}, &trouble);
    QVERIFY2(QString::fromStdString(trouble).startsWith(expected), trouble.c_str());
    // The inspector's settings fail alike, and the sentence says what they lose.
    std::string inspectorTrouble;
    SaveRememberedInspector({}, &inspectorTrouble);
    // A folder in the file's place is refused with a sentence about the settings as a whole, so it
    // has no ending of the inspector's own.
    if (kind != "folder")
        QVERIFY2(
            inspectorTrouble.ends_with("; the inspector's place and settings are not remembered"),
            inspectorTrouble.c_str());
    {
        // Sentences handed back through a pointer do not count as said: after the saves above, one
        // load and three more saves must still put exactly one line on stderr.
        StderrCapture err;
        LoadRememberedLine();
        // The speed changes from one save to the next, so none of them merely repeats the one
        // before.
        for (const int baud : {9600, 57600, 9600})
            SaveRememberedLine({"/dev/ttyUSB0", baud});
        const QStringList lines = err.Text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, QStringList{"serialcam: " + QString::fromStdString(trouble)});
    }
    // Write permission comes back before the checks, so that the folder can be cleared even if
    // something was left in it.
    if (kind == "read-only")
        QFile::setPermissions(dir + "/serialcam",
                              QFile::WriteOwner | QFile::ReadOwner | QFile::ExeOwner);
    // Hidden entries are listed too, since a temporary file left by a failed save might have a
    // name with a leading dot.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"serialcam"});
    // In the "file" row serialcam is itself a file, so there is nothing inside it to list.
    if (kind != "file")
        QCOMPARE(QDir(dir + "/serialcam")
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 kind == "folder" ? QStringList{"serialcam.ini"} : QStringList());
}

void TestHostileInput::settingsNotTextLeftAlone_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("said");
    // The length is needed for the NULs inside; 28 bytes reach up to the x of the port, without
    // the line end. The literal is split because the E would otherwise count as a hex digit of
    // \x7f.
    QTest::newRow("binary") << QByteArray("\x7f"
                                          "ELF\x02\x01\x01\0\0\0[line]\nport=/dev/x\n",
                                          28)
                            << true << "hold bytes no text holds";
    // Here the file holds the raw escape byte, not one spelled out with a backslash, and the whole
    // file is refused rather than the port alone.
    QTest::newRow("a terminal's escapes")
        << QByteArray("[line]\nport=/dev/ttyUSB0\x1b[2J\n") << true << "hold bytes no text holds";
    QTest::newRow("unreadable") << QByteArray("[line]\nport=/dev/ttyUSB0\n") << false
                                << "cannot read the settings";
}

/// A file in the settings' place that is not ours to read is said and left
/// as it is, by the line saved and by the inspector's settings saved alike.
void TestHostileInput::settingsNotTextLeftAlone() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    QFETCH(QString, said);
    if (!readable && ::geteuid() == 0) QSKIP("root reads any file; not tested");
    const QString path = QString::fromStdString(RememberedLinePath());
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    {
        // The block closes the file, so its bytes are on disk before anything is loaded.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The owner may still write, so a save that did not try to read first could overwrite a file
    // whose content it never saw.
    if (!readable) QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    std::string trouble;
    QCOMPARE(LoadRememberedLine(&trouble).Port, std::string());
    QVERIFY2(QString::fromStdString(trouble).contains(said), trouble.c_str());
    std::string lineTrouble, inspectorTrouble;
    SaveRememberedLine({"/dev/ttyUSB1", 9600}, &lineTrouble);
    RememberedInspector settings;
    settings.Zoom = 4;
    SaveRememberedInspector(settings, &inspectorTrouble);
    QCOMPARE(lineTrouble, trouble);
    QCOMPARE(inspectorTrouble, trouble);
    // Needed by the test itself, which reads the bytes back below.
    QFile::setPermissions(path, QFile::WriteOwner | QFile::ReadOwner);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"serialcam.ini"});
}

/// A [line] group with a bad speed is said at the start and stays for the
/// user to mend when the inspector's settings are saved; so do the rest of
/// the user's lines.
void TestHostileInput::savingLeavesABadLineForTheUser() {
    const QString path = QString::fromStdString(RememberedLinePath());
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // There is no [inspector] group yet, so saving has to add one without touching the comment,
    // the bad speed or the unknown group.
    const QByteArray before("; my camera\n[line]\nbaud=fast\nport=/dev/ttyUSB0\n\n[mine]\nk=v\n");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    std::string trouble;
    QCOMPARE(LoadRememberedLine(&trouble).Baud, CameraBaud);
    QVERIFY2(QString::fromStdString(trouble).contains("the remembered speed 'fast'"),
             trouble.c_str());
    RememberedInspector settings;
    settings.Zoom = 4;
    std::string notWritten;
    SaveRememberedInspector(settings, &notWritten);
    // The bad speed is a complaint of loading only; it does not stop the inspector's settings from
    // being saved.
    QCOMPARE(notWritten, std::string());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The old text is kept byte for byte, and the new group follows with the one setting changed
    // above.
    QCOMPARE(file.readAll(), before + "[inspector]\nzoom=4\n");
}

void TestHostileInput::missingHomeNotMade_data() {
    QTest::addColumn<QString>("variable");
    QTest::newRow("HOME") << "HOME";
    QTest::newRow("XDG_CONFIG_HOME") << "XDG_CONFIG_HOME";
}

/// A HOME (or configuration folder) that does not exist is a mistake to
/// say once, not a tree to make: nothing is written, however often saved.
void TestHostileInput::missingHomeNotMade() {
    QFETCH(QString, variable);
    const QByteArray home = qgetenv("HOME");
    // The variable's name is part of the path, so each row's sentence is a new one and is not held
    // back as already said in the other row.
    const QString gone = config_.filePath("gone-" + variable);
    // XDG_CONFIG_HOME goes before HOME when the configuration folder is looked for, so HOME would
    // not be consulted while it is set.
    if (variable == "HOME") qunsetenv("XDG_CONFIG_HOME");
    qputenv(variable.toUtf8(), QFile::encodeName(gone));
    std::string trouble;
    SaveRememberedLine({"/dev/ttyUSB0", 9600}, &trouble);
    QVERIFY2(QString::fromStdString(trouble).contains("the folder " + gone + " (" + variable +
                                                      ") does not exist"),
             trouble.c_str());
    {
        StderrCapture err;
        for (const int baud : {9600, 57600})
            SaveRememberedLine({"/dev/ttyUSB0", baud});
        SaveRememberedInspector(RememberedInspector{});
        // Saves of the line and of the inspector share one sentence here, so three of them leave a
        // single line.
        QCOMPARE(err.Text(), "serialcam: " + QString::fromStdString(trouble) + "\n");
    }
    qputenv("HOME", home);
    QVERIFY(!QFileInfo::exists(gone));
}

void TestHostileInput::systemTerminals_data() {
    QTest::addColumn<unsigned>("major");
    QTest::addColumn<unsigned>("minor");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("terminal");
    QTest::newRow("console") << 5u << 1u << "the system console" << true;
    QTest::newRow("ptmx") << 5u << 2u << "the pseudo-terminal multiplexer /dev/ptmx" << true;
    QTest::newRow("virtual console") << 4u << 1u << "a virtual console" << true;
    // Same major number as the virtual console, told apart by the minor: serial ports begin at 64.
    // The name is empty because this terminal may well be a camera's port.
    QTest::newRow("first serial port") << 4u << 64u << "" << true;
    QTest::newRow("pseudo-terminal") << 136u << 3u << "" << true;
    QTest::newRow("pseudo-terminal master")
        << 128u << 3u << "the master side of a pseudo-terminal" << true;
    // A character device too, but no terminal: being one is decided by the number, not by the kind
    // of file.
    QTest::newRow("/dev/null") << 1u << 3u << "" << false;
}

void TestHostileInput::systemTerminals() {
    QFETCH(unsigned, major);
    QFETCH(unsigned, minor);
    QFETCH(QString, name);
    QFETCH(bool, terminal);
    QCOMPARE(QString::fromStdString(SystemTerminalName(makedev(major, minor))), name);
    QCOMPARE(IsTerminalDevice(makedev(major, minor)), terminal);
}

void TestHostileInput::recorderRefusesTerminals_data() {
    QTest::addColumn<QString>("target"); // "port": the port itself
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("index"); // a file whose index beside it leads to the target
    QTest::newRow("the port itself") << "port"
                                     << "it is the port the camera is read from" << false;
    QTest::newRow("another pseudo-terminal") << "other"
                                             << "it is a terminal" << false;
    QTest::newRow("ptmx") << "/dev/ptmx"
                          << "it is a terminal" << false;
    QTest::newRow("an index that leads to the port")
        << "port"
        << "it is the port the camera is read from" << true;
    QTest::newRow("an index that leads to a terminal") << "other"
                                                       << "it is a terminal" << true;
}

void TestHostileInput::recorderRefusesTerminals() {
    QFETCH(QString, target);
    QFETCH(QString, said);
    QFETCH(bool, index);
    // Both pseudo-terminals stay open to the end of the test, so that their slave paths name
    // existing devices when the recorder looks at them.
    Pty port, other;
    std::string path = target == "port"    ? port.SlavePath()
                       : target == "other" ? other.SlavePath()
                                           : target.toStdString();
    QTemporaryDir dir;
    std::string prefix = "cannot record the line into " + path + ": ";
    if (index) {
        const std::string file = dir.filePath("line.rec").toStdString();
        // The link is named after the recording with .times added, where the recorder expects its
        // index, and points at the terminal.
        QVERIFY(QFile::link(QString::fromStdString(path), QString::fromStdString(file + ".times")));
        // With an index in the way, the sentence names the recording and its index, not the
        // terminal behind the link.
        prefix = "cannot record the line into " + file + ": its index " + file + ".times: ";
        path = file;
    }
    try {
        // The second argument is the port being read; a target that is this very port gets its own
        // sentence instead of the one for terminals in general.
        LineRecorder recorder(path, port.SlavePath());
        QFAIL("the terminal was taken");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString(e.what()).startsWith(QString::fromStdString(prefix) + said), e.what());
    }
    // Refused, the recording made for it is gone again.
    if (index) QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
}

void TestHostileInput::homeWhenUnsetOrEmpty_data() {
    QTest::addColumn<QByteArray>("home"); ///< HOME as the program finds it; null: unset
    QTest::newRow("set") << QByteArray("/tmp/serialcam-home");
    // A null QByteArray stands for an unset variable and an empty one for a variable set to
    // nothing; isNull() tells them apart below.
    QTest::newRow("unset") << QByteArray();
    // As some service managers leave it: no folder named, the same as none.
    QTest::newRow("empty") << QByteArray("");
}

void TestHostileInput::homeWhenUnsetOrEmpty() {
    QFETCH(QByteArray, home);
    // Asked separately because qgetenv gives an empty array both for an unset and for an empty
    // variable.
    const bool hadHome = qEnvironmentVariableIsSet("HOME");
    const QByteArray before = qgetenv("HOME");
    // A failed check returns from the function at once; the guard restores HOME on that way out
    // too.
    auto restore = qScopeGuard([&] {
        if (hadHome)
            qputenv("HOME", before);
        else
            qunsetenv("HOME");
    });
    if (home.isNull())
        qunsetenv("HOME");
    else
        qputenv("HOME", home);
    const passwd* account = getpwuid(getuid());
    // Copied at once, since getpwuid returns storage that a later call may overwrite.
    const QByteArray found = account && account->pw_dir ? account->pw_dir : "";
    if (home.isEmpty() && (!found.startsWith('/') || found == "/"))
        QSKIP("the password database names no home folder for this user");
    // An empty result means no complaint. This call must come before the two checks below, because
    // it is what puts the folder found into HOME.
    QCOMPARE(QString::fromStdString(FindHomeWhenUnset()), QString());
    QVERIFY(HasHome());
    // A HOME that names a folder is left alone, while an unset or empty one now holds the password
    // database's folder.
    QCOMPARE(qgetenv("HOME"), home.isEmpty() ? found : home);
}

QTEST_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
