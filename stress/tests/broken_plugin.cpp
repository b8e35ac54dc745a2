// SPDX-License-Identifier: GPL-2.0-or-later
// A plug-in that is the real one but for one fault, chosen by VPGLS_TEST_FAULT=CALL:KIND
// (misbehave.h): it loads the real plug-in, forwards every slot to it, and misbehaves in one.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "misbehave.h"
#include "vis_plugin.h"

namespace {

// Stands between a player and the real plug-in, handing out a record of its own whose slots call
// the real one and then misbehave if the environment names that call. The first get_vplugin_info
// loads the real plug-in and fills the record, so the slots can rely on the real record being
// there. Requests to disable travel the other way, from the real plug-in through this record to
// the player. The real library stays loaded until this one is unloaded or the process exits.
constexpr char kGarbage[] = "\x01\xfe\x1b garbage\n\x7f";

void *real_handle = nullptr;
VisPlugin *real = nullptr;
VisPlugin other{};  // a record that is not this plug-in's

// The fault in any call, as named in the environment; "" when none.
const char *AnyKind()
{
    // For "init:crash" this returns "crash"; an unset variable or one without a colon gives "".
    const char *fault = std::getenv("VPGLS_TEST_FAULT");
    const char *colon = fault != nullptr ? std::strchr(fault, ':') : nullptr;
    return colon != nullptr ? colon + 1 : "";
}

// Looks at the kind alone, whichever call it was named for; callers that care about the call must
// test that too.
bool Kind(const char *kind)
{
    return std::strcmp(AnyKind(), kind) == 0;
}

// The fault is of this kind and in this call.
bool FaultIn(const char *call, const char *kind)
{
    const char *in = misbehave::FaultFor(call);
    return in != nullptr && std::strcmp(in, kind) == 0;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) VisPlugin vpgls_vtable{};
}

namespace {

void Misbehave(const char *call)
{
    // This guard ties the fault to its call, because Kind does not. Kinds not listed below, such
    // as "empty" and "no-window", do nothing here.
    if (misbehave::FaultFor(call) == nullptr)
        return;
    if (Kind("crash")) {
        misbehave::Crash();
    } else if (Kind("abort")) {
        std::abort();
    } else if (Kind("exit")) {
        std::exit(0);
    } else if (Kind("_exit")) {
        _exit(3);
    } else if (Kind("hang")) {
        misbehave::Hang();
    } else if (Kind("close-stdout")) {
        close(1);
    } else if (Kind("garbage-stderr")) {
        // Leaves out the terminating NUL, and goes straight to descriptor 2, past stdio.
        const ssize_t ignored = write(2, kGarbage, sizeof kGarbage - 1);
        (void)ignored;
    } else if (Kind("disable-null")) {
        vpgls_vtable.disable_plugin(nullptr);
    } else if (Kind("disable-foreign")) {
        vpgls_vtable.disable_plugin(&other);
    } else if (Kind("disable-twice")) {
        vpgls_vtable.disable_plugin(&vpgls_vtable);
        vpgls_vtable.disable_plugin(&vpgls_vtable);
    }
}

// Holds for every call at once: a real plug-in whose init was skipped must not be sent the
// cleanup, playback or PCM calls that build on it.
bool NoWindow()
{
    return Kind("no-window");
}

// The real plug-in's own disable request, passed on as this plug-in's.
void ForwardDisable(VisPlugin *)
{
    // The real plug-in passes its own record, which the player never received, so the argument is
    // dropped and this record's address sent instead.
    vpgls_vtable.disable_plugin(&vpgls_vtable);
}

void Init()
{
    if (!NoWindow()) {
        // The session and the disable callback must be in the real record before its init runs,
        // since the player sets them only in this one.
        real->xmms_session = vpgls_vtable.xmms_session;
        real->disable_plugin = ForwardDisable;
        real->init();
    }
    Misbehave("init");
}

void Cleanup()
{
    if (!NoWindow())
        real->cleanup();
    Misbehave("cleanup");
}

void About()
{
    real->about();
    Misbehave("about");
}

void PlaybackStart()
{
    if (!NoWindow())
        real->playback_start();
    Misbehave("playback_start");
}

void PlaybackStop()
{
    if (!NoWindow())
        real->playback_stop();
    Misbehave("playback_stop");
}

void RenderPcm(gint16 pcm[kPcmChannels][kPcmSamples])
{
    if (!NoWindow())
        real->render_pcm(pcm);
    Misbehave("render_pcm");
}

void RenderFreq(gint16 freq[kPcmChannels][kFreqSamples])
{
    real->render_freq(freq);
    Misbehave("render_freq");
}

// The handle is null if loading failed or was never asked for.
__attribute__((destructor)) void CloseReal()
{
    if (real_handle != nullptr)
        dlclose(real_handle);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) VisPlugin *get_vplugin_info(void)
{
    // Loading and filling happen once; later calls return the same record, though the fault below
    // can strike each time.
    if (real == nullptr) {
        // RTLD_LOCAL keeps the real plug-in's symbols, among them a second get_vplugin_info, out
        // of global lookup; dlsym finds it through the handle.
        real_handle = dlopen(REAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (real_handle == nullptr) {
            std::fprintf(stderr, "broken plug-in: %s\n", dlerror());
            // The real record stays null, so another call tries to load again.
            return nullptr;
        }
        real = reinterpret_cast<get_vplugin_info_fn>(dlsym(real_handle, "get_vplugin_info"))();
        vpgls_vtable.description = real->description;
        vpgls_vtable.num_pcm_chs_wanted = real->num_pcm_chs_wanted;
        vpgls_vtable.num_freq_chs_wanted = real->num_freq_chs_wanted;
        vpgls_vtable.init = Init;
        vpgls_vtable.cleanup = Cleanup;
        // With "about:empty" the slot itself is null, as in a plug-in that offers no such call.
        vpgls_vtable.about = FaultIn("about", "empty") ? nullptr : About;
        vpgls_vtable.playback_start = PlaybackStart;
        vpgls_vtable.playback_stop = PlaybackStop;
        vpgls_vtable.render_pcm = RenderPcm;
        vpgls_vtable.render_freq = FaultIn("render_freq", "empty") ? nullptr : RenderFreq;
    }
    Misbehave("get_vplugin_info");
    return &vpgls_vtable;
}
