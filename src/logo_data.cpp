// SPDX-License-Identifier: GPL-2.0-or-later
// The compiled-in logo picture; the build picks which XPM file it includes.
#include "logo.h"

#include "vpgls_logo"

const char *const *LogoXpm()
{
    return vpgls_logo_xpm;
}
