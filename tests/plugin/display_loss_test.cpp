// SPDX-License-Identifier: GPL-2.0-or-later
// The window's own X connection killed by another client (XKillClient, as xkill and xdotool
// windowkill do) in a host without a main loop: one error line, nothing more of SDL's video, the
// plug-in turns itself off at the host's next callback, the host goes on calling it safely, and
// a new start-up opens a window on a new connection that the X server shows. Killed while the
// worker waits, and in the middle of a frame.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "display_loss_x11.h"
#include "host.h"
#include "host_test_util.h"
#include "x_events.h"

namespace {

constexpr char kLostMessage[] = "Lost the window's connection to the X server.\n";

// What the X server shows of the window matches the picture of the current window's pixel
// values: it has the window, and where its visual has 8 bits a colour, every pixel's colour is
// the picture's.
::testing::AssertionResult ServerShows(unsigned long window, const Picture &expected)
{
    ServerPicture shown;
    if (!ReadServerPicture(window, expected.w, expected.h, &shown))
        return ::testing::AssertionFailure() << "the X server shows no such window";
    if (!shown.exact_colours)
        return ::testing::AssertionSuccess() << "shown; colours not compared at this depth";
    long differ = 0;
    for (int y = 0; y < expected.h; ++y) {
        for (int x = 0; x < expected.w; ++x) {
            Uint8 r, g, b;
            SDL_GetRGB(expected.at(x, y), Window()->format, &r, &g, &b);
            const std::uint32_t want =
                (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | b;
            differ += shown.rgb[static_cast<size_t>(y * expected.w + x)] != want ? 1 : 0;
        }
    }
    if (differ != 0)
        return ::testing::AssertionFailure() << differ << " pixels differ on the X server";
    return ::testing::AssertionSuccess();
}

// Calls that draw into the window from the plug-in, counted once armed.
std::atomic<bool> counting{false};
std::atomic<int> drawing_calls{0};
// A window whose client the worker's next frame kills at its surface lock: the present that
// follows meets the loss.
std::atomic<unsigned long> kill_in_next_frame{0};

void CountDrawing(bool from_plugin)
{
    if (from_plugin && counting.load())
        drawing_calls.fetch_add(1);
}

void KillInAFrame(bool from_plugin)
{
    CountDrawing(from_plugin);
    if (from_plugin && gettid() != getpid()) {
        if (const unsigned long window = kill_in_next_frame.exchange(0))
            KillTheWindowsClient(window);
    }
}

struct LossCase {
    const char *name;
    bool playing;
    bool in_a_frame;  // else while the worker waits
};

const LossCase kLossCases[] = {
    {"WhileStopped", false, false},
    {"WhilePlaying", true, false},
    // On classic SDL 1.2 the present goes through a second connection, which lives on and
    // finds the window gone; on sdl12-compat it meets the dead connection itself.
    {"DuringAFrame", true, true},
};

class DisplayLoss : public ::testing::TestWithParam<LossCase> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_X_EVENTS();
        if (dlsym(RTLD_DEFAULT, "XSetIOErrorExitHandler") == nullptr)
            GTEST_SKIP() << "this libX11 ends every process whose connection breaks";
        Observers observers;  // set while no worker runs
        observers.before_fill = CountDrawing;
        observers.before_lock = KillInAFrame;  // a frame's first call into SDL: its surface lock
        SetObservers(observers);
    }
    void TearDown() override
    {
        counting.store(false);
        kill_in_next_frame.store(0);
        SetObservers(Observers());
    }
};

TEST_P(DisplayLoss, OwnConnectionKilledTurnsThePlugInOffAndAStartUpDrawsAgain)
{
    const bool playing = GetParam().playing;
    const Misuse misuse = Misuses();
    Host host;
    ASSERT_EQ(host.Init(), "");
    if (playing) {
        host.Start();
        ASSERT_TRUE(FrameFollows(host, 3000, -7000));
    }
    const unsigned long first = SdlWindowId();
    ASSERT_NE(first, 0u);

    StderrCapture capture;
    if (GetParam().in_a_frame) {
        kill_in_next_frame.store(first);
        host.Pcm(-9000, 9000);
    } else {
        KillTheWindowsClient(first);
    }
    // The worker waits on the window's connection too, and finds it gone.
    const std::string line = ErrorLine(kLostMessage);
    ASSERT_TRUE(WaitUntil([&] { return capture.SizeNow() >= line.size(); }))
        << "the loss was not reported";
    ASSERT_TRUE(WaitForWorkerPass());
    const int presents = Presents().total;
    drawing_calls.store(0);
    counting.store(true);
    EXPECT_EQ(host.disables(), 0) << "the request must come on the host's thread";

    // The host calls on: the next hand-off while playing, the next playback start while
    // stopped, makes the disable request, which the host answers at once.
    if (playing) {
        host.Pcm(-3000, 7000);
    } else {
        host.Stop();
        EXPECT_EQ(host.disables(), 0);
        host.Start();
    }
    EXPECT_EQ(host.disables(), 1);
    EXPECT_EQ(host.answered(), 1) << "not answered within the callback";
    EXPECT_EQ(Window(), nullptr) << "SDL was not shut down";
    // And on, after the shut-down.
    host.Pcm(100, 200);
    host.Stop();
    host.Start();
    host.Pcm(300, 400);
    host.Stop();
    counting.store(false);
    EXPECT_EQ(host.disables(), 1);
    EXPECT_EQ(Presents().total, presents) << "presented after the loss";
    EXPECT_EQ(drawing_calls.load(), 0) << "drew after the loss";
    EXPECT_EQ(capture.Take(), line);
    EXPECT_EQ(Misuses().after_quit, misuse.after_quit);
    EXPECT_EQ(Misuses().freed_surface, misuse.freed_surface);
    EXPECT_EQ(Misuses().destroyed_lock, misuse.destroyed_lock);

    // A new start-up: a new connection and window, which the X server shows.
    ASSERT_EQ(host.Init(), "");
    const unsigned long second = SdlWindowId();
    ASSERT_NE(second, 0u);
    EXPECT_TRUE(ServerShows(second, ExpectedLogoScreen(VPGLS_LOGO_FILE)));
    host.Start();
    ASSERT_TRUE(FrameFollows(host, 12000, 9000));
    EXPECT_TRUE(ServerShows(second, LastPresent()));
    host.Stop();
    host.Cleanup();
    EXPECT_EQ(host.disables(), 1);
}

std::string LossName(const ::testing::TestParamInfo<LossCase> &c)
{
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Window, DisplayLoss, ::testing::ValuesIn(kLossCases), LossName);

}  // namespace
