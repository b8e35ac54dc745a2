// SPDX-License-Identifier: GPL-2.0-or-later
// The built-in logo reference: the plug-in's logo file, compiled in, decoded on demand.
#include "logo_reference.h"

#include <SDL_image.h>

namespace {
#include "vpgls_logo"
}  // namespace

SDL_Surface *DecodeBuiltInLogo()
{
    return IMG_ReadXPMFromArray(const_cast<char **>(vpgls_logo_xpm));
}
