#include "core/render/Module1.h"

#include <cstring>
#include <stdexcept>
#include <string>

FrameBufType FrameBuf;

namespace {

constexpr int BytesPerPixel = ViewBytesPerPixel;
constexpr int LargeWidth = FrameWidth * ZoomFactor;
constexpr int LargeHeight = FrameHeight * ZoomFactor;
constexpr int BlockBytes = ZoomFactor * BytesPerPixel; ///< one frame pixel across a large row

void Require(const ViewBitmap& bitmap, const char* name, int width, int height) {
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * BytesPerPixel;
    if (bitmap.Bits && bitmap.Height >= height && bitmap.BytesPerRow >= rowBytes) return;

    const std::string needed = "it needs at least " + std::to_string(height) + " rows of " +
                               std::to_string(rowBytes) + " bytes (" + std::to_string(width) +
                               " x " + std::to_string(height) + " pixels, 32-bit)";
    if (!bitmap.Bits)
        throw std::runtime_error(std::string(name) +
                                 " cannot show the frame: its bitmap has no pixel memory; " +
                                 needed + ".");
    throw std::runtime_error(std::string(name) + " cannot show the frame: its bitmap is " +
                             std::to_string(bitmap.Width) + " x " + std::to_string(bitmap.Height) +
                             " pixels with " + std::to_string(bitmap.BytesPerRow) +
                             " bytes per row; " + needed + ".");
}

/// The word of a pixel with gray level v: all three colours v, the fourth byte 0xff.
std::uint32_t Gray(std::uint8_t v) {
    return 0xff000000u | v * 0x010101u;
}

/// Four pixel words: one 16-byte store, which every x86-64 processor has.
struct Words4 {
    std::uint32_t words[4];
};

/// Writes both pictures with stores of at most 16 bytes; the descriptions
/// have been checked.
void WritePictures16(const FrameBufType& frameBuf, std::uint8_t* const bits1,
                     const std::ptrdiff_t stride1, std::uint8_t* const bits2,
                     const std::ptrdiff_t stride2) {
    static_assert(ZoomFactor == 4);
    for (int y = 0; y < FrameHeight; ++y) {
        // Both pictures show frame row y, Picture1 mirrored: each word is
        // made once, and kept for Picture2 in memory that stays in the
        // first-level cache (the frame buffer's columns lie 121 bytes apart).
        std::uint32_t row[FrameWidth];
        std::uint8_t* const small = bits1 + y * stride1;
        for (int x = 0; x < FrameWidth; ++x) {
            row[x] = Gray(frameBuf(y, x));
            std::memcpy(small + BytesPerPixel * (FrameWidth - 1 - x), &row[x], BytesPerPixel);
        }

        // A frame pixel is a ZoomFactor-wide run of its word in each of
        // ZoomFactor memory rows: one 16-byte store in each.
        std::uint8_t* const large = bits2 + ZoomFactor * y * stride2;
        for (int x = 0; x < FrameWidth; ++x) {
            const Words4 run{row[x], row[x], row[x], row[x]};
            std::uint8_t* const at = large + BlockBytes * x;
            std::memcpy(at, &run, sizeof run);
            std::memcpy(at + stride2, &run, sizeof run);
            std::memcpy(at + 2 * stride2, &run, sizeof run);
            std::memcpy(at + 3 * stride2, &run, sizeof run);
        }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SERIALCAM_STORES32 1

/// Eight pixel words, handled at once: one 32-byte register and store.
using Words8 = std::uint32_t __attribute__((vector_size(32)));
/// Eight pixel words at any address of pixel memory, aligned or not: packed
/// in a struct, since an alignment given to the vector type itself is not
/// taken by every compiler.
struct __attribute__((packed, may_alias)) Words8At {
    Words8 words;
};

/// The same with 32-byte stores, for processors that have them (AVX2): 16-byte
/// stores hold a plain store loop to half the speed of memset.
__attribute__((target("avx2"))) void WritePictures32(const FrameBufType& frameBuf,
                                                     std::uint8_t* const bits1,
                                                     const std::ptrdiff_t stride1,
                                                     std::uint8_t* const bits2,
                                                     const std::ptrdiff_t stride2) {
    for (int y = 0; y < FrameHeight; ++y) {
        // Both pictures show frame row y, Picture1 mirrored: each word is
        // made once, into memory that stays in the first-level cache (the
        // frame buffer's columns lie 121 bytes apart).
        std::uint32_t row[FrameWidth];
        for (int x = 0; x < FrameWidth; ++x)
            row[x] = Gray(frameBuf(y, x));

        // Picture1 shows the row mirrored: eight words reversed per store.
        auto* const small = reinterpret_cast<Words8At*>(bits1 + y * stride1);
        for (int x = 0; x < FrameWidth; x += 8) {
            Words8 words;
            std::memcpy(&words, row + x, sizeof words);
            small[(FrameWidth - 8 - x) / 8].words =
                __builtin_shufflevector(words, words, 7, 6, 5, 4, 3, 2, 1, 0);
        }

        // A frame pixel is a ZoomFactor-wide run of its word in each of
        // ZoomFactor memory rows: eight words of the row make four runs of
        // two pixels, each one store in every memory row.
        static_assert(ZoomFactor == 4 && FrameWidth % 8 == 0);
        std::uint8_t* const large = bits2 + ZoomFactor * y * stride2;
        for (int x = 0; x < FrameWidth; x += 8) {
            Words8 words;
            std::memcpy(&words, row + x, sizeof words);
            const Words8 run01 = __builtin_shufflevector(words, words, 0, 0, 0, 0, 1, 1, 1, 1);
            const Words8 run23 = __builtin_shufflevector(words, words, 2, 2, 2, 2, 3, 3, 3, 3);
            const Words8 run45 = __builtin_shufflevector(words, words, 4, 4, 4, 4, 5, 5, 5, 5);
            const Words8 run67 = __builtin_shufflevector(words, words, 6, 6, 6, 6, 7, 7, 7, 7);
            std::uint8_t* const at = large + BlockBytes * x;
            for (int dy = 0; dy < ZoomFactor; ++dy) {
                auto* out = reinterpret_cast<Words8At*>(at + dy * stride2);
                out[0].words = run01;
                out[1].words = run23;
                out[2].words = run45;
                out[3].words = run67;
            }
        }
    }
}

#endif

} // namespace

void RenderFrame(const FrameBufType& frameBuf, const ViewBitmap& picture1,
                 const ViewBitmap& picture2, Stores stores) {
    // Both are checked before the first write, so a refused frame leaves both pictures as they
    // were.
    Require(picture1, "Picture1", FrameWidth, FrameHeight);
    Require(picture2, "Picture2", LargeWidth, LargeHeight);

    // The descriptions are passed on as values: every store through a byte
    // pointer could alias them, and they would be read again after each.
#ifdef SERIALCAM_STORES32
    if (stores == Stores::Widest && __builtin_cpu_supports("avx2"))
        return WritePictures32(frameBuf, picture1.Bits, picture1.BytesPerRow, picture2.Bits,
                               picture2.BytesPerRow);
#endif
    WritePictures16(frameBuf, picture1.Bits, picture1.BytesPerRow, picture2.Bits,
                    picture2.BytesPerRow);
}
