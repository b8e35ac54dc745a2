// SPDX-License-Identifier: GPL-2.0-or-later
// A plug-in that is the real one but for one fault, chosen when it is built (BROKEN_KIND in
// BROKEN_CALL): it loads the real plug-in, forwards every slot to it, and misbehaves in one.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vis_plugin.h"

namespace {

// Wraps the real plug-in in a second record whose slots mostly forward first and then call
// Misbehave() with their own name. Misbehave() acts only when that name equals kCall, and kKind
// selects what it does. The record is filled by get_vplugin_info(), which must run before any
// slot, because the wrappers use the real record without checking it. Disable requests travel the
// other way, from the real plug-in through ForwardDisable() to the host.
constexpr char kKind[] = BROKEN_KIND;
constexpr char kCall[] = BROKEN_CALL;
constexpr char kGarbage[] = "\x01\xfe\x1b garbage\n\x7f";

void *real_handle = nullptr;
VisPlugin *real = nullptr;
VisPlugin other{};  // a record that is not this plug-in's

bool Kind(const char *kind)
{
    return std::strcmp(kKind, kind) == 0;
}

}  // namespace

extern "C" {
// Zeroed until get_vplugin_info() fills it; disable_plugin and xmms_session are not set here but
// read later, so the host has to supply them.
__attribute__((visibility("default"))) VisPlugin vpgls_vtable{};
}

namespace {

// The kinds "no-window" and "empty" match no branch here: they work through NoWindow() and through
// null slots.
void Misbehave(const char *call)
{
    if (std::strcmp(kCall, call) != 0)
        return;
    if (Kind("crash")) {
        // A real store to address 0 (the compiler drops a null store it can see).
#if defined(__x86_64__)
        asm volatile("movl $1, 0" ::: "memory");
#else
        raise(SIGSEGV);
#endif
    } else if (Kind("abort")) {
        std::abort();
    } else if (Kind("exit")) {
        // Runs exit handlers and static destructors, which the _exit branch skips.
        std::exit(0);
    } else if (Kind("_exit")) {
        _exit(3);
    } else if (Kind("hang")) {
        // pause() returns after a handled signal, so the loop is what keeps the call from ever
        // returning.
        for (;;)
            pause();
    } else if (Kind("close-stdout")) {
        close(1);
    } else if (Kind("garbage-stderr")) {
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

// Ignores kCall: this kind cuts off start-up, shut-down, playback control and PCM together, while
// about and render_freq still reach the real plug-in.
bool NoWindow()
{
    return Kind("no-window");
}

// The real plug-in's own disable request, passed on as this plug-in's.
void ForwardDisable(VisPlugin *)
{
    vpgls_vtable.disable_plugin(&vpgls_vtable);
}

void Init()
{
    if (!NoWindow()) {
        // Copied here rather than at load, since the host sets these fields after receiving the
        // record. Both must be in place before real->init(), which may already ask to be disabled.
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

// Runs at unload or normal process exit; the handle is null if the real plug-in was never opened.
__attribute__((destructor)) void CloseReal()
{
    if (real_handle != nullptr)
        dlclose(real_handle);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) VisPlugin *get_vplugin_info(void)
{
    // Loading happens once; after a failed dlopen real stays null, so the next call tries again.
    if (real == nullptr) {
        real_handle = dlopen(REAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (real_handle == nullptr) {
            std::fprintf(stderr, "broken plug-in: %s\n", dlerror());
            return nullptr;
        }
        real = reinterpret_cast<get_vplugin_info_fn>(dlsym(real_handle, "get_vplugin_info"))();
        vpgls_vtable.description = real->description;
        vpgls_vtable.num_pcm_chs_wanted = real->num_pcm_chs_wanted;
        vpgls_vtable.num_freq_chs_wanted = real->num_freq_chs_wanted;
        vpgls_vtable.init = Init;
        vpgls_vtable.cleanup = Cleanup;
        // A null slot tells the host that the call is not offered; only about and render_freq can
        // be emptied.
        vpgls_vtable.about = Kind("empty") && std::strcmp(kCall, "about") == 0 ? nullptr : About;
        vpgls_vtable.playback_start = PlaybackStart;
        vpgls_vtable.playback_stop = PlaybackStop;
        vpgls_vtable.render_pcm = RenderPcm;
        vpgls_vtable.render_freq =
            Kind("empty") && std::strcmp(kCall, "render_freq") == 0 ? nullptr : RenderFreq;
    }
    // Outside the block above, so the fault strikes on repeated calls too, with the record already
    // filled.
    Misbehave("get_vplugin_info");
    return &vpgls_vtable;
}
