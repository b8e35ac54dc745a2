// SPDX-License-Identifier: GPL-2.0-or-later
// The error line and the failure's report; no state. From start-up on a player thread, the
// worker, and whichever thread Xlib calls the display-loss hook on.
#include "error_report.h"

#include <cstdio>

#include "disable_request.h"

namespace {

constexpr char kVersion[] = VPGLS_VERSION;

}  // namespace

void print_err(const char *c_err)
{
    std::fprintf(stderr, "%s %s: %s", kCaption, kVersion, c_err);
}

void ReportFailure(const char *c_err)
{
    print_err(c_err);
    RequestDisable();
}
