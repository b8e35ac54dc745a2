// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in search of every program that loads the plug-in without being told where it is.
#include "find.h"

#include <sys/stat.h>

#include <vector>

#include "paths.h"

namespace {

constexpr char kFileName[] = "libvpgls.so";

bool Exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool InsideBuildTree(const std::string &dir)
{
    const std::string build = RealPath(VPGLS_BUILD_DIR) + "/";
    return (RealPath(dir) + "/").compare(0, build.size(), build) == 0;
}

}  // namespace

bool FindPlugin(std::string *path, std::string *error)
{
    const std::string exe_dir = ExeDir();
    const std::string built = VPGLS_BUILT_PLUGIN;
    const std::string relative = exe_dir + "/" + VPGLS_PLUGIN_DIR_FROM_BIN + "/" + kFileName;
    const std::string absolute = std::string(VPGLS_PLUGIN_DIR_ABS) + "/" + kFileName;
    const std::vector<std::string> candidates =
        InsideBuildTree(exe_dir) ? std::vector<std::string>{built, relative, absolute}
                                 : std::vector<std::string>{relative, absolute, built};
    for (const std::string &c : candidates) {
        if (Exists(c)) {
            *path = RealPath(c);
            return true;
        }
    }
    *error = "no plug-in found (looked for " + candidates[0] + ", " + candidates[1] + " and " +
             candidates[2] + "); name one with --plugin PATH";
    return false;
}
