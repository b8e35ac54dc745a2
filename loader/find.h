// SPDX-License-Identifier: GPL-2.0-or-later
// Where a program finds the plug-in when none is named: the one built beside it in the build
// tree, else where it is installed: the configured directory under the program's own prefix,
// then the player's user folder.
#ifndef VPGLS_FIND_H
#define VPGLS_FIND_H

#include <string>

// Looks, in order, for the built plug-in when the running program lies in a build tree (one
// level below a CMakeCache.txt, beside libvpgls.so), the plug-in directory relative to the
// program's own (<prefix>/lib/xmms/Visualization for <prefix>/bin, wherever the package is
// unpacked; an absolute configured directory as it is), then ~/.xmms/Plugins/Visualization.
// The first found, resolved; false with one line naming every place looked at.
bool FindPlugin(std::string *path, std::string *error);

#endif  // VPGLS_FIND_H
