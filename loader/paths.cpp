// SPDX-License-Identifier: GPL-2.0-or-later
// The running program's directory and resolved paths, for finding plug-ins beside a program.
#include "paths.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

std::string ExeDir()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    buffer[n] = '\0';
    const std::string path(buffer);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string RealPath(const std::string &path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}
