// The index beside a recording: what is written reads back the same, from
// its start or from a place read before, and an index that is damaged or
// does not match its recording ends at its first wrong line, saying why.

#include "core/recording/RecordingIndex.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The stream is a temporary that dies at the end of the statement, so the text is flushed and the
// file closed before a caller opens it. Binary mode keeps line ends as given, which the carriage
// return row relies on.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

/// All reads the file gives, and why it ended.
struct ReadBack {
    std::vector<TimedRead> Reads;
    Trouble Problem;
};

// Takes reads until Next() gives none. A file that cannot be opened comes back with no reads and
// no problem, just as an empty one does.
ReadBack ReadIndex(const std::string& path, std::uint64_t recordingSize) {
    ReadBack back;
    std::optional<IndexFile> index = IndexFile::Open(path, recordingSize);
    if (!index) return back;
    while (const std::optional<TimedRead> read = index->Next())
        back.Reads.push_back(*read);
    // Next() gives nothing both at a clean end and at a wrong line; Problem() tells the two apart,
    // so it is asked after the loop.
    back.Problem = index->Problem();
    return back;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself but fills
// the table for the slot of the same name without the suffix, so the two must be renamed together.
class TestRecordingIndex : public QObject {
    Q_OBJECT
  private slots:
    void writtenIndexReadsBack();
    void damagedIndexEndsAtItsFirstWrongLine_data();
    void damagedIndexEndsAtItsFirstWrongLine();
    void findBeforeHalvesTheFile_data();
    void findBeforeHalvesTheFile();
};

/// Header and lines as the recorder writes them: the same reads, the same
/// start, the last read from the end alone, and the same rest from a place.
void TestRecordingIndex::writtenIndexReadsBack() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("line.rec.times").toStdString();
    // 2026-12-21T23:29:17.123456Z
    const std::int64_t start = 1797895757123456;
    const std::vector<TimedRead> reads{{0, 0}, {62, 0.005391}, {4158, 0.361}, {6914, 4321.5}};
    std::string text = IndexHeader(start);
    QCOMPARE(text, std::string("serialcam-times 1 2026-12-21T23:29:17.123456Z\n"));
    for (const TimedRead& read : reads)
        text += IndexLine(read);
    QCOMPARE(IndexLine(reads[1]), std::string("62 0.005391\n"));
    WriteText(path, text);

    // The size given for the recording must exceed the last offset, 6914, or that read would be
    // refused.
    std::optional<IndexFile> index = IndexFile::Open(path, 7000);
    QVERIFY(index);
    std::vector<IndexFile::Place> places;
    for (const TimedRead& read : reads) {
        // The place is taken before the read, so places[i] leads to reads[i]; taken after Next()
        // it would lead to the one following.
        places.push_back(index->Where());
        const std::optional<TimedRead> got = index->Next();
        QVERIFY(got);
        QCOMPARE(got->Offset, read.Offset);
        QCOMPARE(got->Seconds, read.Seconds);
    }
    QVERIFY(!index->Next());
    QVERIFY(!index->Problem());
    QCOMPARE(index->StartMicroseconds(), std::optional<std::int64_t>(start));
    const std::optional<TimedRead> last = index->LastRead();
    QVERIFY(last);
    QCOMPARE(last->Offset, reads.back().Offset);
    // Back to the third read: it and the last come again.
    index->Resume(places[2]);
    QCOMPARE(index->Next()->Offset, reads[2].Offset);
    QCOMPARE(index->Next()->Offset, reads[3].Offset);
    QVERIFY(!index->Next());
    // A missing file gives no index at all, rather than one with a problem to report.
    QVERIFY(!IndexFile::Open(dir.filePath("none.times").toStdString(), 7000));
}

