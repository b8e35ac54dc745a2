// SPDX-License-Identifier: GPL-2.0-or-later
// The run of the plug-in, from a start-up to its shut-down: whether one is under way, which one
// it is, what each start-up resets in the other units, and the descriptor the player was given.
// Kept by the front, so that a start-up that finds no body is a run like any other; the body
// reaches it through its link to the front.
#ifndef VPGLS_RUN_H
#define VPGLS_RUN_H

#include "vis_plugin.h"

// Start-up: a start-up while started changes nothing and gives false (one shut-down releases
// what the first start-up acquired); else the run is marked started and counted, and the
// descriptor is kept for the disable request.
bool BeginRun(VisPlugin *descriptor);
// Start-up, once a worker left by the previous run has been joined, so that no thread of that
// run is left: the close it saw, its display loss (the body's, when it is loaded) and what it
// looked up in the host are forgotten, and the host is looked up again.
void ResetRun();
// Shut-down, once the worker has been joined and everything released: the run's disable request
// still on its way is withdrawn, and the run ends.
void EndRun();

// The latest start-up's count, and whether its run is still under way; from any thread.
unsigned CurrentRun();
bool RunStarted();
// The descriptor, for the disable request; null before the first start-up.
VisPlugin *Descriptor();

#endif  // VPGLS_RUN_H
