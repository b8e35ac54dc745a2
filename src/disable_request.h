// SPDX-License-Identifier: GPL-2.0-or-later
// The disable request's way to the player: through its main loop where it runs one, else at
// once; the window's close on its way to the next callback. Each request belongs to the run
// that made it.
#ifndef VPGLS_DISABLE_REQUEST_H
#define VPGLS_DISABLE_REQUEST_H

// The disable request, from any thread.
void RequestDisable();
// The window manager's close or Escape, seen by the worker: the plug-in turns itself off as if
// the user had unticked it.
void RequestClose();
// In a host without a main loop, on a player thread: true when a close was pending and its
// request has been made, and then the caller returns at once, since the player has shut the
// plug-in down meanwhile.
bool AnswerCloseRequest();
// A close seen before this start-up is forgotten.
void ForgetCloseRequest();
// Shut-down and the unloading: a request still on its way is withdrawn.
void WithdrawRequest();

#endif  // VPGLS_DISABLE_REQUEST_H
