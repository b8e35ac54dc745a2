// SPDX-License-Identifier: GPL-2.0-or-later
// The X server's refusal of a new connection, which a loaded machine shows now and then: how
// often in a row and how far apart the hosts' start-ups and the tests' own X client try again.
#ifndef VPGLS_HOSTKIT_X_REFUSAL_H
#define VPGLS_HOSTKIT_X_REFUSAL_H

#include <chrono>

// At most this many refusals in a row are retried, this far apart.
constexpr int kMaxRefusalsInARow = 8;
constexpr std::chrono::milliseconds kRefusalPause{20};
// SDL_VIDEODRIVER=x11, where they happen (startup.cpp).
bool DisplayIsX11();

#endif  // VPGLS_HOSTKIT_X_REFUSAL_H
