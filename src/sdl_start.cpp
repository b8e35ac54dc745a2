// SPDX-License-Identifier: GPL-2.0-or-later
// SDL's start-up inside a player, on the player's thread that runs start-up; its one value is
// written and read there only.
#include "sdl_start.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>

#include <csignal>

#include "find_symbol.h"

namespace {

// Set by the first start-up after loading that reaches the worker's start, once a thread has
// ended the way the worker ends.
bool b_thread_end_primed = false;

// On sdl12-compat (SDL 1.2 over SDL 2) every whole-window update goes through an SDL 2
// renderer, by default OpenGL, and the window's own pixels through a second one. Without a GPU
// that is Mesa's llvmpipe, which wakes a thread per core for each present and costs the process
// several times what classic SDL 1.2 does; the software renderer puts the same pixels into the
// window directly. Given at SDL 2's lowest priority, so that the user's own SDL_RENDER_DRIVER or
// SDL_FRAMEBUFFER_ACCELERATION still decides. Classic SDL 1.2 loads no SDL 2: nothing happens.
void prefer_software_presents()
{
    void *sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (sdl2 == nullptr)
        return;
    using SetHintFn = int (*)(const char *, const char *, int);
    SetHintFn set_hint;
    FindSymbol(sdl2, "SDL_SetHintWithPriority", &set_hint);
    if (set_hint != nullptr) {
        constexpr int kHintDefault = 0;  // SDL_HINT_DEFAULT; SDL_Quit clears hints again
        set_hint("SDL_RENDER_DRIVER", "software", kHintDefault);
        set_hint("SDL_FRAMEBUFFER_ACCELERATION", "0", kHintDefault);
    }
    dlclose(sdl2);
}

}  // namespace

// Starts the video subsystem without SDL's crash handlers and gives back the process's own
// SIGINT and SIGTERM, which SDL would otherwise turn into quit events, and so into a close of
// the window, instead of leaving them to the player.
int StartVideo()
{
    prefer_software_presents();
    struct sigaction saved_int {};
    struct sigaction saved_term {};
    sigaction(SIGINT, nullptr, &saved_int);
    sigaction(SIGTERM, nullptr, &saved_term);
    const int result = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE);
    sigaction(SIGINT, &saved_int, nullptr);
    sigaction(SIGTERM, &saved_term, nullptr);
    return result;
}

// SDL ends each of its threads with pthread_exit, and the first pthread_exit of a process
// loads the unwinder, which takes the loader's lock. The unloading of the plug-in holds that
// lock while it joins a worker that shut itself down, and a worker whose end came first in the
// process would wait for it for ever; so one short thread of ours ends that way first.
void PrimeThreadEnd()
{
    if (b_thread_end_primed)
        return;
    pthread_t thread;
    if (pthread_create(
            &thread, nullptr, [](void *) -> void * { pthread_exit(nullptr); }, nullptr) != 0)
        return;  // then most likely the worker cannot start either, which start-up reports
    pthread_join(thread, nullptr);
    b_thread_end_primed = true;
}
