"""A frame whose every pixel can be told from its neighbours, and the check
that a screen shows it in both pictures, whole and sharp, at any scale.

Where the frame's pixels land: the camera sends the bottom row first, each
row from its right end; Picture1 shows the frame as sent, Picture2 mirrored
left to right and four times enlarged. On a screen scaled by s, Picture1's
96 x 72 pixels take 96 s x 72 s device pixels and Picture2's 384 x 288 take
384 s x 288 s.

"Sharp" is taken as what nearest-neighbour scaling gives: every device pixel
has the level of exactly one frame pixel (no blend of two, and gray), the
device pixels of one frame pixel form a solid block, the blocks follow the
frame's own order, and the widths of the blocks along a row (and the
heights down a column) differ by at most one pixel. At s = 2 that makes
each frame pixel a 2 x 2 block in Picture1 and 8 x 8 in Picture2; at 1.5,
blocks 1 or 2 pixels wide in Picture1 and 6 x 6 in Picture2.
"""

WIDTH, HEIGHT = 96, 72
EDGE = 5  # the level of the frame's outermost rows and columns, to find the pictures by


def level(row, col, shift):
    """The frame's level at (row, col), row 0 at the top: neighbours always
    differ, no level is a frame marker, and inside the edge every level
    differs from the one in the same place under another shift below 200."""
    if row in (0, HEIGHT - 1) or col in (0, WIDTH - 1):
        return EDGE
    return 20 + (row * 7 + col * 13 + shift) % 200


def pattern_frame(shift):
    """The frame as the camera sends it: start marker, pixels, end marker."""
    pixels = bytes(level(HEIGHT - 1 - i // WIDTH, WIDTH - 1 - i % WIDTH, shift) for i in range(WIDTH * HEIGHT))
    return bytes([253]) + pixels + bytes([255])


def expected(picture, shift):
    """The frame as the picture shows it, one entry per frame pixel: rows of levels."""
    if picture == "Picture1":
        return [bytes(level(y, WIDTH - 1 - x, shift) for x in range(WIDTH)) for y in range(HEIGHT)]
    return [bytes(level(y, x, shift) for x in range(WIDTH)) for y in range(HEIGHT)]


LOGICAL_WIDTH = {"Picture1": WIDTH, "Picture2": 4 * WIDTH}


def problems(screen, scale, shift):
    """What is wrong with both pictures on the screen at this scale: a list
    of sentences, empty when both show the pattern frame of this shift whole
    and sharp."""
    found = []
    for picture in ("Picture1", "Picture2"):
        found += [picture + ": " + p for p in picture_problems(screen, picture, scale, shift)]
    return found


def picture_problems(screen, picture, scale, shift):
    width = round(LOGICAL_WIDTH[picture] * scale)
    height = width * HEIGHT // WIDTH
    place = locate(screen, width)
    if place is None:
        return ["no row of %d pixels of the edge level %d on the screen" % (width, EDGE)]
    x0, y0, h = place
    if h != height:
        return ["%d pixels high at (%d, %d), wanted %d" % (h, x0, y0, height)]
    red, green, blue = ([row[x0:x0 + width] for row in channel[y0:y0 + height]]
                        for channel in (screen.red, screen.green, screen.blue))
    if red != green or green != blue:
        return ["not gray at (%d, %d)" % (x0, y0)]

    rows = runs(green)
    columns = runs(list(zip(*[green[y] for y, _ in rows])))
    found = []
    for what, got, frame_count, size in (("rows", rows, HEIGHT, height), ("columns", columns, WIDTH, width)):
        lengths = sorted(set(n for _, n in got))
        if len(got) != frame_count:
            found.append("%d distinct %s, wanted one for each of the frame's %d (blended, cut or misplaced)"
                         % (len(got), what, frame_count))
        elif lengths[-1] - lengths[0] > 1:
            found.append("%s %s device pixels each: not an even enlargement of %s" % (what, lengths, size))
    if found:
        return found
    shown = [bytes(green[y][x] for x, _ in columns) for y, _ in rows]
    wanted = expected(picture, shift)
    wrong = [(x, y) for y in range(HEIGHT) for x in range(WIDTH) if shown[y][x] != wanted[y][x]]
    if wrong:
        x, y = wrong[0]
        return ["%d frame pixels wrong, the first at (%d, %d): %d, wanted %d"
                % (len(wrong), x, y, shown[y][x], wanted[y][x])]
    return []


def locate(screen, width):
    """(x, y, height) of the first run of exactly width pixels of the edge
    level, and how far its two ends go down in that level; or None."""
    edge = bytes([EDGE]) * width
    for y, row in enumerate(screen.green):
        x = row.find(edge)
        while x >= 0:
            if (x == 0 or row[x - 1] != EDGE) and (x + width == len(row) or row[x + width] != EDGE):
                h = 0
                while (y + h < screen.height and screen.green[y + h][x] == EDGE
                       and screen.green[y + h][x + width - 1] == EDGE):
                    h += 1
                return x, y, h
            x = row.find(edge, x + 1)
    return None


def runs(items):
    """(index of the first, length) of each run of equal items in order."""
    found = []
    for i, item in enumerate(items):
        if found and items[found[-1][0]] == item:
            found[-1] = (found[-1][0], found[-1][1] + 1)
        else:
            found.append((i, 1))
    return found
