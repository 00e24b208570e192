#!/usr/bin/env python3
"""Prints what an animated GIF holds, as Debian's Python imaging library reads
it, for the export tests to compare with what they wrote: one line of JSON
with the size, the loop count and, a frame each, its delay in milliseconds,
the rectangle it stores (left, top, right, bottom), its disposal, and its
pixels as a viewer shows it at that frame, as hex RGB triples, row by row
from the top.

The library composes the picture itself: each frame's rectangle is pasted
over what the frame before left, as its disposal says (1, "do not
dispose", leaves it in place)."""

import json
import sys

from PIL import Image, ImageSequence


def main(path):
    with Image.open(path) as gif:
        frames = []
        for frame in ImageSequence.Iterator(gif):
            frames.append({"delay": frame.info.get("duration"),
                           "box": list(frame.dispose_extent),
                           "disposal": frame.disposal_method,
                           "rgb": frame.convert("RGB").tobytes().hex()})
        print(json.dumps({"size": list(gif.size), "loop": gif.info.get("loop"),
                          "frames": frames}))


if __name__ == "__main__":
    main(sys.argv[1])
