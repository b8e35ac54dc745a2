// SPDX-License-Identifier: GPL-2.0-or-later
// The hooks on Xlib's I/O and protocol errors: the loss of SDL's own X connection turns the
// plug-in off and the process lives on; any other loss keeps every thread away from SDL's video
// while the process ends.
#ifndef VPGLS_DISPLAY_LOSS_H
#define VPGLS_DISPLAY_LOSS_H

#include "window_x11.h"

// Start-up, once SDL's video has loaded Xlib: the hooks go in front of the handlers set before.
void HookDisplayLoss();
// Start-up, once the window is open: the loss of SDL's own connections alone is survived where
// Xlib lets a process live on after one (libX11 1.7 and later).
void SurviveOwnLoss(const WindowX11 &x);
// Under the frame lock, before SDL's video shuts down: the handlers before ours come back,
// unless others have been set over ours since, which then stay. After the loss of SDL's own
// connection, what SDL waits for from it while it closes the window is put in its queue.
void UnhookDisplayLoss();
// Start-up: a new run's connection is not lost.
void ForgetDisplayLoss();
// SDL's connection is gone: nothing calls into SDL's video again, but to shut it down.
bool DisplayLost();
// Another connection is gone too, or its loss cannot be survived: the process is ending, and
// SDL cannot shut its video down; the worker may be held in the I/O error hook, never to return.
bool ProcessEnding();

#endif  // VPGLS_DISPLAY_LOSS_H
