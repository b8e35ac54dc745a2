// SPDX-License-Identifier: GPL-2.0-or-later
// Paths the hosts find a plug-in by: the directory of the running program, and a path resolved.
#ifndef VPGLS_PATHS_H
#define VPGLS_PATHS_H

#include <string>

// The directory holding the running executable, "." when it cannot be read.
std::string ExeDir();
// The canonical form of path, or path itself when it does not resolve.
std::string RealPath(const std::string &path);

#endif  // VPGLS_PATHS_H
