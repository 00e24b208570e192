"""A screen read back: its red, green and blue levels, row by row, from an
X server's frame buffer (XWD, as Xvfb keeps it) or from a PNG screenshot."""

import ctypes
import struct


class Screen:
    """width, height, and red, green, blue: each a list of rows, a row the
    bytes of that channel's levels from left to right."""

    def __init__(self, width, height, red, green, blue):
        self.width, self.height = width, height
        self.red, self.green, self.blue = red, green, blue

    def count_gray(self, level):
        """How many pixels have this gray level."""
        count = 0
        for red, green, blue in zip(self.red, self.green, self.blue):
            x = green.find(level)
            while x >= 0:
                count += red[x] == level and blue[x] == level
                x = green.find(level, x + 1)
        return count

    @staticmethod
    def from_xwd(data):
        """From an XWD dump of 32-bit pixels in the byte order it names."""
        header = struct.unpack(">25I", data[:100])
        header_size, width, height = header[0], header[4], header[5]
        byte_order, bits_per_pixel, bytes_per_line, ncolors = header[7], header[11], header[12], header[19]
        red_mask = header[14]
        if bits_per_pixel != 32 or red_mask not in (0xFF0000, 0xFF):
            raise RuntimeError("unexpected frame buffer: %d bits a pixel, red mask %#x" % (bits_per_pixel, red_mask))
        pixels = data[header_size + 12 * ncolors:]
        # Byte offsets of red, green and blue within a pixel's four bytes.
        shifts = (16, 8, 0) if red_mask == 0xFF0000 else (0, 8, 16)
        offsets = [s // 8 if byte_order == 0 else 3 - s // 8 for s in shifts]
        rows = [pixels[y * bytes_per_line:y * bytes_per_line + 4 * width] for y in range(height)]
        red, green, blue = ([row[o::4] for row in rows] for o in offsets)
        return Screen(width, height, red, green, blue)

    @staticmethod
    def from_png(path):
        """From a PNG file, read by libpng (the library Qt reads them with)."""
        image = PngImage(version=1)
        if not LIBPNG.png_image_begin_read_from_file(ctypes.byref(image), path.encode()):
            raise RuntimeError("%s: %s" % (path, image.message.decode()))
        image.format = 2  # PNG_FORMAT_RGB: 8 bits a channel, as the file has them
        width, height = image.width, image.height
        pixels = ctypes.create_string_buffer(3 * width * height)
        if not LIBPNG.png_image_finish_read(ctypes.byref(image), None, pixels, 0, None):
            raise RuntimeError("%s: %s" % (path, image.message.decode()))
        data = pixels.raw
        rows = [data[3 * width * y:3 * width * (y + 1)] for y in range(height)]
        red, green, blue = ([row[o::3] for row in rows] for o in (0, 1, 2))
        return Screen(width, height, red, green, blue)


class PngImage(ctypes.Structure):
    """libpng's png_image, the handle of its simplified reading interface."""
    _fields_ = [("opaque", ctypes.c_void_p), ("version", ctypes.c_uint32), ("width", ctypes.c_uint32),
                ("height", ctypes.c_uint32), ("format", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("colormap_entries", ctypes.c_uint32), ("warning_or_error", ctypes.c_uint32),
                ("message", ctypes.c_char * 64)]


LIBPNG = ctypes.CDLL("libpng16.so.16")
LIBPNG.png_image_begin_read_from_file.argtypes = [ctypes.POINTER(PngImage), ctypes.c_char_p]
LIBPNG.png_image_finish_read.argtypes = [ctypes.POINTER(PngImage), ctypes.c_void_p, ctypes.c_void_p,
                                         ctypes.c_int32, ctypes.c_void_p]
