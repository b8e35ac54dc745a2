// SPDX-License-Identifier: GPL-2.0-or-later
// What a --plugin argument names.
#include "plugin_file.h"

std::string PluginFilePath(const std::string &argument)
{
    return argument.find('/') == std::string::npos ? "./" + argument : argument;
}
