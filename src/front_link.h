// SPDX-License-Identifier: GPL-2.0-or-later
// The body's link to the front that loaded it: the body's own calls of error_report.h,
// disable_request.h, run.h and host_links.h reach the front's, which own them.
#ifndef VPGLS_FRONT_LINK_H
#define VPGLS_FRONT_LINK_H

#include "body_interface.h"

// The body's entry, on the player's thread whose start-up opens the body, before any operation
// of the body runs.
void AttachFront(const FrontServices *front);

#endif  // VPGLS_FRONT_LINK_H
