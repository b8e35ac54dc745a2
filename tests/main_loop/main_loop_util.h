// SPDX-License-Identifier: GPL-2.0-or-later
// Running GLib's default main loop from a test, as the player's main thread runs it.
#ifndef VPGLS_MAIN_LOOP_UTIL_H
#define VPGLS_MAIN_LOOP_UTIL_H

#include <glib.h>

#include <functional>

#include "host_test_util.h"

// Runs what the main loop has to run now, and nothing that comes later.
inline void RunPending()
{
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

// Runs the main loop until done holds, for at most timeout_ms.
inline bool RunMainLoopUntil(const std::function<bool()> &done, int timeout_ms = 5000)
{
    return WaitUntil(
        [&] {
            RunPending();
            return done();
        },
        timeout_ms);
}

#endif  // VPGLS_MAIN_LOOP_UTIL_H
