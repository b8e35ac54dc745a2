// SPDX-License-Identifier: GPL-2.0-or-later
// A GTK host that runs GLib's main loop on its main thread, as the player does: every disable
// request reaches it from that loop, on the main thread under the GDK lock, never from inside
// the call that caused it; a request whose start-up is gone does nothing; the window's keys
// call the player's remote control.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/keysym.h>

#include "host.h"
#include "host_test_util.h"
#include "main_loop_util.h"
#include "next.h"
#include "x_events.h"

namespace {

std::atomic<int> gdk_depth{0};

struct RemoteCall {
    const char *name;
    int session;
};
std::mutex remote_mutex;
std::vector<RemoteCall> remote_calls;

void Record(const char *name, int session)
{
    std::lock_guard<std::mutex> lock(remote_mutex);
    remote_calls.push_back({name, session});
}

std::vector<RemoteCall> TakeRemoteCalls()
{
    std::lock_guard<std::mutex> lock(remote_mutex);
    return std::move(remote_calls);
}

}  // namespace

// The GDK lock as the player takes it, counted; and the player's remote control, recorded.
extern "C" {
void gdk_threads_enter()
{
    static const auto real = Next<void (*)()>("gdk_threads_enter");
    real();
    gdk_depth.fetch_add(1);
}
void gdk_threads_leave()
{
    static const auto real = Next<void (*)()>("gdk_threads_leave");
    gdk_depth.fetch_sub(1);
    real();
}
void xmms_remote_playlist_prev(int session)
{
    Record("prev", session);
}
void xmms_remote_play(int session)
{
    Record("play", session);
}
void xmms_remote_pause(int session)
{
    Record("pause", session);
}
void xmms_remote_stop(int session)
{
    Record("stop", session);
}
void xmms_remote_playlist_next(int session)
{
    Record("next", session);
}
}

namespace {

// Each disable request: on which thread, and whether the GDK lock was held.
struct Request {
    std::thread::id thread;
    bool gdk_held;
};

class MainLoopHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_thread_ = std::this_thread::get_id();
        host_.set_request_observer([this] {
            std::lock_guard<std::mutex> lock(requests_mutex_);
            requests_.push_back({std::this_thread::get_id(), gdk_depth.load() > 0});
        });
    }
    void TearDown() override { RunPending(); }

    void ExpectOneRequestFromTheMainLoop()
    {
        std::lock_guard<std::mutex> lock(requests_mutex_);
        ASSERT_EQ(requests_.size(), 1u);
        EXPECT_EQ(requests_[0].thread, main_thread_) << "not on the main thread";
        EXPECT_TRUE(requests_[0].gdk_held) << "without the GDK lock";
    }

    Host host_;
    std::thread::id main_thread_;
    std::mutex requests_mutex_;
    std::vector<Request> requests_;
};

class MainLoopStartupFault : public MainLoopHost,
                             public ::testing::WithParamInterface<StartupFault> {};

// The line comes at once; the request only from the main loop, after the calls the player
// makes meanwhile, which are harmless.
TEST_P(MainLoopStartupFault, IsAnsweredFromTheMainLoop)
{
    ArmFault(GetParam().fault);
    EXPECT_EQ(host_.Init(), ErrorLine(GetParam().message));
    EXPECT_EQ(host_.disables(), 0) << "requested from inside start-up";
    host_.Start();
    host_.Pcm(100, 200);
    host_.Stop();
    EXPECT_EQ(host_.disables(), 0);

    RunPending();
    ExpectOneRequestFromTheMainLoop();
    EXPECT_EQ(host_.answered(), 1);
    EXPECT_EQ(Window(), nullptr);
    RunPending();
    EXPECT_EQ(host_.disables(), 1);
}

std::string FaultName(const ::testing::TestParamInfo<StartupFault> &info)
{
    std::string name = info.param.name;
    for (char &c : name)
        c = c == '-' ? '_' : c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, MainLoopStartupFault, ::testing::ValuesIn(kStartupFaults),
                         FaultName);

// The window manager's close and Escape, stopped, playing or paused (playing without blocks):
// the request comes at once from the main loop, with no callback of the player's needed.
struct CloseCase {
    const char *name;
    void (*close)();
    bool start;
    bool hand_off;
};

const CloseCase kCloseCases[] = {
    {"CloseWhileStopped", SendClose, false, false},
    {"EscapeWhileStopped", SendEscape, false, false},
    {"CloseWhilePlaying", SendClose, true, true},
    {"EscapeWhilePaused", SendEscape, true, false},
};

class MainLoopClose : public MainLoopHost, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MainLoopClose, TurnsThePlugInOffFromTheMainLoop)
{
    SKIP_WITHOUT_X_EVENTS();
    ASSERT_EQ(host_.Init(), "");
    if (GetParam().start)
        host_.Start();
    if (GetParam().hand_off) {
        ASSERT_TRUE(FrameFollows(host_, 3000, 4000));
    }
    StderrCapture capture;
    GetParam().close();
    ASSERT_TRUE(RunMainLoopUntil([&] { return host_.answered() == 1; }));
    ExpectOneRequestFromTheMainLoop();
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(capture.Take(), "");

