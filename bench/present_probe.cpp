// SPDX-License-Identifier: GPL-2.0-or-later
// A plain SDL 1.2 program making the plug-in's presents and nothing else: a 240 x 240 window at
// the display's depth, and on every pass the frame's library calls (lock, black fill, unlock,
// one whole-window update), the drain of the window's events and a 10 ms pause. It prints the
// CPU time the process took (every thread, the library's own included) per present, which
// tells what the library costs for the presents alone, apart from any drawing.
// usage: vpgls_present_probe [SECONDS]
#include <SDL.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWindowSize = 240;
constexpr Uint32 kPauseMs = 10;

double Seconds(const timeval &tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(stderr, "vpgls_present_probe: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    SDL_Surface *screen = SDL_SetVideoMode(kWindowSize, kWindowSize,
                                           info != nullptr ? info->vfmt->BitsPerPixel : 0, 0);
    if (screen == nullptr) {
        std::fprintf(stderr, "vpgls_present_probe: SDL_SetVideoMode: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    const SDL_version *v = SDL_Linked_Version();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const Uint32 start = SDL_GetTicks();
    long presents = 0;
    while (SDL_GetTicks() - start < static_cast<Uint32>(seconds * 1000)) {
        SDL_LockSurface(screen);
        SDL_Rect rect{0, 0, kWindowSize, kWindowSize};
        SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, 0, 0, 0));
        SDL_UnlockSurface(screen);
        SDL_UpdateRect(screen, 0, 0, 0, 0);
        ++presents;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
        }
        SDL_Delay(kPauseMs);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
    const double sys = Seconds(after.ru_stime) - Seconds(before.ru_stime);
    std::printf("SDL %d.%d.%d, %d bits: %ld presents in %.1f s; CPU %.3f s (user %.3f, system "
                "%.3f): %.1f us per present\n",
                v->major, v->minor, v->patch, screen->format->BitsPerPixel, presents, seconds,
                user + sys, user, sys,
                presents > 0 ? (user + sys) * 1e6 / static_cast<double>(presents) : 0.0);
    SDL_Quit();
    return 0;
}
