// SPDX-License-Identifier: GPL-2.0-or-later
// The About box: the plug-in's name and version, what the picture shows, the window's keys.
#ifndef VPGLS_ABOUT_H
#define VPGLS_ABOUT_H

// On the player's main thread, from its Preferences: the player's own message box, one at a
// time (a click while it is open shows no second one); nothing in a host without it.
void ShowAbout();
// The unloading: a box still open no longer clears the plug-in's pointer when it closes.
void ForgetAbout();

#endif  // VPGLS_ABOUT_H
