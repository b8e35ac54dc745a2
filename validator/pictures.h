// The pictures the validator expects in the window: the empty grid, the logo screen, and the
// frames drawn from a short known history.
#ifndef VPGLS_VALIDATE_PICTURES_H
#define VPGLS_VALIDATE_PICTURES_H

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "interpose.h"
#include "loader.h"

// First left and first right sample of one block.
using SamplePair = std::pair<gint16, gint16>;

// A frame drawn from a history (oldest first, newest last): black, the older pairs in their
// trail colours, the white grid with red centre axes, the newest pair in full colour, all in
// the window's pixel format. With no pairs, the empty grid picture of playback start.
Picture ExpectedFrame(SDL_Surface *window, const std::vector<SamplePair> &history);
inline Picture ExpectedGrid(SDL_Surface *window)
{
    return ExpectedFrame(window, {});
}

// The logo file (empty: the built-in logo) decoded and converted for the window, on black at its
// centred place; an empty picture (w 0) when the file cannot be read.
Picture ExpectedLogoScreen(const std::string &file, SDL_Surface *window);

// Number of differing pixels; the first difference described in *first.
long DiffPixels(const Picture &actual, const Picture &expected, std::string *first);

// A sample whose 16-bit pattern divided by 325 gives the amplitude (0 to 201).
gint16 SampleForAmplitude(int amplitude);

#endif  // VPGLS_VALIDATE_PICTURES_H
