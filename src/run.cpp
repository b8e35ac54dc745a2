// SPDX-License-Identifier: GPL-2.0-or-later
// The run's state: written by start-up and shut-down, on whichever thread runs them (the worker,
// when the player answers the worker's disable request there); read by the disable request on
// any thread and by its deferred answer on the player's main thread.
#include "run.h"

#include <atomic>

#include "disable_request.h"
#include "body_load.h"
#include "host_links.h"

namespace {

// Set by start-up and cleared by shut-down: a start-up while started leaves the running
// instance alone. Start-ups are counted, so that a deferred disable request can tell whether
// the start-up that made it is still the current one.
std::atomic<bool> b_started{false};
std::atomic<unsigned> i_startups{0};
// Stored by each start-up before it can make a request; the same record every time.
std::atomic<VisPlugin *> vpp_descriptor{nullptr};

}  // namespace

bool BeginRun(VisPlugin *descriptor)
{
    if (b_started.exchange(true))
        return false;
    vpp_descriptor.store(descriptor);
    i_startups.fetch_add(1);
    return true;
}

void ResetRun()
{
    ForgetCloseRequest();
    RefreshHostLinks();
    if (const BodyOps *body = OpenedBody())
        body->forget_run();  // the display loss of the window before
}

void EndRun()
{
    WithdrawRequest();
    b_started.store(false);
}

unsigned CurrentRun()
{
    return i_startups.load();
}

bool RunStarted()
{
    return b_started.load();
}

VisPlugin *Descriptor()
{
    return vpp_descriptor.load();
}
