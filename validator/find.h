// SPDX-License-Identifier: GPL-2.0-or-later
// Where the validator finds the plug-in when none is named: the directories vpgls-play looks
// in, relative to this program's own directory, then the configured plug-in directory.
#ifndef VPGLS_VALIDATE_FIND_H
#define VPGLS_VALIDATE_FIND_H

#include <string>

// The first plug-in found; false with one line naming every place looked at.
bool FindPlugin(std::string *path, std::string *error);

#endif  // VPGLS_VALIDATE_FIND_H
