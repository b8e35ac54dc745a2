// SPDX-License-Identifier: GPL-2.0-or-later
// Opening the plug-in's file as the player's loader does, with the loader's one line for each
// refusal: the dynamic linker's own text, another architecture, no entry point.
#ifndef VPGLS_VALIDATE_LOAD_H
#define VPGLS_VALIDATE_LOAD_H

#include <string>

#include "vis_plugin.h"

struct OpenedFile {
    void *handle = nullptr;
    get_vplugin_info_fn entry = nullptr;
};

// On failure returns false with the one line in *error and nothing left open.
bool OpenPluginFile(const std::string &path, OpenedFile *out, std::string *error);

#endif  // VPGLS_VALIDATE_LOAD_H