void TestRecordingIndex::damagedIndexEndsAtItsFirstWrongLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("reads"); // taken before the end
    QTest::addColumn<QString>("problem");
    const QByteArray header = "serialcam-times 1 2026-12-21T23:29:17.5Z\n";
    // Two reads may share a time, here 0.5, but not an offset.
    QTest::newRow("whole") << header + "0 0\n10 0.5\n20 0.5\n" << 3 << "";
    QTest::newRow("only its header") << header << 0 << "";
    QTest::newRow("empty") << QByteArray() << 0 << "";
    // The last line has no line end, so it is not taken as a read although "20 0." has both
    // fields; the two before it still count.
    QTest::newRow("cut inside a line")
        << header + "0 0\n10 0.5\n20 0." << 2 << "ends inside a line";
    QTest::newRow("no header") << QByteArray("0 0\n10 0.5\n") << 0
                               << "is no index of a recording: its first line is not "
                                  "\"serialcam-times 1 START\"";
    QTest::newRow("another version")
        << QByteArray("serialcam-times 2 2026-12-21T23:29:17Z\n0 0\n") << 0
        << "is of another version of the format, not serialcam-times 1 (serialcam-times 2 "
           "2026-12-21T23:29:17Z)";
    QTest::newRow("no such day")
        << QByteArray("serialcam-times 1 2026-02-30T23:29:17Z\n0 0\n") << 0
        << "is damaged: line 1 names no start time such as 2026-12-21T23:29:17Z";
    QTest::newRow("garbage line") << header + "0 0\nten 0.5\n20 0.7\n"
                                  << 1 << "is damaged: line 3 is not \"OFFSET SECONDS\"";
    QTest::newRow("a sign") << header + "0 0\n10 -0.5\n"
                            << 1 << "is damaged: line 3 is not \"OFFSET SECONDS\"";
    QTest::newRow("an exponent") << header + "0 0\n10 1e3\n"
                                 << 1 << "is damaged: line 3 is not \"OFFSET SECONDS\"";
    QTest::newRow("an offset with more after it")
        << header + "0 0\n10x 0.5\n"
        << 1 << "is damaged: line 3 is not \"OFFSET SECONDS\"";
    QTest::newRow("a time with more after it")
        << header + "0 0\n10 0.5x\n"
        << 1 << "is damaged: line 3 is not \"OFFSET SECONDS\"";
    QTest::newRow("two spaces") << header + "0  0\n"
                                << 0 << "is damaged: line 2 is not \"OFFSET SECONDS\"";
    QTest::newRow("carriage return") << header + "0 0\r\n"
                                     << 0 << "is damaged: line 2 is not \"OFFSET SECONDS\"";
    // The 200000 digits have no line end either, yet this is reported as a malformed line, not as
    // a file cut inside one.
    QTest::newRow("endless line") << header + "0 0\n" + QByteArray(200000, '7') << 1
                                  << "is damaged: line 3 is not \"OFFSET SECONDS\"";
    // The offset is above 18446744073709551615, the largest 64-bit unsigned value, and must be
    // refused rather than wrapped or clamped.
    QTest::newRow("offset too big for a number")
        << header + "0 0\n99999999999999999999999 1\n"
        << 1 << "is damaged: line 3 is not \"OFFSET SECONDS\"";
    // The line is well formed; it is the value, over 300 years, that is refused.
    QTest::newRow("a time beyond any recording")
        << header + "0 0\n10 10000000000\n"
        << 1 << "is damaged: line 3 names 10000000000 seconds, more than any recording lasts";
    // The test opens the index with a recording size of 100, so offsets 0 to 99 are valid and 100
    // itself is already beyond.
    QTest::newRow("offset beyond the recording")
        << header + "0 0\n10 0.5\n100 0.6\n"
        << 2
        << "does not match its recording: line 4 names offset 100, beyond the recording's 100 "
           "bytes";
    // The time rises here, so the repeated offset 10 is the one thing wrong.
    QTest::newRow("offsets that do not rise")
        << header + "0 0\n10 0.5\n10 0.6\n"
        << 2
        << "does not match its recording: the offsets of line 4 and the line before do not rise";
    QTest::newRow("time going back") << header + "0 0\n10 0.5\n20 0.4\n"
                                     << 2 << "is damaged: its time goes back at line 4";
}

