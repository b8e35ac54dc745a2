// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in benchmarks' loading, start-up and shut-down of the plug-in.
#include "plugin_bench.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef VPGLS_PLUGIN_PATH
#define VPGLS_PLUGIN_PATH "libvpgls.so"
#endif

namespace {

// Counts the disable requests since the program began. It is never reset, so one request also
// fails a later StartPlugin; being atomic, it can be raised on one thread while another reads it.
std::atomic<int> disable_requests{0};

void OnDisable(VisPlugin *)
{
    disable_requests.fetch_add(1);
}

}  // namespace

bool StartPlugin(const char *program, LoadedPlugin *plugin)
{
    const char *path = std::getenv("VPGLS_PLUGIN");
    std::string error;
    if (!LoadPlugin(path != nullptr ? path : VPGLS_PLUGIN_PATH, OnDisable, plugin, &error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    plugin->vp->init();
    if (disable_requests.load() != 0) {
        std::fprintf(stderr, "%s: the plug-in asked to be disabled at start-up\n", program);
        return false;
    }
    return true;
}

void StopPlugin(LoadedPlugin *plugin)
{
    // The cleanup has to run before the unloading, as its code and the vp table belong to the
    // library that UnloadPlugin closes.
    plugin->vp->cleanup();
    UnloadPlugin(plugin);
}

bool NeverDisabled(const char *program)
{
    if (disable_requests.load() == 0)
        return true;
    std::fprintf(stderr, "%s: the plug-in asked to be disabled\n", program);
    return false;
}
