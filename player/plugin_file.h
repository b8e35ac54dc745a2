// SPDX-License-Identifier: GPL-2.0-or-later
// What a --plugin argument names: always a file.
#ifndef VPGLS_PLAYER_PLUGIN_FILE_H
#define VPGLS_PLAYER_PLUGIN_FILE_H

#include <string>

// A name without a slash is the file in the current directory, as for any file argument
// (dlopen would search the library path for it instead).
std::string PluginFilePath(const std::string &argument);

#endif  // VPGLS_PLAYER_PLUGIN_FILE_H
