"""Frames as the camera sends them."""

GRAY = 77  # the level of the test frame, rare in the rest of the screen
WHOLE_FRAME = 96 * 72 + 384 * 288  # pixels of one gray level in both views at scale 1


def gray_frame(level):
    """A whole frame of one gray level, as the camera sends it."""
    return bytes([253]) + bytes([level]) * 6912 + bytes([255])
