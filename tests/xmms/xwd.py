# SPDX-License-Identifier: GPL-2.0-or-later
"""Decodes the window dumps that xwd writes (XWD version 7) into rows of 8-bit RGB triples.

Only what an X server gives for a window is handled: ZPixmap images of TrueColor and DirectColor
visuals, read by the colour masks, and of PseudoColor/StaticColor/GrayScale visuals, read
through the dumped colour map. A DirectColor window's own colour map (SDL 2 makes one) is left
aside: with no window manager nobody installs it, and the pixels are what the program drew.
"""

import struct

_HEADER_FIELDS = (
    "header_size file_version pixmap_format pixmap_depth pixmap_width pixmap_height xoffset "
    "byte_order bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel bytes_per_line "
    "visual_class red_mask green_mask blue_mask bits_per_rgb colormap_entries ncolors "
    "window_width window_height window_x window_y window_bdrwidth"
).split()
_ZPIXMAP = 2
_TRUE_COLOR = 4
_DIRECT_COLOR = 5
_COLOR_SIZE = 12  # pixel (32), red, green, blue (16 each), flags, pad


class Image:
    def __init__(self, width, height, depth, rows, name):
        self.width = width
        self.height = height
        self.depth = depth  # the window's depth in bits
        self.rows = rows  # rows[y][x] = (r, g, b), 0..255 each
        self.name = name

    def pixel(self, x, y):
        return self.rows[y][x]


def _channel(mask):
    """Shift and width of one colour mask."""
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    width = 0
    while mask & 1:
        mask >>= 1
        width += 1
    return shift, width


def _scale(value, width):
    # The high bits as the display keeps them: a 5-bit 31 reads 248, as SDL maps 248..255 to 31.
    return value << (8 - width) if width < 8 else value >> (width - 8)


def decode(data):
    if len(data) < 100:
        raise ValueError("xwd: %d bytes, shorter than a header" % len(data))
    header = dict(zip(_HEADER_FIELDS, struct.unpack(">25I", data[:100])))
    if header["file_version"] != 7 or header["pixmap_format"] != _ZPIXMAP:
        raise ValueError("xwd: version %(file_version)d format %(pixmap_format)d unsupported" % header)
    name = data[100:header["header_size"]].split(b"\0", 1)[0].decode("latin-1")
    offset = header["header_size"]
    colormap = {}
    for _ in range(header["ncolors"]):
        pixel, r, g, b = struct.unpack(">IHHH", data[offset:offset + 10])
        colormap[pixel] = (r >> 8, g >> 8, b >> 8)
        offset += _COLOR_SIZE
    width, height = header["pixmap_width"], header["pixmap_height"]
    bpp, stride = header["bits_per_pixel"], header["bytes_per_line"]
    if bpp == 24 and stride >= width * 4:
        bpp = 32  # some servers name the depth here although each pixel takes 32 bits
    if bpp not in (8, 16, 24, 32) or len(data) < offset + stride * height:
        raise ValueError("xwd: %d bits per pixel, %d bytes of pixels for %dx%d" %
                         (bpp, len(data) - offset, width, height))
    order = "<" if header["byte_order"] == 0 else ">"
    fmt = order + {8: "B", 16: "H", 24: "3s", 32: "I"}[bpp] * width
    by_mask = header["visual_class"] in (_TRUE_COLOR, _DIRECT_COLOR)
    masks = [_channel(header[m]) for m in ("red_mask", "green_mask", "blue_mask")]
    cache = {}
    rows = []
    for y in range(height):
        start = offset + y * stride
        values = struct.unpack(fmt, data[start:start + width * bpp // 8])
        if bpp == 24:
            values = [int.from_bytes(v, "little" if order == "<" else "big") for v in values]
        row = []
        for v in values:
            rgb = cache.get(v)
            if rgb is None:
                if by_mask:
                    rgb = tuple(_scale((v >> s) & ((1 << w) - 1), w) for s, w in masks)
                else:
                    rgb = colormap.get(v)
                    if rgb is None:
                        raise ValueError("xwd: pixel %d not in the dumped colour map" % v)
                cache[v] = rgb
            row.append(rgb)
        rows.append(row)
    return Image(width, height, header["pixmap_depth"], rows, name)
