// The settings file's text as the user may have written it: what saving
// changes (only the values it sets, where they stand) and what it keeps
// (comments, other groups and keys, their order, values refused); and a file
// of thousands of bad lines told in a line for each key.

#include "core/settings/RememberedText.h"

#include <QtTest>

// Qt Test runs each slot once for every row that the slot of the same name ending in _data adds.
// Column names and types there must match the QFETCH calls exactly. All the functions tested take
// the file's text and return text or values, so no settings file is touched.
class TestSettingsText : public QObject {
    Q_OBJECT
  private slots:
    void savingKeepsTheUsersLines_data();
    void savingKeepsTheUsersLines();
    void refusalsOneLineForEachKey_data();
    void refusalsOneLineForEachKey();
    void everyNameReadBack();
    void recentRecordings_data();
    void recentRecordings();
};

// A bare literal streamed into a row becomes a QString, which suits the "saved" column; the text
// columns need QByteArray spelled out.
void TestSettingsText::savingKeepsTheUsersLines_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("saved"); // "line" or "inspector"
    QTest::addColumn<QByteArray>("after");
    // The inspector saved with zoom 4 and the Iron palette; the line as /dev/ttyUSB1 at 9600.
    QTest::newRow("nothing there")
        << QByteArray() << "inspector" << QByteArray("[inspector]\nzoom=4\npalette=iron\n");
    // The zoom changes from 3 to 4 on its own line. The palette has no line yet, so it goes in
    // after mine=x, before the blank line that sets off [other].
    QTest::newRow("comments, other groups and keys kept in order")
        << QByteArray("; mine\n[General]\nfoo=1\n\n[inspector]\n# why 3\nzoom=3\nmine=x\n\n"
                      "[other]\nk=v\n")
        << "inspector"
        << QByteArray("; mine\n[General]\nfoo=1\n\n[inspector]\n# why 3\nzoom=4\nmine=x\n"
                      "palette=iron\n\n[other]\nk=v\n");
    // Only the character 3 changes: the indent, the spaces round the equals sign, the comment and
    // the \r\n stay. The added line ends in a plain \n.
    QTest::newRow("a comment after the value and the blanks kept")
        << QByteArray("[inspector]\n  zoom = 3 ; a good one\r\n") << "inspector"
        << QByteArray("[inspector]\n  zoom = 4 ; a good one\r\npalette=iron\n");
    // With no [inspector] group to write into, one is added at the end of the text.
    QTest::newRow("a bad speed kept when the inspector is saved")
        << QByteArray("[line]\nbaud=fast\nport=/dev/ttyUSB0\n") << "inspector"
        << QByteArray("[line]\nbaud=fast\nport=/dev/ttyUSB0\n[inspector]\nzoom=4\npalette=iron\n");
    // Saving sets just zoom and palette here, so the bad grid stays for the user to see, while
    // pink gives way to iron.
    QTest::newRow("a bad value of the inspector's own replaced where it stands")
        << QByteArray("[inspector]\npalette=pink\ngrid=maybe\n") << "inspector"
        << QByteArray("[inspector]\npalette=iron\ngrid=maybe\nzoom=4\n");
    // Changing the first zoom instead would leave the later 3 in force, and the save would be lost
    // on the next read.
    QTest::newRow("the last of a key given twice, which the reader takes")
        << QByteArray("[inspector]\nzoom=2\nzoom=3\n") << "inspector"
        << QByteArray("[inspector]\nzoom=2\nzoom=4\npalette=iron\n");
    // A key already present is changed in whichever part holds it, so zoom stays in the first;
    // palette is new and follows grid=true in the second.
    QTest::newRow("a group in two parts: new keys into the last")
        << QByteArray("[inspector]\nzoom=2\n[line]\nbaud=9600\n[inspector]\ngrid=true\n")
        << "inspector"
        << QByteArray(
               "[inspector]\nzoom=4\n[line]\nbaud=9600\n[inspector]\ngrid=true\npalette=iron\n");
    // The missing newline must be added first, or the new header would join the value as
    // k=v[line].
    QTest::newRow("no newline at the end")
        << QByteArray("[other]\nk=v") << "line"
        << QByteArray("[other]\nk=v\n[line]\nbaud=9600\nport=/dev/ttyUSB1\n");
    // The semicolon inside the quotes belongs to the old value; the comment starts at the one
    // after them. The whole quoted text is replaced, and the new port needs no quotes.
    QTest::newRow("the line saved keeps the inspector's group and a quoted old port's place")
        << QByteArray("[line]\nport=\"/dev/a;b\" ; was\nbaud=57600\n[inspector]\nzoom=9\n")
        << "line"
        << QByteArray("[line]\nport=/dev/ttyUSB1 ; was\nbaud=9600\n[inspector]\nzoom=9\n");
    // New keys go after the group's last setting: a comment after it may be the next group's.
    QTest::newRow("a look-alike group and a commented key left alone")
        << QByteArray("[inspector x]\nzoom=1\n[inspector]\n;zoom=1\n") << "inspector"
        << QByteArray("[inspector x]\nzoom=1\n[inspector]\nzoom=4\npalette=iron\n;zoom=1\n");
}

