// A video read back with the library that wrote it: as many frames as were
// added, each at its own time, and the pixels close to what was shown.

#include "core/export/VideoWriter.h"

#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace {

/// What a video holds, as a player gets it.
struct ReadBack {
    std::vector<std::int64_t> TimesMs; ///< each frame's presentation time
    std::int64_t EndMs = 0;            ///< the video's duration: to the last frame's end
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Picked; ///< the frame at index pick, as RGB24
};

// A file that does not open gives back the empty ReadBack, zero width and no times, so the
// caller's comparisons fail instead of this function. A pick past the last frame leaves Picked
// empty.
ReadBack Read(const std::string& path, std::size_t pick) {
    ReadBack back;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return back;
    avformat_find_stream_info(format, nullptr);
    const AVStream* stream = format->streams[0];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    back.Width = codec->width;
    back.Height = codec->height;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet may yield no frame or several, so this takes frames until the decoder has none
    // ready. It runs after each packet and once more after the flush.
    const auto take = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            // Timestamps count in the stream's own time base; they are rescaled to whole
            // milliseconds to compare with the expected list.
            const std::int64_t ms =
                av_rescale_q(frame->best_effort_timestamp, stream->time_base, {1, 1000});
            // The frame's time is pushed only further down, so the size here is still this frame's
            // index.
            if (back.TimesMs.size() == pick) {
                back.Picked.resize(std::size_t(frame->width) * frame->height * 3);
                // Source and target are the same size, so only the pixel format changes and no
                // neighbours are blended in by resizing.
                SwsContext* scale = sws_getContext(
                    frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                std::uint8_t* to[1] = {back.Picked.data()};
                // Rows are packed with no padding, which the test's own index into Picked relies
                // on.
                const int stride[1] = {frame->width * 3};
                sws_scale(scale, frame->data, frame->linesize, 0, frame->height, to, stride);
                sws_freeContext(scale);
            }
            back.TimesMs.push_back(ms);
        }
    };
    back.EndMs = av_rescale_q(format->duration, AV_TIME_BASE_Q, {1, 1000});
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        take();
    }
    // A null packet tells the decoder that the input has ended, and the frames it still holds come
    // out; without it the last ones could be missing.
    avcodec_send_packet(codec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return back;
}

/// A frame whose every pixel tells its column and the frame's number.
FramePicture Ramp(int n) {
    FramePicture pixels{};
    // Every row is alike: column 10 of frame 1 holds 10 * 2 + 1 * 7 = 27, and sums from 256 on
    // wrap round to 0.
    for (int row = 0; row < FrameHeight; ++row)
        for (int col = 0; col < FrameWidth; ++col)
            pixels[row * FrameWidth + col] = std::uint8_t((col * 2 + n * 7) % 256);
    return pixels;
}

} // namespace

class TestVideoWriter : public QObject {
    Q_OBJECT
  private slots:
    void framesAtTheirOwnTimes_data();
    void framesAtTheirOwnTimes();
    void nothingLeftWhenItCannotBeWritten();
};

void TestVideoWriter::framesAtTheirOwnTimes_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("palette");
    QTest::addColumn<QList<double>>("endedAt"); // seconds
    QTest::addColumn<QList<int>>("timesMs");
    QTest::addColumn<double>("lastShown");
    // Times count from the first frame: 5.35 becomes 350 ms. The last frame has no successor to
    // end it, so lastShown does: the video ends at 2000 + 100 = 2100 ms.
    QTest::newRow("gray at 1x, the camera's uneven pace")
        << 1 << int(PaletteKind::Gray) << QList<double>{5.0, 5.1, 5.35, 5.4, 6.9, 7.0}
        << QList<int>{0, 100, 350, 400, 1900, 2000} << 0.1;
    QTest::newRow("a palette at 4x, a long pause")
        << 4 << int(PaletteKind::Viridis) << QList<double>{0.0, 0.05, 12.05, 12.1}
        << QList<int>{0, 50, 12050, 12100} << 0.05;
    // 0.2 ms after the first would round to the same 0, so the second frame is expected at 1; the
    // third still keeps its true 100.
    QTest::newRow("two frames in one millisecond keep apart")
        << 2 << int(PaletteKind::Gray) << QList<double>{1.0, 1.0002, 1.1} << QList<int>{0, 1, 100}
        << 0.1;
}

void TestVideoWriter::framesAtTheirOwnTimes() {
    QFETCH(int, zoom);
    QFETCH(int, palette);
    QFETCH(QList<double>, endedAt);
    QFETCH(QList<int>, timesMs);
    QFETCH(double, lastShown);
    QTemporaryDir folder;
    const std::string path = folder.filePath("frames.webm").toStdString();
    const ColourTable colours = MakeColourTable(PaletteKind(palette), DisplayRange{});
    VideoWriter video(path, colours, zoom);
    for (int i = 0; i < endedAt.size(); ++i)
        video.Add(Ramp(i), endedAt[i]);
    video.Finish(lastShown);
    // Hidden files are listed too, so a temporary left beside the finished video would show.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"frames.webm"});

    // Each data row has at least three frames, so index 1 is there once the times below have
    // matched.
    const std::size_t pick = 1;
    const ReadBack back = Read(path, pick);
    QCOMPARE(back.Width, FrameWidth * zoom);
    QCOMPARE(back.Height, FrameHeight * zoom);
    QCOMPARE(QList<std::int64_t>(back.TimesMs.begin(), back.TimesMs.end()),
             QList<std::int64_t>(timesMs.begin(), timesMs.end()));
    QCOMPARE(back.EndMs, timesMs.back() + std::llround(lastShown * 1000));
    // Lossy: each colour close to the one shown, away from the sharp edges
    // of each enlarged pixel.
    const FramePicture shown = Ramp(int(pick));
    int worst = 0;
    for (int row = 1; row < FrameHeight - 1; row += 7)
        for (int col = 1; col < FrameWidth - 1; col += 5) {
            const std::uint32_t want = colours[shown[row * FrameWidth + col]];
            // The middle of the enlarged pixel: at zoom 4, column 1 is read at 1 * 4 + 2 = 6; at
            // zoom 1 the offset is 0. Three bytes make one pixel.
            const std::uint8_t* got =
                back.Picked.data() +
                (std::size_t(row * zoom + zoom / 2) * back.Width + col * zoom + zoom / 2) * 3;
            // Table entries hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so the
            // shifts are 16, 8 and 0.
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(got[c]) - int(want >> (16 - 8 * c) & 0xff)));
        }
    QVERIFY2(worst <= 24, qPrintable(QString("off by %1").arg(worst)));
}

void TestVideoWriter::nothingLeftWhenItCannotBeWritten() {
    QTemporaryDir folder;
    const std::string path = folder.filePath("gone/frames.webm").toStdString();
    try {
        VideoWriter video(path, MakeColourTable(PaletteKind::Gray, DisplayRange{}), 1);
        // Reached only if the constructor did not throw.
        QFAIL("written into a folder that is not there");
    } catch (const ExportError& e) {
        QVERIFY2(QString(e.what()).contains("does not exist"), e.what());
    }
    // Cancelled after some frames: nothing under the name, nothing beside it.
    {
        // The block ends the writer's life without Finish, before the folder is listed.
        VideoWriter video(folder.filePath("cancelled.webm").toStdString(),
                          MakeColourTable(PaletteKind::Gray, DisplayRange{}), 1);
        video.Add(Ramp(0), 0);
        video.Add(Ramp(1), 0.1);
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

QTEST_APPLESS_MAIN(TestVideoWriter)
#include "tst_videowriter.moc"
