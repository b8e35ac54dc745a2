// SPDX-License-Identifier: GPL-2.0-or-later
// Where a program finds the plug-in when none is named: the one built beside it in the build
// tree, or the installed one of its own layout, or the configured directory's.
#ifndef VPGLS_FIND_H
#define VPGLS_FIND_H

#include <string>

// Looks, in order, for the built plug-in when the running program lies in the build tree, the
// plug-in directory relative to the program's own (a package unpacked anywhere), the configured
// absolute directory, then the built plug-in. The first found, resolved; false with one line
// naming every place looked at.
bool FindPlugin(std::string *path, std::string *error);

#endif  // VPGLS_FIND_H