void TestSettingsText::savingKeepsTheUsersLines() {
    QFETCH(QByteArray, before);
    QFETCH(QString, saved);
    QFETCH(QByteArray, after);
    RememberedInspector inspector;
    inspector.Zoom = 4;
    inspector.Palette = PaletteKind::Iron;
    const std::string text = saved == "line"
                                 ? WithRememberedLine(before.toStdString(), "/dev/ttyUSB1", 9600)
                                 : WithRememberedInspector(before.toStdString(), inspector);
    // Compared byte for byte, so a changed line ending or space fails too.
    QCOMPARE(QByteArray::fromStdString(text), after);
    // What was saved reads back, and nothing else the user had changed meaning.
    if (saved == "line") {
        QCOMPARE(ReadRememberedText(text).Port, std::string("/dev/ttyUSB1"));
        QCOMPARE(ReadRememberedText(text).Baud, 9600);
        QCOMPARE(ReadRememberedInspector(text), ReadRememberedInspector(before.toStdString()));
    } else {
        QCOMPARE(ReadRememberedInspector(text).Zoom, std::optional<int>(4));
        QCOMPARE(ReadRememberedInspector(text).Palette,
                 std::optional<PaletteKind>(PaletteKind::Iron));
        // Whatever was refused before the inspector was saved, such as baud=fast, must be refused
        // in the same words afterwards.
        QCOMPARE(ReadRememberedText(text).Refused,
                 ReadRememberedText(before.toStdString()).Refused);
    }
}

void TestSettingsText::refusalsOneLineForEachKey_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");
    // The first bad value is quoted and the other 5,999 are only counted.
    QTest::newRow("6,000 bad zooms")
        << "[inspector]\n" + QByteArray("zoom=big\n").repeated(6000)
        << QStringList{"the inspector's remembered zoom 'big' is not a whole number from 0 to 64 "
                       "(and 5,999 more like it)"};
    // Red is counted with pink although a zoom stands between them: lines are grouped by key and
    // ordered by each key's first refusal.
    QTest::newRow("kinds apart, in the order met")
        << QByteArray("[inspector]\npalette=pink\nzoom=a\npalette=red\ngrid=no\n")
        << QStringList{"the inspector's remembered palette 'pink' is not one of gray, inverted, "
                       "viridis, iron (and 1 more like it)",
                       "the inspector's remembered zoom 'a' is not a whole number from 0 to 64",
                       "the inspector's remembered grid 'no' is not true or false"};
    // The 5,000 characters are cut to 64 and marked with dots. That length is separate from the
    // zoom's upper limit, which is also 64.
    QTest::newRow("a long value quoted by its start")
        << "[inspector]\nzoom=" + QByteArray(5000, 'z') + "\n"
        << QStringList{"the inspector's remembered zoom '" + QString(64, 'z') +
                       "...' is not a whole number from 0 to 64"};
}

void TestSettingsText::refusalsOneLineForEachKey() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    // Splitting keeps empty parts, so a newline after the last refusal would show up as an extra
    // entry and fail.
    QCOMPARE(
        QString::fromStdString(ReadRememberedInspector(text.toStdString()).Refused).split('\n'),
        lines);
}

