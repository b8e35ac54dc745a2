// SPDX-License-Identifier: GPL-2.0-or-later
// The body: found beside the front's own file, opened by the first start-up that finds it and
// kept until the front is unloaded. Player threads that start up or call the slots; the
// unloading.
#ifndef VPGLS_BODY_LOAD_H
#define VPGLS_BODY_LOAD_H

#include <cstddef>

#include "body_interface.h"

// The body's operations, opening it first when it is not open yet; null when it cannot be
// opened, with the error line's message (its newline included) in why.
const BodyOps *OpenBody(const FrontServices *front, char *why, std::size_t size);
// The body's operations once it is open, else null.
const BodyOps *OpenedBody();
// The front's unloading: the body's own unloading first (it joins a worker that shut itself
// down), then the body is closed.
void CloseBody();

#endif  // VPGLS_BODY_LOAD_H
