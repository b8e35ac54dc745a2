// SPDX-License-Identifier: GPL-2.0-or-later
// The window's events, real ones from the X server: the worker reads them while idle and while
// playing, an idle worker wakes for them, a close from the window manager or Escape turns the
// plug-in off at its next callback on the player's thread, an exposure shows the picture again, a
// quit in SDL's own queue is read while playing, and no other kind is queued.
#include <gtest/gtest.h>

#include <functional>

#include <X11/keysym.h>

#include "host.h"
#include "host_test_util.h"
#include "x_events.h"

namespace {

int QueuedEvents()
{
    SDL_Event events[128];
    return SDL_PeepEvents(events, 128, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

// Sends events (keys of them key presses), then a key press of its own after them, and returns
// once the worker has read that and ended the pass that read it: by then it has read, and
// acted on, everything sent before.
::testing::AssertionResult SendAndWaitUntilRead(const std::function<void()> &send, int keys = 0)
{
    const int before = EventsRead(SDL_KEYDOWN);
    send();
    SendKey(XK_a);
    if (!WaitUntil([&] { return EventsRead(SDL_KEYDOWN) >= before + keys + 1; }))
        return ::testing::AssertionFailure() << "the worker did not read the window's events";
    if (!WaitForWorkerPass())
        return ::testing::AssertionFailure() << "the worker did not end the pass that read them";
    return ::testing::AssertionSuccess();
}

// The window manager's close or Escape; returns once the worker has read it, which by itself
// asks nothing of a player without a main loop.
void CloseAndWaitUntilRead(const Host &host, void (*close)())
{
    ASSERT_TRUE(SendAndWaitUntilRead(close, close == SendEscape ? 1 : 0));
    EXPECT_EQ(host.disables(), 0) << "the request must come on the player's thread";
}

// Floods of pointer motion, idle and playing: none of it reaches SDL's queue, and the worker
// reads on through it.
TEST(WindowEvents, ReadWhileIdleAndWhilePlaying)
{
    SKIP_WITHOUT_X_EVENTS();
    Host host;
    ASSERT_EQ(host.Init(), "");
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "idle" : "playing");
        for (int burst = 0; burst < 5; ++burst) {
            EXPECT_TRUE(SendAndWaitUntilRead([] { MovePointer(2000); }));
            EXPECT_EQ(QueuedEvents(), 0);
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
    void (*close)();
    bool playing;
    void (*next_callback)(Host &host);
};

const CloseCase kCloseCases[] = {
    {"WhilePlayingAtTheNextHandOff", SendClose, true, [](Host &host) { host.Pcm(3000, 4000); }},
    {"WhileStoppedAtTheNextStart", SendClose, false, [](Host &host) { host.Start(); }},
    {"EscapeWhilePlaying", SendEscape, true, [](Host &host) { host.Pcm(3000, 4000); }},
    {"EscapeWhileStopped", SendEscape, false, [](Host &host) { host.Start(); }},
};

class WindowClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(WindowClose, TurnsThePlugInOffOnThePlayersThread)
{
    SKIP_WITHOUT_X_EVENTS();
    Host host;
    ASSERT_EQ(host.Init(), "");
    if (GetParam().playing)
        host.Start();
    StderrCapture capture;
    CloseAndWaitUntilRead(host, GetParam().close);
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
    SKIP_WITHOUT_X_EVENTS();
    Host host;
    ASSERT_EQ(host.Init(), "");
    host.Start();
    ASSERT_TRUE(SendAndWaitUntilRead(
        [] {
            for (unsigned long key : {XK_z, XK_x, XK_c, XK_v, XK_b})
                SendKey(key);
        },
        5));
    EXPECT_TRUE(FrameFollows(host, 1234, 4321));
    host.Stop();
    EXPECT_EQ(host.disables(), 0);
}

// A quit that only SDL's own queue holds, as SDL's SIGINT and SIGTERM handler queues one, with
// nothing on the X connection: read at the worker's next pass while frames come (the worker
// then never waits out its safety time-out), and answered as a close at the next hand-off.
TEST(WindowEvents, QuitInSdlsOwnQueueWhilePlaying)
{
    SKIP_WITHOUT_X_EVENTS();
    Host host;
    ASSERT_EQ(host.Init(), "");
    host.Start();
    ASSERT_TRUE(FrameFollows(host, 1000, 2000));
    const int quits = EventsRead(SDL_QUIT);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    for (int block = 0; block < 200 && host.disables() == 0; ++block) {
        if (!FrameFollows(host, static_cast<gint16>(block * 100), 3000))
            break;  // closed: this hand-off made the request
    }
    EXPECT_EQ(EventsRead(SDL_QUIT), quits + 1);
    EXPECT_EQ(host.disables(), 1);
}

// The worker with nothing to draw: stopped (from start-up, or after playing), or playing with
// no blocks coming (the player paused).
struct IdleState {
    const char *name;
    void (*set_up)(Host &host);
};

const IdleState kIdleStates[] = {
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

std::string IdleName(const ::testing::TestParamInfo<IdleState> &c)
{
    return c.param.name;
}

// Idle, the worker sleeps until the window has an event: with its safety time-out taken away,
// a key typed into the sleeping worker's window is still read.
class IdleWindowEvents : public ::testing::TestWithParam<IdleState> {};

struct NoSafetyTimeOut {
    NoSafetyTimeOut() { SetLongWaitsEndless(true); }
    ~NoSafetyTimeOut() { SetLongWaitsEndless(false); }
};

TEST_P(IdleWindowEvents, WakeTheSleepingWorker)
{
    SKIP_WITHOUT_X_EVENTS();
    Host host;
    const NoSafetyTimeOut no_time_out;
    ASSERT_EQ(host.Init(), "");
    GetParam().set_up(host);
    EXPECT_TRUE(WaitUntilWorkerAsleep()) << "the worker does not sleep";
    EXPECT_TRUE(SendAndWaitUntilRead([] {})) << "the window's event did not wake the worker";
    host.Stop();
}

INSTANTIATE_TEST_SUITE_P(Window, IdleWindowEvents, ::testing::ValuesIn(kIdleStates), IdleName);

// An exposed window shows again what it showed, with nothing drawn anew: the logo while
// stopped, the frozen frame while paused. sdl12-compat hands the exposure over, and the worker
// presents the window's picture again; classic SDL 1.2 repaints the window itself and hands
// nothing over, so nothing is presented.
class WindowExpose : public ::testing::TestWithParam<IdleState> {};

TEST_P(WindowExpose, ShowsThePictureAgain)
{
    SKIP_WITHOUT_X_EVENTS();
    Host host;
    ASSERT_EQ(host.Init(), "");
    GetParam().set_up(host);
    const Picture before = LastPresent();
    const int presents = Presents().total;
    const int exposures = EventsRead(SDL_VIDEOEXPOSE);
    ASSERT_TRUE(SendAndWaitUntilRead(SendExpose));
    // The worker presents once it has read all there was, the key after the exposure too.
    if (EventsRead(SDL_VIDEOEXPOSE) > exposures) {
        EXPECT_TRUE(WaitForPresents(presents + 1, 5000)) << "not shown again";
        EXPECT_TRUE(SendAndWaitUntilRead([] {}));
        EXPECT_EQ(Presents().total, presents + 1);
    } else {
        EXPECT_EQ(Presents().total, presents);
    }
    EXPECT_TRUE(SamePixels(LastPresent(), before));
    EXPECT_TRUE(SamePixels(ReadSurface(Window()), before)) << "the window's surface changed";
    host.Stop();
}

INSTANTIATE_TEST_SUITE_P(Window, WindowExpose, ::testing::ValuesIn(kIdleStates), IdleName);

}  // namespace

namespace {

// An exposure handed over as sdl12-compat hands it, an SDL_VIDEOEXPOSE in SDL's queue (put there
// by the test, as classic SDL 1.2 repaints by itself and queues none): the worker presents the
// window's picture again, once, with nothing drawn anew, idle or paused.
class HandedOverExpose : public ::testing::TestWithParam<IdleState> {};

TEST_P(HandedOverExpose, PresentsThePictureAgainOnce)
{
    SKIP_WITHOUT_X_EVENTS();
    Host host;
    ASSERT_EQ(host.Init(), "");
    GetParam().set_up(host);
    ASSERT_TRUE(WaitForWorkerPass());
    const Picture before = LastPresent();
    const PresentLog presents = Presents();
    const int exposures = EventsRead(SDL_VIDEOEXPOSE);
    // Read with the key sent after it, which wakes the worker.
    ASSERT_TRUE(SendAndWaitUntilRead([] {
        SDL_Event expose{};
        expose.type = SDL_VIDEOEXPOSE;
        ASSERT_EQ(SDL_PushEvent(&expose), 0);
    }));
    EXPECT_EQ(EventsRead(SDL_VIDEOEXPOSE), exposures + 1);
    EXPECT_EQ(Presents().from_other, presents.from_other + 1) << "not presented again";
    EXPECT_EQ(Presents().total, presents.total + 1);
    EXPECT_TRUE(SamePixels(LastPresent(), before));
    host.Stop();
}

INSTANTIATE_TEST_SUITE_P(Window, HandedOverExpose, ::testing::ValuesIn(kIdleStates), IdleName);

}  // namespace
