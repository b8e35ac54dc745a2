# SPDX-License-Identifier: GPL-2.0-or-later
"""What the plug-in's window must show, judged on decoded screenshots: the logo screen (from the
project's own logo file) and the scope (grid, axes, trail)."""

import re

WIDTH = 240
HEIGHT = 240
GRID_SPACING = 20
AXIS = 120  # half the window: the red centre axes
LOGO_AT = (8, 56)  # half the size difference on each axis: the 256x128 logo in 240x240

# Largest error per channel of a logo pixel on a display of this depth: 24 bits keep the logo's
# colours, 16 bits truncate to 5-6-5, 8 bits map each colour to the nearest of 256.
_LOGO_TOLERANCE = {24: 0, 16: 8, 8: 80}
_LOGO_MATCH = {24: 1.0, 16: 1.0, 8: 0.99}  # share of logo pixels within the tolerance
# So coarse a tolerance would pass a logo one pixel off: there the logo must also fit better
# where it belongs than one pixel to any side.
_SHIFTS = ((1, 0), (-1, 0), (0, 1), (0, -1))


def _c_strings(text):
    for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', text):
        yield re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n"}.get(m.group(1), m.group(1)), literal)


def read_xpm(path):
    """The XPM picture as rows of (r, g, b)."""
    with open(path, encoding="latin-1") as f:
        strings = list(_c_strings(f.read()))
    width, height, ncolors, cpp = (int(v) for v in strings[0].split()[:4])
    colors = {}
    for line in strings[1:1 + ncolors]:
        key, words = line[:cpp], line[cpp:].split()
        value = words[words.index("c") + 1]
        if not re.fullmatch(r"#[0-9A-Fa-f]{6}", value):
            raise ValueError("%s: colour %r is not #RRGGBB" % (path, value))
        colors[key] = (int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16))
    rows = []
    for line in strings[1 + ncolors:1 + ncolors + height]:
        rows.append([colors[line[i:i + cpp]] for i in range(0, width * cpp, cpp)])
    if len(rows) != height:
        raise ValueError("%s: %d rows of %d" % (path, len(rows), height))
    return rows


def logo_screen(logo_rows):
    """The window as the logo screen: black, the logo's top-left corner at LOGO_AT, clipped."""
    screen = [[(0, 0, 0)] * WIDTH for _ in range(HEIGHT)]
    ox, oy = LOGO_AT
    for y, row in enumerate(logo_rows):
        if 0 <= oy + y < HEIGHT:
            line = screen[oy + y] = list(screen[oy + y])
            for x, rgb in enumerate(row):
                if 0 <= ox + x < WIDTH:
                    line[ox + x] = rgb
    return screen


def _near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def logo_mismatch(image, expected):
    """None when the screenshot shows the logo screen, else what differs."""
    tolerance = _LOGO_TOLERANCE[image.depth]
    ox, oy = LOGO_AT
    good = total = 0
    for y in range(HEIGHT):
        for x in range(WIDTH):
            got, want = image.rows[y][x], expected[y][x]
            inside = ox <= x and oy <= y < oy + 128
            if not inside:
                if got != (0, 0, 0):
                    return "margin pixel (%d,%d) is %s, not black" % (x, y, got)
                continue
            total += 1
            good += _near(got, want, tolerance)
    share = good / total
    if share < _LOGO_MATCH[image.depth]:
        return "%.1f%% of the logo's pixels within %d of the logo file" % (100 * share, tolerance)
    if tolerance > 8:
        here = _mean_error(image, expected, 0, 0)
        for dx, dy in _SHIFTS:
            there = _mean_error(image, expected, dx, dy)
            if there <= here:
                return "the logo fits %+d,%+d pixels off as well (mean error %.1f, %.1f in place)" % (
                    dx, dy, there, here)
    return None


def _mean_error(image, expected, dx, dy):
    """Mean channel error of the logo's inner pixels against the expectation moved by dx, dy."""
    ox, oy = LOGO_AT
    total = count = 0
    for y in range(oy + 2, oy + 126):
        got_row, want_row = image.rows[y], expected[y - dy]
        for x in range(ox + 2, WIDTH - 2):
            total += sum(abs(p - q) for p, q in zip(got_row[x], want_row[x - dx]))
            count += 1
    return total / count / 3


def _white(p):
    return min(p) >= 240


def _red(p):
    return p[0] >= 240 and p[1] <= 16 and p[2] <= 16


def _black(p):
    return max(p) <= 16


def _on_grid(x, y):
    return x % GRID_SPACING == 0 or y % GRID_SPACING == 0


def scope_mismatch(image, want_trail):
    """None when the screenshot shows the scope: the white grid of 20-pixel squares, the red axes
    through the centre, and (want_trail) a trail off the grid lines; else what differs."""
    grid = [(x, y) for x in range(0, WIDTH, GRID_SPACING) if x != AXIS for y in range(HEIGHT) if y != AXIS]
    grid += [(x, y) for y in range(0, HEIGHT, GRID_SPACING) if y != AXIS for x in range(WIDTH) if x != AXIS]
    axes = [(AXIS, y) for y in range(HEIGHT)] + [(x, AXIS) for x in range(WIDTH)]
    white = sum(_white(image.rows[y][x]) for x, y in grid) / len(grid)
    red = sum(_red(image.rows[y][x]) for x, y in axes) / len(axes)
    # The newest sample vector and its ray are drawn over the grid and may cross a few points.
    if white < 0.95:
        return "%.1f%% of the grid is white" % (100 * white)
    if red < 0.95:
        return "%.1f%% of the axes are red" % (100 * red)
    trail = trail_pixels(image)
    if want_trail and len(trail) < 40:
        return "%d trail pixels" % len(trail)
    if not want_trail and trail:
        return "%d trail pixels on the empty grid" % len(trail)
    return None


def trail_pixels(image):
    """The lit pixels off the grid lines: the trail's vectors and rays."""
    return {(x, y, image.rows[y][x]) for y in range(HEIGHT) for x in range(WIDTH)
            if not _on_grid(x, y) and not _black(image.rows[y][x])}


def describe(image, logo):
    """One word for a screenshot: logo, grid (empty), scope (with a trail) or other."""
    if logo_mismatch(image, logo) is None:
        return "logo"
    if scope_mismatch(image, want_trail=False) is None:
        return "grid"
    if scope_mismatch(image, want_trail=True) is None:
        return "scope"
    return "other"