/// Every palette and contrast mode of the tables is written and read back:
/// one added to a table is remembered without more.
void TestSettingsText::everyNameReadBack() {
    // Each palette is paired with each contrast mode, starting from fresh settings, so no value
    // carries over from the pair before.
    for (const PaletteNames& names : Palettes)
        for (const ContrastNames& mode : ContrastModes) {
            RememberedInspector settings;
            settings.Palette = names.Kind;
            settings.Contrast = mode.Mode;
            const RememberedInspector back =
                ReadRememberedInspector(WriteRememberedInspector(settings));
            QCOMPARE(back, settings);
        }
}

void TestSettingsText::recentRecordings_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("saved"); // newest first
    QTest::addColumn<QByteArray>("after");
    // Kept apart from "saved" because some paths are dropped on saving.
    QTest::addColumn<QStringList>("read"); // from after
    QTest::newRow("nothing there")
        << QByteArray() << QStringList{"/r/a.rec", "/r/b.rec"}
        << QByteArray("[recordings]\nrecent1=/r/a.rec\nrecent2=/r/b.rec\n")
        << QStringList{"/r/a.rec", "/r/b.rec"};
    // Keys beyond the new list are emptied, not removed, so their lines keep their places. Reading
    // skips the empty ones and gives one path.
    QTest::newRow("the user's lines kept, a shorter list empties the rest")
        << QByteArray("; mine\n[line]\nbaud=fast\n[recordings]\n# old ones\nrecent1=/x.rec\n"
                      "recent2=/y.rec\nrecent3=/z.rec\nmine=1\n")
        << QStringList{"/y.rec"}
        << QByteArray("; mine\n[line]\nbaud=fast\n[recordings]\n# old ones\nrecent1=/y.rec\n"
                      "recent2=\nrecent3=\nmine=1\n")
        << QStringList{"/y.rec"};
    // Unquoted, the semicolon would start a comment and cut the path to /r/a. The quotes are gone
    // again when it is read.
    QTest::newRow("a path with a comma or a semicolon quoted")
        << QByteArray() << QStringList{"/r/a;b,c.rec"}
        << QByteArray("[recordings]\nrecent1=\"/r/a;b,c.rec\"\n") << QStringList{"/r/a;b,c.rec"};
    // The relative path takes no number: /r/a.rec, second in the list, becomes recent1.
    QTest::newRow("one that would not read back left out")
        << QByteArray() << QStringList{"relative.rec", "/r/a.rec"}
        << QByteArray("[recordings]\nrecent1=/r/a.rec\n") << QStringList{"/r/a.rec"};
    QStringList ten;
    QByteArray eight = "[recordings]\n";
    for (int i = 1; i <= 10; ++i) {
        ten << QString("/r/%1.rec").arg(i);
        // Both %1 marks take the same number, so i = 3 gives recent3=/r/3.rec. Paths 9 and 10 get
        // no line.
        if (i <= 8) eight += QString("recent%1=/r/%1.rec\n").arg(i).toUtf8();
    }
    // The list is newest first, so the two dropped from the end are the oldest.
    QTest::newRow("eight at most") << QByteArray() << ten << eight << ten.mid(0, 8);
}

/// The recordings last played: saved into their group alone, read back as saved.
void TestSettingsText::recentRecordings() {
    QFETCH(QByteArray, before);
    QFETCH(QStringList, saved);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, read);
    std::vector<std::string> paths;
    // Order matters: a path's position decides its number in the file.
    for (const QString& path : saved)
        paths.push_back(path.toStdString());
    const std::string written = WithRecentRecordings(before.toStdString(), paths);
    QCOMPARE(QByteArray::fromStdString(written), after);
    QStringList back;
    for (const std::string& path : ReadRecentRecordings(written))
        back << QString::fromStdString(path);
    QCOMPARE(back, read);
}

// No application object is needed, as the tests work on strings alone. The moc file is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_APPLESS_MAIN(TestSettingsText)
#include "tst_settingstext.moc"
