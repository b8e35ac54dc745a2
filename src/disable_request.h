// SPDX-License-Identifier: GPL-2.0-or-later
// The error line and the disable request's way to the player: through its main loop where it
// runs one, else at once; the window's close on its way to the next callback; which run of the
// plug-in a request belongs to.
#ifndef VPGLS_DISABLE_REQUEST_H
#define VPGLS_DISABLE_REQUEST_H

// The window's caption, which every error line begins with.
constexpr char kCaption[] = "Vendrake Pairglass - vpgls";

// One error line on stderr: caption, version, message (which carries its own newline).
void print_err(const char *c_err);
// Every failure: one error line, then the disable request. The caller returns at once after.
void ReportFailure(const char *c_err);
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

// Start-up marks the plug-in started, and is counted, unless it is started already (then false
// and nothing changes); shut-down marks it shut down once it has released everything.
bool BeginRun();
void EndRun();

#endif  // VPGLS_DISABLE_REQUEST_H
