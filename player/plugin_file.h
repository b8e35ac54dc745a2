// SPDX-License-Identifier: GPL-2.0-or-later
// What a --plugin argument names: always a file, checked for this machine's architecture.
#ifndef VPGLS_PLAYER_PLUGIN_FILE_H
#define VPGLS_PLAYER_PLUGIN_FILE_H

#include <string>

// A name without a slash is the file in the current directory, as for any file argument
// (dlopen would search the library path for it instead).
std::string PluginFilePath(const std::string &argument);

// False with one line in *error when the file is an ELF object for another architecture,
// word size or byte order than this player; anything else is left to dlopen to judge.
bool CheckPluginArchitecture(const std::string &path, std::string *error);

#endif  // VPGLS_PLAYER_PLUGIN_FILE_H
