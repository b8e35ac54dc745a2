// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in as the player loads it: the descriptor and its slots, About, and the body that the
// first start-up loads, so that a plug-in never enabled costs the player nothing but this file.
// It needs the C library alone. The slots come from the player's threads; the unloading last.
#include "about.h"
#include "body_interface.h"
#include "body_load.h"
#include "disable_request.h"
#include "error_report.h"
#include "host_links.h"
#include "run.h"
#include "vis_plugin.h"

#define VPGLS_EXPORT __attribute__((visibility("default")))

namespace {

// The error line's message: the reason comes from the dynamic linker and names the file.
constexpr std::size_t kWhySize = 4608;

void vpgls_init();
void vpgls_cleanup();
void vpgls_about()
{
    ShowAbout();
}
void vpgls_playback_start();
void vpgls_playback_stop();
void vpgls_render_pcm(gint16 pcm_data[kPcmChannels][kPcmSamples]);
void vpgls_render_freq(gint16[kPcmChannels][kFreqSamples]) {}

char description[] = "Vendrake Pairglass";

}  // namespace

extern "C" {

VPGLS_EXPORT VisPlugin vpgls_vtable = {
    nullptr,      // handle
    nullptr,      // filename
    0,            // xmms_session
    description,  // description
    2,            // num_pcm_chs_wanted
    0,            // num_freq_chs_wanted
    vpgls_init,
    vpgls_cleanup,
    vpgls_about,
    nullptr,  // configure: there is nothing to configure
    nullptr,  // disable_plugin: the player's to fill
    vpgls_playback_start,
    vpgls_playback_stop,
    vpgls_render_pcm,
    vpgls_render_freq,
};

VPGLS_EXPORT VisPlugin *get_vplugin_info(void)
{
    return &vpgls_vtable;
}

}  // extern "C"

namespace {

const FrontServices kServices = {
    print_err, ReportFailure, RequestClose, AnswerCloseRequest, WithdrawRequest, ResetRun,
    EndRun,    Descriptor,    Links,
};

// At unloading or the process's exit: the body goes first, with its worker; then a request of a
// start-up that found no body, so that no deferred request calls into unmapped code, nor an
// About box still open writes into it.
__attribute__((destructor)) void vpgls_front_unload()
{
    CloseBody();
    WithdrawRequest();
    ForgetAbout();
}

void vpgls_init()
{
    if (!BeginRun(&vpgls_vtable))
        return;  // already started: one shut-down releases what the first start-up acquired
    char why[kWhySize];
    if (const BodyOps *body = OpenBody(&kServices, why, sizeof why)) {
        body->init();
        return;
    }
    // Without its body the plug-in fails to start as at any other step of start-up.
    ResetRun();
    ReportFailure(why);
}

void vpgls_cleanup()
{
    if (const BodyOps *body = OpenedBody()) {
        body->cleanup();
        return;
    }
    // The shut-down of a start-up that found no body: its request is withdrawn as the run ends.
    EndRun();
}

void vpgls_playback_start()
{
    if (const BodyOps *body = OpenedBody())
        body->playback_start();
}

void vpgls_playback_stop()
{
    if (const BodyOps *body = OpenedBody())
        body->playback_stop();
}

void vpgls_render_pcm(gint16 pcm_data[kPcmChannels][kPcmSamples])
{
    if (const BodyOps *body = OpenedBody())
        body->render_pcm(pcm_data);
}

}  // namespace