void TestRecordingIndex::damagedIndexEndsAtItsFirstWrongLine() {
    QFETCH(QByteArray, text);
    QFETCH(int, reads);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const std::string path = dir.filePath("line.rec.times").toStdString();
    WriteText(path, text.toStdString());
    // The 100 is the recording size that the offset rows are built around.
    const ReadBack back = ReadIndex(path, 100);
    QCOMPARE(int(back.Reads.size()), reads);
    // Rows with an empty text expect no problem at all.
    QCOMPARE(QString::fromStdString(back.Problem.value_or("")), problem);
    // Whatever was taken rises and stays within the recording.
    for (std::size_t i = 0; i < back.Reads.size(); ++i) {
        QVERIFY(back.Reads[i].Offset < 100);
        if (i > 0) QVERIFY(back.Reads[i].Offset > back.Reads[i - 1].Offset);
        if (i > 0) QVERIFY(back.Reads[i].Seconds >= back.Reads[i - 1].Seconds);
    }
}

// Read 0 is at 0 s, reads 1 to 3 at 0.5 s, and read n from 4 on at n - 3 s. The read wanted is the
// last one strictly earlier than the time: 7.5 gives read 10, at 7 s, and so does 8.0, because
// read 11 is at 8 s itself.
void TestRecordingIndex::findBeforeHalvesTheFile_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("read"); // of the index below; -1 none
    // Reads at 0, 0.5, 0.5, 0.5, 1 ... 20 s: a second at a time after the third.
    QTest::newRow("at the first") << 0.0 << -1;
    QTest::newRow("just after the first") << 0.1 << 0;
    QTest::newRow("at reads of one time: the one before them") << 0.5 << 0;
    QTest::newRow("after reads of one time: the last of them") << 0.7 << 3;
    QTest::newRow("between") << 7.5 << 10;
    QTest::newRow("at one") << 8.0 << 10;
    QTest::newRow("beyond the last") << 1000.0 << 23;
}

/// The read before a time, found by halving the file, and the reads on
/// from the place it gives are those after it.
void TestRecordingIndex::findBeforeHalvesTheFile() {
    QFETCH(double, seconds);
    QFETCH(int, read);
    std::vector<TimedRead> reads{{0, 0}, {10, 0.5}, {20, 0.5}, {30, 0.5}};
    // Offsets go on from 40 at 1 s to 230 at 20 s, rising by 10 and well inside the size of 1000
    // given below.
    for (int s = 1; s <= 20; ++s)
        reads.push_back({std::uint64_t(30 + 10 * s), double(s)});
    std::string text = IndexHeader(1797895757123456);
    for (const TimedRead& r : reads)
        text += IndexLine(r);
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.rec.times").toStdString();
    std::ofstream(path, std::ios::binary) << text;
    std::optional<IndexFile> index = IndexFile::Open(path, 1000);
    QVERIFY(index);
    const auto found = index->FindBefore(seconds);
    // A row with read -1 expects nothing found, and the test ends there.
    QCOMPARE(found.has_value(), read >= 0);
    if (!found) return;
    QCOMPARE(found->first.Offset, reads[std::size_t(read)].Offset);
    // The place that comes with a found read lies after it, so the next read is number read + 1,
    // unlike a place from Where() taken before reading.
    index->Resume(found->second);
    // For the last read, 23, the loop does not run and the index must be at its end at once.
    for (std::size_t next = std::size_t(read) + 1; next < reads.size(); ++next) {
        const std::optional<TimedRead> got = index->Next();
        QVERIFY(got);
        QCOMPARE(got->Offset, reads[next].Offset);
    }
    QVERIFY(!index->Next());
    QVERIFY(!index->Problem());
}

QTEST_MAIN(TestRecordingIndex)
#include "tst_recordingindex.moc"
