// SPDX-License-Identifier: GPL-2.0-or-later
// Plug-in file names and the architecture check that names a foreign one.
#include "plugin_file.h"

#include "elf_check.h"

std::string PluginFilePath(const std::string &argument)
{
    return argument.find('/') == std::string::npos ? "./" + argument : argument;
}

bool CheckPluginArchitecture(const std::string &path, std::string *error)
{
    const ElfKind plugin = ReadElfKind(path);
    const ElfKind self = OwnElfKind();
    if (!plugin.elf || !self.elf)
        return true;
    if (plugin.machine == self.machine && plugin.word_class == self.word_class &&
        plugin.byte_order == self.byte_order)
        return true;
    *error = "vpgls-play: " + path + ": built for " + DescribeElfKind(plugin) +
             "; this player runs " + DescribeElfKind(self) + " plug-ins";
    return false;
}
