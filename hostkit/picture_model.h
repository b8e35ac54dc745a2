// SPDX-License-Identifier: GPL-2.0-or-later
// The reference model of what the window shows: the empty grid and the frames drawn from a
// short known history, independent of the plug-in's own drawing code; and the comparison of
// two pictures.
#ifndef VPGLS_HOSTKIT_PICTURE_MODEL_H
#define VPGLS_HOSTKIT_PICTURE_MODEL_H

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "interpose.h"
#include "vis_plugin.h"

// First left and first right sample of one block.
using SamplePair = std::pair<gint16, gint16>;

// A frame drawn from a history (oldest first, newest last): black, the older pairs in their
// trail colours, the white grid with red centre axes, the newest pair in full colour, all in
// the window's pixel format. With no pairs, the empty grid picture of playback start. No
// window: an empty picture (w 0), which matches nothing.
Picture ExpectedFrame(SDL_Surface *window, const std::vector<SamplePair> &history);
inline Picture ExpectedGrid(SDL_Surface *window)
{
    return ExpectedFrame(window, {});
}

// Number of differing pixels; the first difference described in *first.
long DiffPixels(const Picture &actual, const Picture &expected, std::string *first);

// A sample whose 16-bit pattern divided by 325 gives the amplitude (0 to 201).
gint16 SampleForAmplitude(int amplitude);

#endif  // VPGLS_HOSTKIT_PICTURE_MODEL_H
