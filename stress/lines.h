// SPDX-License-Identifier: GPL-2.0-or-later
// Quoting of what the plug-in really wrote, for a check's detail and the verdict line; the
// expected lines are the host kit's (startup.h).
#ifndef VPGLS_STRESS_LINES_H
#define VPGLS_STRESS_LINES_H

#include <string>

#include "startup.h"

// Text on one printable line, in double quotes ("nothing" when empty), cut at 300 characters.
std::string Quote(const std::string &text);

#endif  // VPGLS_STRESS_LINES_H
