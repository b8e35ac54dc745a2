// SPDX-License-Identifier: GPL-2.0-or-later
// The hook on Xlib's I/O errors that keeps every thread away from SDL's video once the X
// connection is gone.
#ifndef VPGLS_DISPLAY_LOSS_H
#define VPGLS_DISPLAY_LOSS_H

// Start-up, once SDL's video has loaded Xlib: the hook goes in front of the handler set before.
void HookDisplayLoss();
// Under the frame lock, before SDL's video shuts down: the handler before ours comes back,
// unless another has been set over ours since, which then stays.
void UnhookDisplayLoss();
// Start-up: a new run's connection is not lost.
void ForgetDisplayLoss();
// The connection to the X server is gone, and SDL clears its display behind it: nothing calls
// into SDL's video again.
bool DisplayLost();

#endif  // VPGLS_DISPLAY_LOSS_H
