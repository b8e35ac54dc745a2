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

// The window manager's close, as SDL hands it over; returns once the worker has read it,
// which by itself asks nothing of the player.
void CloseAndWaitUntilRead(const Host &host)
{
    SDL_Event event{};
    event.type = SDL_QUIT;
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
struct CloseCase {
    const char *name;
    bool playing;
    void (*next_callback)(Host &host);
};

const CloseCase kCloseCases[] = {
    {"WhilePlayingAtTheNextHandOff", true, [](Host &host) { host.Pcm(3000, 4000); }},
    {"WhileStoppedAtTheNextStart", false, [](Host &host) { host.Start(); }},
};

class WindowClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(WindowClose, TurnsThePlugInOffOnThePlayersThread)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    if (GetParam().playing)
        host.Start();
    StderrCapture capture;
    CloseAndWaitUntilRead(host);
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

}  // namespace
