// SPDX-License-Identifier: GPL-2.0-or-later
// The reference model of what the window shows: the empty grid and the frames drawn from a
// short known history, independent of the plug-in's own drawing code; the logo screen from the
// logo picture; the lines a frame is made of and the pixels each line covers; and the
// comparison of two pictures.
#ifndef VPGLS_HOSTKIT_PICTURE_MODEL_H
#define VPGLS_HOSTKIT_PICTURE_MODEL_H

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "picture.h"
#include "vis_plugin.h"

// First left and first right sample of one block.
using SamplePair = std::pair<gint16, gint16>;

// One line of the picture: start point, displacement and pixel value.
struct PictureLine {
    Sint32 x;
    Sint32 y;
    Sint32 w;
    Sint32 h;
    Uint32 color;
};

struct PicturePoint {
    Sint32 x;
    Sint32 y;
};

// The positions a line covers, in order, on no surface (nothing is clipped): max(|w|, |h|) of
// them, the start point first and the end point left out; none for a zero displacement.
std::vector<PicturePoint> LinePoints(const PictureLine &line);

// The lines of a frame drawn from a history (oldest first, newest last), in drawing order: the
// older pairs in their trail colours (each its ray, then its vector), the white grid, the red
// centre axes at (half_w, half_h), the newest pair in full colour; values in the format. With
// no pairs, the lines of the empty grid.
std::vector<PictureLine> FrameLines(SDL_PixelFormat *format, int half_w, int half_h,
                                    const std::vector<SamplePair> &history);

// A w x h picture in the format: black, the lines drawn over it in order, cut at its edges.
Picture PaintLines(SDL_PixelFormat *format, int w, int h, const std::vector<PictureLine> &lines);

// A frame drawn from a history, as the window of that size and format shows it: the lines of
// the frame with the axes at half the window's size. With no pairs, the empty grid picture of
// playback start. No window: an empty picture (w 0), which matches nothing.
Picture ExpectedFrame(SDL_Surface *window, const std::vector<SamplePair> &history);
inline Picture ExpectedGrid(SDL_Surface *window)
{
    return ExpectedFrame(window, {});
}

// The logo screen of a window of that size and format: black, the logo picture in the file
// (decoded and converted for the window as the plug-in does) centred on it, cut at its edges.
// An empty picture (w 0) when there is no window or the file cannot be read.
Picture ExpectedLogoScreen(const std::string &file, SDL_Surface *window);

// Number of differing pixels; the first difference described in *first.
long DiffPixels(const Picture &actual, const Picture &expected, std::string *first);

// A sample whose 16-bit pattern divided by 325 gives the amplitude (0 to 201).
gint16 SampleForAmplitude(int amplitude);

#endif  // VPGLS_HOSTKIT_PICTURE_MODEL_H
