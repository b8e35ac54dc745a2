// SPDX-License-Identifier: GPL-2.0-or-later
// The supervising process: runs the stress test in a child process, bounds every call the child
// makes into the plug-in, and prints the one verdict line however the child ends.
#ifndef VPGLS_STRESS_SUPERVISOR_H
#define VPGLS_STRESS_SUPERVISOR_H

struct Bounds {
    int call_ms = 10000;   // one call into the plug-in
    int stall_ms = 60000;  // the run making no progress at all, outside any call
};

// Runs run() in a child process and waits for it. Returns the exit status for this process:
// 0 only when the child gave a PASS verdict and ended with status 0.
int Supervise(const Bounds &bounds, int (*run)(void *), void *arg);

#endif  // VPGLS_STRESS_SUPERVISOR_H
