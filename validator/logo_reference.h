// SPDX-License-Identifier: GPL-2.0-or-later
// The logo picture the plug-in shows, built into the validator from the same picture file.
#ifndef VPGLS_VALIDATE_LOGO_REFERENCE_H
#define VPGLS_VALIDATE_LOGO_REFERENCE_H

#include <SDL.h>

// A new surface holding the decoded logo (the caller frees it), or null.
SDL_Surface *DecodeBuiltInLogo();

#endif  // VPGLS_VALIDATE_LOGO_REFERENCE_H
