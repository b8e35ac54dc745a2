// SPDX-License-Identifier: GPL-2.0-or-later
// The body's link to the front that loaded it: the front's record, and the front's route of
// error lines and disable requests and its host look-ups, which the body's own calls of
// disable_request.h and host_links.h reach.
#ifndef VPGLS_FRONT_LINK_H
#define VPGLS_FRONT_LINK_H

#include "body_interface.h"

// The body's entry, on the player's thread whose start-up opens the body, before any operation
// of the body runs.
void AttachFront(const FrontServices *front);
// The record that the player loaded, writes into and is named in every disable request.
const VisPlugin &FrontRecord();

#endif  // VPGLS_FRONT_LINK_H
