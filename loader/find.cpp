// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in search of every program that loads the plug-in without being told where it is.
#include "find.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "paths.h"

namespace {

constexpr char kFileName[] = "libvpgls.so";
// In a build tree the programs lie one level below its top (player/, stress/), where CMake
// keeps its cache and the built plug-in. An installed program's prefix holds no CMake cache.
constexpr char kBuildTreeMark[] = "/../CMakeCache.txt";
constexpr char kBuiltPlugin[] = "/../libvpgls.so";
// The player's own folder for one user's plug-ins.
constexpr char kUserPluginDir[] = "/.xmms/Plugins/Visualization";

bool Exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The program's directory is a real path, without links, so each ".." after it is its parent:
// the places are named without the detour ("/usr/bin/../lib" is "/usr/lib").
std::string Tidy(const std::string &path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        at = end + 1;
    }
    std::string tidy = !path.empty() && path[0] == '/' ? "" : ".";
    for (const std::string &part : parts)
        tidy += "/" + part;
    return tidy.empty() ? "/" : tidy;
}

// Where the plug-in is installed: the configured directory, relative to the program's own
// prefix (so that it follows the prefix it was installed under, /usr for the package), or
// as configured when that was absolute; then the player's user folder.
std::vector<std::string> InstalledPlaces(const std::string &exe_dir)
{
    const std::string configured = VPGLS_PLUGIN_DIR_ABS;
    std::vector<std::string> places = {
        (configured.empty() ? Tidy(exe_dir + "/" + VPGLS_PLUGIN_DIR_FROM_BIN) : configured) + "/" +
        kFileName};
    const char *home = std::getenv("HOME");
    if (home != nullptr && *home == '/')
        places.push_back(std::string(home) + kUserPluginDir + "/" + kFileName);
    return places;
}

}  // namespace

bool FindPlugin(std::string *path, std::string *error)
{
    const std::string exe_dir = ExeDir();
    std::vector<std::string> candidates;
    if (Exists(exe_dir + kBuildTreeMark))
        candidates.push_back(RealPath(exe_dir + kBuiltPlugin));
    for (const std::string &place : InstalledPlaces(exe_dir))
        candidates.push_back(place);
    for (const std::string &c : candidates) {
        if (Exists(c)) {
            *path = RealPath(c);
            return true;
        }
    }
    std::string looked;
    for (size_t i = 0; i < candidates.size(); ++i)
        looked += (i == 0 ? "" : i + 1 == candidates.size() ? " and " : ", ") + candidates[i];
    *error = "no plug-in found (looked for " + looked + "); name one with --plugin PATH";
    return false;
}
