// SPDX-License-Identifier: GPL-2.0-or-later
// The About box: the plug-in's name and version, what the picture shows, the window's keys.
#ifndef VPGLS_ABOUT_H
#define VPGLS_ABOUT_H

// On the player's main thread, from its Preferences: the player's own message box; nothing in a
// host without one.
void ShowAbout();

#endif  // VPGLS_ABOUT_H
