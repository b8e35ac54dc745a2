# SPDX-License-Identifier: GPL-2.0-or-later
"""The player's Visualization Plugins list in its Preferences window: read from a screenshot
(where the list is, where its lines of text are, which is selected and how far its text reaches:
a plug-in that is on reads "... (enabled)", longer than when it is off, and where the "Enable
plugin" check box under it is), or, where the labels module is loaded, from the rows it publishes
from the list's own model (their places, which is selected and their text)."""

import collections

# span: (x0, x1) of the list's white (published: of its rows); lines: (y0, y1) of each line of
# text (published: each row), top first; bottom: the list's last white row (published: row).
List = collections.namedtuple("List", "span lines bottom")
# A published row (labels_module.c), in the window's X pixels.
Row = collections.namedtuple("Row", "x y width height selected title text")
VIS_TITLE = "Visualization plugins"  # the title of the list's column
ENABLED = " (enabled)"  # what the player adds to the row of a plug-in that is on

WHITE = 240  # every channel at least this: the list's background (white at 16 bits reads 248)
_RUN_SHARE = 0.3  # a line of the list is white over at least this share of the window's width
_EDGE = 8  # the focus frame GTK draws around a row runs along the list's right edge
_BUTTONS_BELOW = (10, 60)  # the rows under the list where its buttons and check box are
_DARK = 100  # every channel below this: the check box's frame


def _white(p):
    return min(p) >= WHITE


def _longest_white_run(row):
    best = (0, 0)
    start = None
    for x, p in enumerate(row + [(0, 0, 0)]):
        if _white(p):
            if start is None:
                start = x
        elif start is not None:
            if x - start > best[1] - best[0]:
                best = (start, x)
            start = None
    return best


def vis_list(image):
    """The List drawn, None while no list with text is. Read with no row selected: a selected
    row is not white."""
    runs = {}
    for y, row in enumerate(image.rows):
        start, end = _longest_white_run(row)
        if end - start >= _RUN_SHARE * image.width:
            runs[y] = (start, end)
    block, best = [], []
    for y in range(image.height + 1):
        if y in runs:
            block.append(y)
        else:
            if len(block) > len(best):
                best = block
            block = []
    if not best:
        return None
    x0 = min(runs[y][0] for y in best)
    x1 = max(runs[y][1] for y in best)
    lines, top = [], None
    for y in best + [None]:
        inked = y is not None and any(not _white(p) for p in image.rows[y][x0:x1 - _EDGE])
        if inked and top is None:
            top = y
        elif not inked and top is not None:
            lines.append((top, prev + 1))
            top = None
        prev = y
    return List((x0, x1), lines, best[-1]) if lines else None


def check_box(image, area):
    """The middle of the "Enable plugin" check box: the first dark frame in the right half of the
    list's width, just under it (the Configure and About buttons are in the left half)."""
    x0, x1 = area.span
    top, bottom = area.bottom + _BUTTONS_BELOW[0], min(image.height, area.bottom + _BUTTONS_BELOW[1])
    for x in range((x0 + x1) // 2, x1):
        dark = [y for y in range(top, bottom) if max(image.rows[y][x]) < _DARK]
        if dark:
            return x + (dark[-1] - dark[0]) // 2, (dark[0] + dark[-1]) // 2
    return None


def _extent(image, x0, x1, y0, y1, is_background):
    """The last x in the list's span where a pixel of the line is not background."""
    for x in range(x1 - _EDGE - 1, x0 - 1, -1):
        if any(not is_background(image.rows[y][x], y) for y in range(y0, y1)):
            return x
    return 0


def text_extent(image, span, line):
    """The last x of the line's text on the list's white background."""
    return _extent(image, *span, *line, lambda p, y: _white(p))


def selected_extent(image, span, lines, index):
    """The last x of the text of line index when that line, and only it, shows selected (its
    background not white); None otherwise."""
    x0, x1 = span
    probe = x1 - _EDGE - 2
    for i, (y0, y1) in enumerate(lines):
        middle = (y0 + y1) // 2
        if _white(image.rows[middle][probe]) == (i == index):
            return None
    y0, y1 = lines[index]
    return _extent(image, x0, x1, y0, y1, lambda p, y: p == image.rows[y][probe]) or None


def published_rows(published, title=VIS_TITLE):
    """The rows of the list titled so, from the labels module's VPGLS_ROWS text; [] when none."""
    rows = []
    for line in (published or "").splitlines():
        place, list_title, text = line.split("\t", 2)
        x, y, width, height, selected = (int(v) for v in place.split())
        if list_title == title:
            rows.append(Row(x, y, width, height, selected == 1, list_title, text.replace("\\n", "\n")))
    return rows


def published_list(rows):
    """The List the published rows make, None while there is none."""
    if not rows:
        return None
    return List((min(r.x for r in rows), max(r.x + r.width for r in rows)), [(r.y, r.y + r.height) for r in rows],
                rows[-1].y + rows[-1].height)


def selected_text(rows, index):
    """The text of row index when it, and only it, is selected; None otherwise."""
    if [r.selected for r in rows] != [i == index for i in range(len(rows))]:
        return None
    return rows[index].text