    ASSERT_EQ(host_.Init(), "");  // enabled again, it shows its window and draws
    host_.Start();
    EXPECT_TRUE(FrameFollows(host_, 5000, 6000));
    host_.Stop();
    RunPending();
    EXPECT_EQ(host_.disables(), 1);
}

std::string CloseName(const ::testing::TestParamInfo<CloseCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Window, MainLoopClose, ::testing::ValuesIn(kCloseCases), CloseName);

// The worker's entry allocation fails while playing: the worker ends, and the player's answer
// comes from its main loop, where it joins the worker.
TEST_F(MainLoopHost, EntryFailureOnTheWorker)
{
    ASSERT_EQ(host_.Init(), "");
    host_.Start();
    StderrCapture capture;
    const PluginCalls calls = Calls();
    ArmFault(Fault::kAlloc);
    host_.Pcm(1000, 2000);
    ASSERT_TRUE(RunMainLoopUntil([&] { return host_.answered() == 1; }));
    ExpectOneRequestFromTheMainLoop();
    EXPECT_EQ(capture.Take(), ErrorLine(kEntryMessage));
    EXPECT_EQ(Calls().threads_joined - calls.threads_joined, 1);
    EXPECT_EQ(Window(), nullptr);
}

// A request whose start-up has been shut down, or shut down and started again, before the
// main loop runs it does nothing: shut-down withdraws it from the main loop.
struct StaleCase {
    const char *name;
    bool start_again;
};

const StaleCase kStaleCases[] = {{"ShutDown", false}, {"ShutDownAndStartedAgain", true}};

class MainLoopStale : public MainLoopHost, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(MainLoopStale, RequestDoesNothing)
{
    ArmFault(Fault::kLogoDecode);
    EXPECT_EQ(host_.Init(), ErrorLine(FaultInfo(Fault::kLogoDecode).message));
    ASSERT_TRUE(g_main_context_pending(nullptr)) << "no request on its way";
    host_.Cleanup();
    EXPECT_FALSE(g_main_context_pending(nullptr)) << "shut-down did not withdraw the request";
    if (GetParam().start_again) {
        ASSERT_EQ(host_.Init(), "");
    }
    RunPending();
    EXPECT_EQ(host_.disables(), 0);
    EXPECT_EQ(Window() != nullptr, GetParam().start_again);
    if (GetParam().start_again) {
        host_.Start();
        EXPECT_TRUE(FrameFollows(host_, 700, 800));
        host_.Stop();
        host_.Cleanup();
    }
}

std::string StaleName(const ::testing::TestParamInfo<StaleCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Withdrawn, MainLoopStale, ::testing::ValuesIn(kStaleCases), StaleName);

// The player unloads the plug-in while its request waits in the main loop: nothing is left
// there to call into the unmapped library.
TEST(MainLoopUnload, WithdrawsThePendingRequest)
{
    {
        Host host;
        ArmFault(Fault::kWindow);
        EXPECT_EQ(host.Init(), ErrorLine(FaultInfo(Fault::kWindow).message));
        ASSERT_TRUE(g_main_context_pending(nullptr)) << "no request on its way";
        host.Cleanup();
        host.Unload();
    }
    ASSERT_EQ(dlopen(VPGLS_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_FALSE(g_main_context_pending(nullptr));
    RunPending();  // would crash in unmapped code
}

// z x c v b call the player's previous, play, pause, stop and next with its session number,
// in the order pressed, stopped as while playing; other keys call nothing.
TEST_F(MainLoopHost, KeysCallTheRemoteControl)
{
    SKIP_WITHOUT_X_EVENTS();
    host_.vp()->xmms_session = 3;
    ASSERT_EQ(host_.Init(), "");
    TakeRemoteCalls();
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "stopped" : "playing");
        for (unsigned long key : {XK_a, XK_z, XK_x, XK_c, XK_v, XK_b, XK_q, XK_b})
            SendKey(key);
        std::vector<RemoteCall> seen;
        ASSERT_TRUE(WaitUntil([&] {
            for (const RemoteCall &call : TakeRemoteCalls())
                seen.push_back(call);
            return seen.size() >= 6;
        }));
        const char *expected[] = {"prev", "play", "pause", "stop", "next", "next"};
        ASSERT_EQ(seen.size(), 6u);
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_STREQ(seen[i].name, expected[i]);
            EXPECT_EQ(seen[i].session, 3);
        }
        host_.Start();
    }
    host_.Stop();
    RunPending();
    EXPECT_EQ(host_.disables(), 0);
}

}  // namespace
