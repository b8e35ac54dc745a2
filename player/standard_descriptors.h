// SPDX-License-Identifier: GPL-2.0-or-later
// Descriptors 0 to 2 held from the start, so that none of the player's own descriptors (the
// signal watcher's pipe, a file, a socket) can take the place of standard input or output.
#ifndef VPGLS_PLAYER_STANDARD_DESCRIPTORS_H
#define VPGLS_PLAYER_STANDARD_DESCRIPTORS_H

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, as a shell's </dev/null
// and >/dev/null would. Call first in main, on the one thread. False when one of them stays
// closed (no /dev/null to open); nothing can be said then but the status.
bool ReserveStandardDescriptors();

#endif  // VPGLS_PLAYER_STANDARD_DESCRIPTORS_H
