// SPDX-License-Identifier: GPL-2.0-or-later
// What the benchmarks of the loaded plug-in share: loading and starting it the way the player
// does, its disable requests, stopping it, and the clock the figures are taken on.
#ifndef VPGLS_BENCH_PLUGIN_BENCH_H
#define VPGLS_BENCH_PLUGIN_BENCH_H

#include <SDL.h>

#include <chrono>

#include "loader.h"

// Loads the plug-in (VPGLS_PLUGIN, else the one built beside) and runs its init. False, said on
// stderr under the program's name, when it does not load or asks to be disabled at start-up.
bool StartPlugin(const char *program, LoadedPlugin *plugin);
// Runs the plug-in's cleanup and closes it.
void StopPlugin(LoadedPlugin *plugin);
// False, said, when the plug-in has asked to be disabled since it started.
bool NeverDisabled(const char *program);

// Nanoseconds on the monotonic clock; inline, as the interposers time the worker's calls with it.
inline Sint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

#endif  // VPGLS_BENCH_PLUGIN_BENCH_H
