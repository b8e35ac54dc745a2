// SPDX-License-Identifier: GPL-2.0-or-later
// The window's events: the worker reads them while idle and while playing, and a close from the
// window manager turns the plug-in off at its next callback on the player's thread.
#include <gtest/gtest.h>

#include <thread>

#include "host.h"
#include "host_test_util.h"

namespace {

int QueuedEvents()
{
    SDL_Event events[128];
    return SDL_PeepEvents(events, 128, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

void PushMotions(int n)
{
    for (int i = 0; i < n; ++i) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = static_cast<Uint16>(i % 240);
        event.motion.y = static_cast<Uint16>(i * 7 % 240);
        SDL_PushEvent(&event);
    }
}

SDL_Event QuitEvent()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}

SDL_Event KeyEvent(SDLKey key)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    return event;
}

// The window manager's close or Escape, as SDL hands it over; returns once the worker has read
// it, which by itself asks nothing of the player.
void CloseAndWaitUntilRead(const Host &host, SDL_Event event)
{
    ASSERT_EQ(SDL_PushEvent(&event), 0);
    ASSERT_TRUE(WaitUntil([] { return QueuedEvents() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(host.disables(), 0) << "the request must come on the player's thread";
}

TEST(WindowEvents, ReadWhileIdleAndWhilePlaying)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "idle" : "playing");
        for (int burst = 0; burst < 5; ++burst) {
            PushMotions(100);
            EXPECT_TRUE(WaitUntil([] { return QueuedEvents() == 0; }, 2000))
                << QueuedEvents() << " events left in the queue";
        }
        host.Start();
        host.Pcm(100, 200);
    }
    host.Stop();
    EXPECT_EQ(host.disables(), 0);
}

// A close turns the plug-in off at its next callback on the player's thread: the next hand-off
// while playing, the next playback start while stopped. No line goes to stderr, nothing more is
// drawn, and a later start-up shows the window again without being closed by the old request.
// Escape closes the window as the close button does.
struct CloseCase {
    const char *name;
    SDL_Event (*event)();
    bool playing;
    void (*next_callback)(Host &host);
};

const CloseCase kCloseCases[] = {
    {"WhilePlayingAtTheNextHandOff", QuitEvent, true, [](Host &host) { host.Pcm(3000, 4000); }},
    {"WhileStoppedAtTheNextStart", QuitEvent, false, [](Host &host) { host.Start(); }},
    {"EscapeWhilePlaying", [] { return KeyEvent(SDLK_ESCAPE); }, true,
     [](Host &host) { host.Pcm(3000, 4000); }},
    {"EscapeWhileStopped", [] { return KeyEvent(SDLK_ESCAPE); }, false,
     [](Host &host) { host.Start(); }},
};

class WindowClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(WindowClose, TurnsThePlugInOffOnThePlayersThread)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    if (GetParam().playing)
        host.Start();
    StderrCapture capture;
    CloseAndWaitUntilRead(host, GetParam().event());
    const int presents = Presents().total;
    GetParam().next_callback(host);
    EXPECT_EQ(host.disables(), 1);
    EXPECT_EQ(host.answered(), 1) << "not answered within the callback";
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(capture.Take(), "");
    if (!GetParam().playing) {
        EXPECT_EQ(Presents().total, presents) << "the grid was drawn for a closed window";
    }

    ASSERT_EQ(host.Init(), "");
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedLogoScreen(VPGLS_LOGO_FILE)));
    host.Start();
    EXPECT_TRUE(FrameFollows(host, 5000, 6000));
    host.Pcm(7000, 8000);
    host.Stop();
    EXPECT_EQ(host.disables(), 1);
}

std::string CloseName(const ::testing::TestParamInfo<CloseCase> &c)
{
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WindowClose, ::testing::ValuesIn(kCloseCases), CloseName);

// SDL drops every kind of event the plug-in does not use as it reads them: nothing of a flood
// of pointer motion or key releases is kept.
TEST(WindowEvents, OnlyTheUsedKindsAreQueued)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    for (int type = SDL_NOEVENT + 1; type < SDL_NUMEVENTS; ++type) {
        const bool used = type == SDL_KEYDOWN || type == SDL_QUIT || type == SDL_VIDEOEXPOSE;
        EXPECT_EQ(SDL_EventState(static_cast<Uint8>(type), SDL_QUERY),
                  used ? SDL_ENABLE : SDL_IGNORE)
            << "event type " << type;
    }
}

// Without the player's remote control in the process the keys z x c v b do nothing, and the
// worker reads on.
TEST(WindowEvents, PlayerKeysWithoutTheRemoteControl)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    host.Start();
    for (SDLKey key : {SDLK_z, SDLK_x, SDLK_c, SDLK_v, SDLK_b}) {
        SDL_Event event = KeyEvent(key);
        ASSERT_EQ(SDL_PushEvent(&event), 0);
    }
    ASSERT_TRUE(WaitUntil([] { return QueuedEvents() == 0; }));
    EXPECT_TRUE(FrameFollows(host, 1234, 4321));
    host.Stop();
    EXPECT_EQ(host.disables(), 0);
}

// An exposed window shows again what it showed, with one present and nothing drawn anew:
// the logo while stopped, the frozen frame while paused.
struct ExposeCase {
    const char *name;
    void (*set_up)(Host &host);
};

const ExposeCase kExposeCases[] = {
    {"Stopped", [](Host &) {}},
    {"StoppedAfterPlaying",
     [](Host &host) {
         host.Start();
         ASSERT_TRUE(FrameFollows(host, 2000, -3000));
         host.Stop();
     }},
    {"Paused",
     [](Host &host) {
         host.Start();
         ASSERT_TRUE(FrameFollows(host, 2000, -3000));
         ASSERT_TRUE(FrameFollows(host, -9000, 12000));
     }},
};

class WindowExpose : public ::testing::TestWithParam<ExposeCase> {};

TEST_P(WindowExpose, ShowsThePictureAgain)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    GetParam().set_up(host);
    const Picture before = LastPresent();
    const int presents = Presents().total;
    SDL_Event event{};
    event.type = SDL_VIDEOEXPOSE;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
    ASSERT_TRUE(WaitForPresents(presents + 1, 5000)) << "nothing shown after the expose";
    EXPECT_TRUE(SamePixels(LastPresent(), before));
    EXPECT_TRUE(SamePixels(ReadSurface(Window()), before)) << "the window's surface changed";
    host.Stop();
}

std::string ExposeName(const ::testing::TestParamInfo<ExposeCase> &c)
{
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Window, WindowExpose, ::testing::ValuesIn(kExposeCases), ExposeName);

}  // namespace
