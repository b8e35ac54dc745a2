// SPDX-License-Identifier: GPL-2.0-or-later
// Which SDL video driver the plug-in gets: never a text-mode one by accident.
#ifndef VPGLS_PLAYER_DISPLAY_H
#define VPGLS_PLAYER_DISPLAY_H

#include <string>

// An explicit SDL_VIDEODRIVER is kept. Otherwise, with DISPLAY set, x11 is chosen; without
// it, or when the X server there does not answer, false with one line in *error saying what
// to do instead.
bool ChooseVideoDriver(std::string *error);

#endif  // VPGLS_PLAYER_DISPLAY_H
