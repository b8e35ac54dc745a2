// SPDX-License-Identifier: GPL-2.0-or-later
// Signals: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP and SIGCONT go to one watcher thread;
// crashes and aborts put the terminal back before the default action.
#ifndef VPGLS_PLAYER_SIGNALS_H
#define VPGLS_PLAYER_SIGNALS_H

#include <string>

#include "plugin_call.h"

// Call first in main, before any thread exists: every later thread (the plug-in's, libao's,
// the snapshot writer) inherits the blocked mask, so only the watcher takes those signals.
// False, with one line in *error and the signals as they were, when the watcher's pipe or
// thread cannot be made (no file descriptors, no threads): nothing would take SIGINT or SIGTERM.
bool StartSignalWatcher(std::string *error);

// The SIGINT or SIGTERM that asked the player to quit, or 0.
int QuitSignal();
// Readable when the main thread should look at QuitSignal and ResumeCount again.
int SignalWakeFd();
void DrainSignalWake();
// How many times the process was continued after a stop (SIGCONT).
long ResumeCount();
// Waits up to timeout_ms for ResumeCount to pass `seen`: after a stop the main thread may run
// before the watcher has taken the SIGCONT. Returns whether it did.
bool WaitForResume(long seen, int timeout_ms);

// Until the plug-in starts, a quit signal ends the process at once; from then on it asks for
// an orderly end, which has kQuitGraceMs before the process ends without it, and a second
// quit signal ends it at once.
void SetOrderlyQuit(bool on);
// The plug-in call the main thread is in (for the line said when it does not return).
void EnterPluginCall(PluginCall call);
void LeavePluginCall();

class PluginCallScope {
public:
    explicit PluginCallScope(PluginCall call) { EnterPluginCall(call); }
    ~PluginCallScope() { LeavePluginCall(); }
    PluginCallScope(const PluginCallScope &) = delete;
    PluginCallScope &operator=(const PluginCallScope &) = delete;
};

#endif  // VPGLS_PLAYER_SIGNALS_H
