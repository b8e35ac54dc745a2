// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in search: the installed layout beside this program, the build tree's layout
// beside it, then the configured plug-in directory (all relative but the last).
#include "find.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "paths.h"

namespace {

constexpr char kFileName[] = "libvpgls.so";

}  // namespace

bool FindPlugin(std::string *path, std::string *error)
{
    const std::string exe_dir = ExeDir();
    const std::vector<std::string> candidates = {
        exe_dir + "/" + VPGLS_PLUGIN_DIR_FROM_BIN + "/" + kFileName,
        exe_dir + "/" + VPGLS_PLUGIN_DIR_FROM_BUILD_BIN + "/" + kFileName,
        std::string(VPGLS_PLUGIN_DIR_ABS) + "/" + kFileName,
    };
    for (const std::string &c : candidates) {
        struct stat st {};
        if (stat(c.c_str(), &st) == 0) {
            *path = RealPath(c);
            return true;
        }
    }
    *error = "no plug-in found (looked for " + candidates[0] + ", " + candidates[1] + " and " +
             candidates[2] + "); name one with --plugin PATH";
    return false;
}
