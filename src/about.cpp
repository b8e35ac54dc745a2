// SPDX-License-Identifier: GPL-2.0-or-later
// The About box, through the player's own message box, found when it is asked for: About works
// whether the plug-in runs or not, and belongs to no run. Only the player's main thread comes
// here: About, the box's destruction (GTK's main loop) and the unloading.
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

// The box shown last while it is open, as the player's own plug-ins keep theirs: GTK's
// gtk_widget_destroyed clears it when the box is destroyed. The handler's id, to take it off
// at the unloading.
void *about_box = nullptr;
unsigned long about_destroy_handler = 0;
void (*disconnect_handler)(void *instance, unsigned long handler) = nullptr;

}  // namespace

void ShowAbout()
{
    if (about_box != nullptr)
        return;  // that box is still open
    const MessageBoxLinks links = FindMessageBox();
    if (links.show == nullptr)
        return;
    void *box = links.show(about_title, about_text, about_button, 0, nullptr, nullptr);
    if (box == nullptr || !links.watches_destroy())
        return;  // its closing cannot be seen: each click shows a box
    about_box = box;
    about_destroy_handler = links.connect(box, "destroy", links.destroyed, &about_box, nullptr, 0);
    disconnect_handler = links.disconnect;
}

void ForgetAbout()
{
    if (about_box != nullptr)
        disconnect_handler(about_box, about_destroy_handler);
    about_box = nullptr;
}
