// SPDX-License-Identifier: GPL-2.0-or-later
// The pictures the validator expects in the window: the host kit's model of the grid and the
// frames, and the logo screen.
#ifndef VPGLS_VALIDATE_PICTURES_H
#define VPGLS_VALIDATE_PICTURES_H

#include <SDL.h>

#include <string>

#include "picture_model.h"

// The logo file (empty: the built-in logo) decoded and converted for the window, on black at its
// centred place; an empty picture (w 0) when the file cannot be read.
Picture ExpectedLogoScreen(const std::string &file, SDL_Surface *window);

#endif  // VPGLS_VALIDATE_PICTURES_H
