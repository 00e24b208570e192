#pragma once
// Module1: the frame buffer of the whole run and the drawing procedure that
// turns it into the pictures of the two views. No toolkit here, so the
// renderer runs, is tested and benchmarked without a window.

#include "core/decode/FrameBuf.h"
#include "core/render/ViewBitmap.h"

/// The frame buffer the decoder fills and RenderFrame shows; lives for the
/// whole run and starts all zero.
extern FrameBufType FrameBuf;

/// How many times Picture2 enlarges the frame: one frame pixel becomes a
/// ZoomFactor x ZoomFactor block.
inline constexpr int ZoomFactor = 4;

/// Which stores RenderFrame writes with.
enum class Stores {
    Widest,  ///< the widest the processor has
    Bytes16, ///< the 16-byte ones every x86-64 processor has, so that tests run that way too
};

/// Writes frameBuf rows 0..71, columns 0..95 as gray pixels into both bitmaps.
/// picture1 (screen pixel X, Y) := frameBuf(Y, 95 - X), 96 x 72 pixels;
/// picture2 (X, Y) := frameBuf(Y / 4, X / 4), 384 x 288 pixels, which mirrors
/// it left to right against picture1. Memory row y is screen row y, four
/// bytes a pixel (see ViewBitmap). Only the first 72 (288) memory rows and
/// their first 384 (1536) bytes are written; a larger bitmap keeps the rest.
/// Needs Bits set, Height >= 72 (288) and BytesPerRow >= 384 (1536); Width is
/// not consulted. When either bitmap falls short, throws std::runtime_error
/// naming it and its size against what is needed, and writes nothing.
/// Does not repaint: the caller asks Picture1, then Picture2, to repaint.
/// Writes with the stores named, the widest by default.
void RenderFrame(const FrameBufType& frameBuf, const ViewBitmap& picture1,
                 const ViewBitmap& picture2, Stores stores = Stores::Widest);
