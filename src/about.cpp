// SPDX-License-Identifier: GPL-2.0-or-later
// The About box, through the player's own message box, found when it is asked for: About works
// whether the plug-in runs or not. Only the player's main thread comes here; no state.
#include "about.h"

#include "host_links.h"

namespace {

// The player's message box keeps copies of what it is given; its arguments are not const.
char about_title[] = "About Vendrake Pairglass";
char about_text[] = "Vendrake Pairglass " VPGLS_VERSION "\n"
                    "\n"
                    "Draws each block's first left and right sample as a vector, with a fading "
                    "trail of the last 40.\n"
                    "\n"
                    "Keys in its window:\n"
                    "Escape: close the window (turns the plug-in off)\n"
                    "z x c v b: previous, play, pause, stop, next";
char about_button[] = "Ok";

}  // namespace

void ShowAbout()
{
    if (const ShowMessageFn show = FindShowMessage())
        show(about_title, about_text, about_button, 0, nullptr, nullptr);
}
