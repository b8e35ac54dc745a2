// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up, shut-down and the empty callbacks through the loaded plug-in.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "host.h"
#include "host_test_util.h"

namespace {

TEST(Descriptor, SameRecordOnEveryCallKeepsWhatThePlayerWrote)
{
    Host host;  // the loader wrote handle, filename, session and disable_plugin
    auto get_info =
        reinterpret_cast<get_vplugin_info_fn>(dlsym(host.vp()->handle, "get_vplugin_info"));
    ASSERT_NE(get_info, nullptr);
    VisPlugin *again = get_info();
    EXPECT_EQ(again, host.vp());
    EXPECT_NE(again->disable_plugin, nullptr);
    EXPECT_STREQ(again->filename, VPGLS_PLUGIN_PATH);
    EXPECT_EQ(again->handle, host.vp()->handle);
}

TEST(Descriptor, AboutAndFrequencyDataDoNothing)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    host.Start();
    const PresentLog before = Presents();
    StderrCapture capture;
    host.vp()->about();
    gint16 freq[kPcmChannels][kFreqSamples];
    for (int i = 0; i < kFreqSamples; ++i) {
        freq[0][i] = static_cast<gint16>(-32768 + i);
        freq[1][i] = static_cast<gint16>(32767 - i);
    }
    host.vp()->render_freq(freq);
    host.vp()->render_freq(freq);
    EXPECT_TRUE(WaitForWorkerPass());
    EXPECT_EQ(capture.Take(), "");
    EXPECT_EQ(Presents().total, before.total);
    host.Stop();
}

TEST(Lifecycle, ShutDownAfterStartUpAndTwice)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    host.Cleanup();
    EXPECT_EQ(Window(), nullptr);
    host.Cleanup();
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(LogoSurfacesAlive(), 0);
}

// A start-up after a shut-down builds everything again; its worker starts idle.
TEST(Lifecycle, StartUpAgainAfterShutDown)
{
    Host host;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(host.Init(), "");
        EXPECT_TRUE(SamePixels(LastPresent(), ExpectedLogoScreen(VPGLS_LOGO_FILE)));
        const PresentLog idle = Presents();
        host.Pcm(-1, 5000);
        EXPECT_TRUE(WaitForWorkerPass());
        EXPECT_EQ(Presents().total, idle.total);
        host.Start();
        EXPECT_TRUE(WaitForPresents(idle.total + 2, 2000));
        EXPECT_EQ(Presents().from_other, idle.from_other + 1);
        host.Stop();
        host.Cleanup();
        EXPECT_EQ(Window(), nullptr);
    }
}

TEST(Lifecycle, StopWithoutStartShowsTheLogoAgain)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    const int presents = Presents().total;
    host.Stop();
    ASSERT_EQ(Presents().total, presents + 1);
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedLogoScreen(VPGLS_LOGO_FILE)));
}

// Set by a lock of the window by the plug-in on a thread other than the main one: the worker
// has begun a frame.
std::atomic<bool> worker_frame_began{false};

void NoteWorkerFrame(bool from_plugin)
{
    if (from_plugin && gettid() != getpid())
        worker_frame_began.store(true);
}

// Each frame of the worker's lasts a few milliseconds and is seen to begin.
class SlowWorkerFrames {
public:
    SlowWorkerFrames()
    {
        Observers observers;
        observers.before_lock = NoteWorkerFrame;
        SetObservers(observers);
        DelayOtherLocks(3000);
    }
    ~SlowWorkerFrames()
    {
        DelayOtherLocks(0);
        SetObservers(Observers());
    }
};

// Shut-down while a frame is drawn: the worker finishes its frame before anything goes, and
// has returned when shut-down does, so nothing is drawn or presented after it.
TEST(Lifecycle, ShutDownDuringPlayback)
{
    SlowWorkerFrames slow;
    const Misuse misuse = Misuses();
    Host host;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(host.Init(), "");
        host.Start();
        const PluginCalls calls = Calls();
        const int frames = Presents().from_other;
        for (int i = 0; i < 5; ++i) {
            host.Pcm(static_cast<gint16>(i * 3000), static_cast<gint16>(-i * 2000));
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 5));
        }
        EXPECT_TRUE(WaitUntil([&] { return Presents().from_other > frames; }));
        ASSERT_TRUE(WaitForWorkerPass());
        worker_frame_began.store(false);
        const int drawn = Presents().from_other;
        host.Pcm(1234, 4321);
        ASSERT_TRUE(WaitUntil([] { return worker_frame_began.load(); }));
        host.Cleanup();  // while that frame is drawn
        EXPECT_EQ(Calls().threads_joined, calls.threads_joined + 1)
            << "shut-down returned before the worker";
        EXPECT_EQ(Presents().from_other, drawn + 1) << "the frame under way was not finished";
        EXPECT_EQ(Misuses().after_quit, misuse.after_quit) << "drawn or presented after shut-down";
        EXPECT_EQ(Misuses().freed_surface, misuse.freed_surface);
        EXPECT_EQ(Window(), nullptr);
    }
}

}  // namespace
