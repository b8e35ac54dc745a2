// SPDX-License-Identifier: GPL-2.0-or-later
// Between the front, the small object that the player loads with every plug-in, and the body,
// which it loads at the first start-up: the body's entry, what the front lends it and what the
// body does for the front's slots.
#ifndef VPGLS_BODY_INTERFACE_H
#define VPGLS_BODY_INTERFACE_H

#include "host_links.h"
#include "vis_plugin.h"

// The body's file lies beside the front's (VPGLS_BODY_FILE, from the build). Its last suffix is
// not ".so", for the player loads every "*.so" of its plug-in folders as a plug-in.
constexpr char kBodyFile[] = VPGLS_BODY_FILE;
constexpr char kBodyEntry[] = "vpgls_body_attach";

// What the front owns and the body uses as its own: the error line and the disable request's
// route (error_report.h, disable_request.h), the run with the player's record, which the player
// writes into and names in every disable request (run.h), and the host's look-ups
// (host_links.h).
struct FrontServices {
    void (*print_err)(const char *c_err);
    void (*report_failure)(const char *c_err);
    void (*request_close)();
    bool (*answer_close_request)();
    void (*withdraw_request)();
    void (*reset_run)();
    void (*end_run)();
    VisPlugin *(*descriptor)();
    const HostLinks &(*links)();
};

// What the front's slots of the same names call once the body is there, and what the front's
// own unloading calls first. The dynamic linker may unmap the front before it runs the body's
// destructors, so the body has none that calls the front or waits for a thread.
struct BodyOps {
    void (*init)();
    void (*cleanup)();
    void (*playback_start)();
    void (*playback_stop)();
    void (*render_pcm)(gint16 pcm_data[kPcmChannels][kPcmSamples]);
    void (*forget_run)();  // what the body kept of the run before, forgotten by each start-up
    void (*unload)();
};

// The body's one exported name: takes what the front lends, for as long as the body is loaded,
// and gives the body's operations.
extern "C" {
typedef const BodyOps *(*BodyEntryFn)(const FrontServices *front);
}

#endif  // VPGLS_BODY_INTERFACE_H
