// SPDX-License-Identifier: GPL-2.0-or-later
// The window's events and keys. Its kinds are chosen by start-up on a player thread; the events
// are read and acted on by the worker alone. No state of its own: SDL's event queue holds it.
#include "window_events.h"

#include <X11/Xlib.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "disable_request.h"

namespace {

// The window's events that the plug-in uses.
constexpr Uint8 kWantedEvents[] = {SDL_KEYDOWN, SDL_QUIT, SDL_VIDEOEXPOSE};

// Presents for exposures in one reading of the window's events, at most.
constexpr int kExposeRounds = 3;

// The keys of the player's own windows: z x c v b are previous, play, pause, stop, next.
constexpr SDLKey kRemoteKeys[] = {SDLK_z, SDLK_x, SDLK_c, SDLK_v, SDLK_b};
static_assert(sizeof kRemoteKeys / sizeof kRemoteKeys[0] == static_cast<int>(Remote::kCount),
              "one key per remote call");

}  // namespace

void IgnoreUnwantedEvents()
{
    for (int type = SDL_NOEVENT + 1; type < SDL_NUMEVENTS; ++type) {
        bool wanted = false;
        for (Uint8 w : kWantedEvents)
            wanted = wanted || w == type;
        if (!wanted)
            SDL_EventState(static_cast<Uint8>(type), SDL_IGNORE);
    }
}

bool WindowEventsMayWait(EventWatch *watch)
{
    const bool polled_quiet = std::exchange(watch->polled_quiet, false);
    const bool after_frame = std::exchange(watch->after_frame, false);
    watch->unasked = false;
    if (!watch->found) {
        watch->found = true;
        const WindowX11 x = FindWindowX11();
        watch->display = x.display;
        watch->fd = x.fd;
    }
    if (!watch->read_once || watch->timed_out || watch->display == nullptr || watch->fd < 0)
        return true;
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) > 0)
        return true;
    if (QLength(watch->display) > 0)  // read without the display lock: nobody else reads it now
        return true;
    // What reaches the connection after a wait's poll, or after the present, wakes the next wait
    // at once, or is read into Xlib's queue by the next present's XSync and seen above: asking
    // the connection too would cost a syscall per pass.
    if (polled_quiet)
        return false;
    if (after_frame) {
        watch->unasked = true;
        return false;
    }
    // One syscall, where a reading through Xlib takes several: data, the end of the connection or
    // an error all go to SDL's reading, which meets them as it always did.
    char byte;
    const ssize_t n = recv(watch->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

WindowEvents ReadWindowEvents(SDL_Surface *screen, EventWatch *watch)
{
    watch->read_once = true;
    watch->timed_out = false;
    WindowEvents events;
    bool exposed;
    int rounds = 0;
    do {
        exposed = false;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT) {
                events.close = true;
            } else if (event.type == SDL_VIDEOEXPOSE) {
                exposed = true;
            } else if (event.type == SDL_KEYDOWN) {
                const SDLKey key = event.key.keysym.sym;
                if (key == SDLK_ESCAPE)
                    events.close = true;
                for (int r = 0; r < static_cast<int>(Remote::kCount); ++r) {
                    if (key == kRemoteKeys[r] && events.n_remote < kMaxRemoteCalls)
                        events.remote_calls[events.n_remote++] = r;
                }
            }
        }
        // The surface still holds what was shown last: the logo, a frozen frame, the latest
        // frame. The present waits for the X server, and what comes meanwhile is read into the
        // display library's queue, where no wake-up sees it: so the queue is read once more
        // (a few times at most, so that a flood of exposures cannot hold the frame lock).
        if (exposed)
            SDL_UpdateRect(screen, 0, 0, 0, 0);
    } while (exposed && ++rounds < kExposeRounds);
    return events;
}

void ActOnWindowEvents(const WindowEvents &events, int session)
{
    for (int i = 0; i < events.n_remote; ++i) {
        if (void (*call)(int) = Links().remote[events.remote_calls[i]])
            call(session);
    }
    if (events.close)
        RequestClose();
}
