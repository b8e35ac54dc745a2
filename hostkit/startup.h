// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up as the hosts see it: the fault of each step with the line the plug-in then writes,
// the block every host hands off, and the X server's refusal of a connection, which a start-up
// on x11 may meet on a loaded machine and which the hosts retry.
#ifndef VPGLS_HOSTKIT_STARTUP_H
#define VPGLS_HOSTKIT_STARTUP_H

#include <string>

#include "interpose.h"
#include "vis_plugin.h"
#include "x_refusal.h"

struct StartupFault {
    Fault fault;
    const char *name;
    const char *message;
    bool logo_shown;  // the step comes after the logo is on the screen
};

constexpr int kStartupFaultCount = 8;
extern const StartupFault kStartupFaults[kStartupFaultCount];
// The worker's message when an entry cannot be allocated.
extern const char kEntryMessage[];

const StartupFault &FaultInfo(Fault fault);
// The whole line the plug-in writes for a message.
std::string ErrorLine(const char *message);

// A block with these first samples, then a ramp.
void FillBlock(gint16 block[kPcmChannels][kPcmSamples], gint16 left, gint16 right);

// What a start-up wrote (text) was only the X server refusing the connection: on x11, the
// SDL start-up line, and not the fault armed for that step.
bool RefusedByX(const std::string &text, bool sdl_init_fault_fired);

#endif  // VPGLS_HOSTKIT_STARTUP_H
