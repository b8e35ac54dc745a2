// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up, shut-down, play control and the empty callbacks through the loaded plug-in; the
// window it opens; the worker's frame period, its sleep while nothing comes, and the worker
// without a wake-up descriptor.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "host_test_util.h"
#include "next.h"
#include "under_lock.h"
#include "x_events.h"

// The plug-in's eventfd fails while eventfd_fails is set (interposed: the test executable
// exports it); eventfd_failures counts the calls that did.
namespace {
std::atomic<bool> eventfd_fails{false};
std::atomic<int> eventfd_failures{0};
}  // namespace

extern "C" int eventfd(unsigned int initval, int flags)
{
    if (eventfd_fails.load() && FromPlugin(__builtin_return_address(0))) {
        eventfd_failures.fetch_add(1);
        errno = EMFILE;
        return -1;
    }
    static const auto real = Next<int (*)(unsigned int, int)>("eventfd");
    return real(initval, flags);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFramePeriod = std::chrono::milliseconds(10);
constexpr gint16 kFull = -1;  // held as 65535: amplitude 201, the full extent

// get_vplugin_info hands out the one record, with what the player wrote into it.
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

// In a host without the player's message box, about draws and writes nothing; render_freq
// never does, whatever the frequency data.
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

// Shut-down closes the window and frees the logo; a second one finds nothing left to release.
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

// Playback stop with no playback before it presents the logo screen again.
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

// The window: 240 x 240, captioned "Vendrake Pairglass - vpgls", with an empty icon title (set,
// not left unset).
TEST(Window, SizeCaptionAndEmptyIconTitle)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->w, 240);
    EXPECT_EQ(Window()->h, 240);
    char *title = nullptr;
    char *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr) << "no caption";
    EXPECT_STREQ(title, "Vendrake Pairglass - vpgls");
    ASSERT_NE(icon, nullptr) << "no icon title";
    EXPECT_STREQ(icon, "");
}

// The pictures of play control, each presented once from the player's thread: playback start
// shows the empty grid, playback stop the logo, and after a stop the first frame holds only the
// new block's pair: the history was emptied.
TEST(PlayControl, GridAtStartLogoAtStopAndAnEmptiedHistory)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    SKIP_UNLESS_COLOURS_SHOW();
    const Picture logo = ExpectedLogoScreen(VPGLS_LOGO_FILE);
    const Picture grid = ExpectedGrid(Window());
    const SamplePair first{SampleForAmplitude(150), SampleForAmplitude(60)};
    const SamplePair second{SampleForAmplitude(30), SampleForAmplitude(190)};
    for (const SamplePair &pair : {first, second}) {
        SCOPED_TRACE(pair == first ? "first playback" : "after a stop");
        PresentLog before = Presents();
        host.Start();
        EXPECT_EQ(Presents().total, before.total + 1);
        EXPECT_EQ(Presents().from_other, before.from_other) << "the grid came from the worker";
        EXPECT_TRUE(SamePixels(LastPresent(), grid)) << "not the empty grid";

        ASSERT_TRUE(FrameFollows(host, pair.first, pair.second));
        EXPECT_TRUE(SamePixels(LastPresent(), ExpectedFrame(Window(), {pair})));

        ASSERT_TRUE(WaitForWorkerPass());
        before = Presents();
        host.Stop();
        EXPECT_EQ(Presents().total, before.total + 1);
        EXPECT_EQ(Presents().from_other, before.from_other);
        EXPECT_TRUE(SamePixels(LastPresent(), logo)) << "not the logo";
    }
}

// n frames drawn within a stretch of the test's own clock obey the frame period when they
// began at least 10 ms apart: n <= elapsed / 10 ms + 1, on any machine however slow.
::testing::AssertionResult AtMostOneFramePerPeriod(int frames, Clock::duration elapsed)
{
    const long periods = static_cast<long>(elapsed / kFramePeriod);
    if (frames <= periods + 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << frames << " frames in "
           << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
           << " ms, more than one per 10 ms";
}

// Blocks handed over back to back, far faster than 100 a second: at most one frame per 10 ms,
// and the last block, the latest, is drawn. The frames counted all began before the count was
// read, which is when the stretch ends.
TEST(FramePeriod, FasterBlocksGiveAtMostOneFramePerTenMilliseconds)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    host.Start();
    ASSERT_TRUE(WaitForWorkerPass());
    const int frames = Presents().from_other;
    const auto begin = Clock::now();
    int handed = 0;
    while (Clock::now() - begin < std::chrono::milliseconds(300)) {
        // Right amplitudes of 10 or more: no line of these runs up along x = 20.
        host.Pcm(SampleForAmplitude(handed % 202), SampleForAmplitude(10 + handed % 190));
        ++handed;
    }
    host.Pcm(kFull, 0);  // left only: the vector straight up along x = 20
    ++handed;
    if (WindowTellsColoursApart()) {
        EXPECT_TRUE(WaitUntil([] {
            const Picture last = LastPresent();
            for (int y : {33, 77, 150, 219}) {
                if (last.at(20, y) != Map(255, 255, 0))
                    return false;
            }
            return true;
        })) << "the last block is not drawn";
    }
    const int drawn = Presents().from_other - frames;
    const auto elapsed = Clock::now() - begin;
    EXPECT_GT(drawn, 0);
    EXPECT_GT(handed, 2 * (elapsed / kFramePeriod + 1)) << "the blocks did not come fast";
    EXPECT_TRUE(AtMostOneFramePerPeriod(drawn, elapsed));
    host.Stop();
}

// Blocks handed over one at a time, each once the frame of the one before is presented (so
// each comes within the period after that frame): every block gets a frame of its own, drawn
// from the newest 40 pairs, and the frames still keep 10 ms apart.
TEST(FramePeriod, EachBlockWaitedForGetsAFrameOfItsOwn)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    host.Start();
    ASSERT_TRUE(WaitForWorkerPass());
    const bool colours = WindowTellsColoursApart();
    const int frames = Presents().from_other;
    std::vector<SamplePair> history;
    constexpr int kBlocks = 45;  // more than the 40 pairs a frame shows
    const auto begin = Clock::now();
    for (int i = 0; i < kBlocks; ++i) {
        SCOPED_TRACE(::testing::Message() << "block " << i);
        const SamplePair pair{SampleForAmplitude(i * 37 % 202), SampleForAmplitude(i * 53 % 202)};
        ASSERT_TRUE(FrameFollows(host, pair.first, pair.second)) << "no frame for the block";
        EXPECT_EQ(Presents().from_other, frames + i + 1);
        history.push_back(pair);
        if (history.size() > 40)
            history.erase(history.begin());
        if (colours) {
            ASSERT_TRUE(SamePixels(LastPresent(), ExpectedFrame(Window(), history)));
        }
    }
    const auto elapsed = Clock::now() - begin;
    EXPECT_TRUE(AtMostOneFramePerPeriod(kBlocks, elapsed));
    ASSERT_TRUE(WaitForWorkerPass());
    EXPECT_EQ(Presents().from_other, frames + kBlocks) << "a block gave more than one frame";
    host.Stop();
}

// Counts the worker's waits (its SDL_Delay calls and the polls of its own) from its start-up to
// the end of the test.
class WorkerWaits {
public:
    WorkerWaits()
    {
        count_.store(0);
        Observers observers;
        observers.before_wait = [](int) { count_.fetch_add(1); };
        SetObservers(observers);
    }
    ~WorkerWaits() { SetObservers(Observers()); }
    static int count() { return count_.load(); }

private:
    static std::atomic<int> count_;
};
std::atomic<int> WorkerWaits::count_{0};

// While nothing comes, stopped or playing without blocks, the worker sleeps: over a stretch of
// the test's clock it wakes at most once a quarter second, plus two (one for a wake-up still
// pending from the last hand-off; a worker that looked every 10 ms would wake 25 times as
// often).
// The name of a case that plays without blocks (paused), or not (stopped).
std::string PausedOrStopped(const ::testing::TestParamInfo<bool> &param)
{
    return param.param ? "Paused" : "Stopped";
}

class IdleWorker : public ::testing::TestWithParam<bool> {};

TEST_P(IdleWorker, DoesNotWakeWhileNothingComes)
{
    const bool playing = GetParam();
    WorkerWaits waits;  // set before the worker exists, reset after it has ended
    Host host;
    ASSERT_EQ(host.Init(), "");
    if (playing) {
        host.Start();
        ASSERT_TRUE(FrameFollows(host, 1000, 2000));
    }
    ASSERT_TRUE(WaitForWorkerPass());
    const int before = WorkerWaits::count();
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto elapsed = Clock::now() - begin;
    const int woken = WorkerWaits::count() - before;
    const long allowed = static_cast<long>(elapsed / std::chrono::milliseconds(250)) + 2;
    EXPECT_LE(woken, allowed)
        << "woke " << woken << " times in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    if (playing)
        host.Stop();
    host.Cleanup();
}

INSTANTIATE_TEST_SUITE_P(StoppedAndPaused, IdleWorker, ::testing::Bool(), PausedOrStopped);

// Records the longest time limit of the worker's waits (none counts as for ever).
class LongestWait {
public:
    LongestWait()
    {
        longest_.store(-1);
        Observers observers;
        observers.before_wait = [](int timeout_ms) {
            const int limit = timeout_ms < 0 ? kForEver : timeout_ms;
            int now = longest_.load();
            while (limit > now && !longest_.compare_exchange_weak(now, limit)) {
            }
        };
        SetObservers(observers);
    }
    ~LongestWait() { SetObservers(Observers()); }
    static int ms() { return longest_.load(); }

private:
    static constexpr int kForEver = 1 << 30;
    static std::atomic<int> longest_;
};
std::atomic<int> LongestWait::longest_{-1};

// The plug-in's eventfd fails while this lives.
class NoEventfd {
public:
    NoEventfd()
    {
        eventfd_failures.store(0);
        eventfd_fails.store(true);
    }
    ~NoEventfd() { eventfd_fails.store(false); }
};

// Without a wake-up descriptor (eventfd fails; the plug-in makes it once per loading, so this
// is a fresh load) the worker looks every 10 ms instead of sleeping until woken: it draws a
// frame for each block, turns the plug-in off at a close of the window, and ends at shut-down.
TEST(NoWakeupDescriptor, WorkerStillDrawsClosesAndShutsDown)
{
    NoEventfd no_eventfd;
    {
        LongestWait longest;
        Host host;
        ASSERT_EQ(host.Init(), "");
        EXPECT_GE(eventfd_failures.load(), 1) << "the plug-in made no wake-up descriptor";
        const PluginCalls calls = Calls();
        host.Start();
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(FrameFollows(host, static_cast<gint16>(i * 4000), 3000)) << "block " << i;
        ASSERT_TRUE(WaitForWorkerPass());
        EXPECT_GE(LongestWait::ms(), 0) << "the worker never waited";
        EXPECT_LE(LongestWait::ms(), 10) << "a wait longer than 10 ms with nothing to wake it";
        if (XEventsAvailable()) {
            const int closes = EventsRead(SDL_QUIT);
            SendClose();
            ASSERT_TRUE(WaitUntil([&] { return EventsRead(SDL_QUIT) > closes; }))
                << "the worker did not read the close";
            ASSERT_TRUE(WaitForWorkerPass());
            host.Pcm(100, 200);  // the next callback makes the request; the answer shuts down
            EXPECT_EQ(host.disables(), 1);
            EXPECT_EQ(host.answered(), 1);
        } else {
            host.Stop();
            host.Cleanup();
            EXPECT_EQ(host.disables(), 0);
        }
        EXPECT_EQ(Window(), nullptr);
        EXPECT_EQ(Calls().threads_joined, calls.threads_joined + 1) << "the worker was not joined";
        EXPECT_TRUE(WaitForWorkerEnd());
    }
}

}  // namespace

namespace {

// The worker's passes while it has nothing to do, without a wake-up descriptor: each pauses
// 10 ms, so a stretch of the test's clock holds at most one pass per 10 ms, plus the one under
// way when it began (counted at 8 ms for the clocks' grain). A busy machine only makes fewer;
// a worker that spun, or paused a millisecond, would make ten times as many or more.
class IdleWithoutWakeupDescriptor : public ::testing::TestWithParam<bool> {};

TEST_P(IdleWithoutWakeupDescriptor, PausesTenMillisecondsAPassRatherThanSpins)
{
    const bool paused = GetParam();
    NoEventfd no_eventfd;
    Host host;
    ASSERT_EQ(host.Init(), "");
    EXPECT_GE(eventfd_failures.load(), 1) << "the plug-in made no wake-up descriptor";
    if (paused) {
        host.Start();
        ASSERT_TRUE(FrameFollows(host, 1000, 2000));
    }
    const int before = WorkerReadings();
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int passes = WorkerReadings() - before;
    const auto elapsed = Clock::now() - begin;
    EXPECT_LE(passes, elapsed / std::chrono::milliseconds(8) + 2)
        << passes << " passes in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    if (paused)
        host.Stop();
    host.Cleanup();
}

INSTANTIATE_TEST_SUITE_P(StoppedAndPaused, IdleWithoutWakeupDescriptor, ::testing::Bool(),
                         PausedOrStopped);

// The time limit of the worker's latest wait.
std::atomic<int> last_wait_limit{0};

// An idle worker, stopped or playing without blocks, sleeps until something wakes it or its
// safety time-out of 2 s ends: no shorter (it would wake for nothing), no longer (events that a
// player thread's call read into SDL's queue wait for it).
class IdleSafetyTimeOut : public ::testing::TestWithParam<bool> {};

TEST_P(IdleSafetyTimeOut, IsTwoSeconds)
{
    const bool paused = GetParam();
    Observers observers;  // set before the worker exists, cleared after it has ended
    observers.before_wait = [](int timeout_ms) { last_wait_limit.store(timeout_ms); };
    SetObservers(observers);
    {
        Host host;
        ASSERT_EQ(host.Init(), "");
        if (paused) {
            host.Start();
            ASSERT_TRUE(FrameFollows(host, 1000, 2000));
        }
        EXPECT_TRUE(WaitUntilWorkerAsleep()) << "the worker does not sleep";
        EXPECT_EQ(last_wait_limit.load(), 2000);
        if (paused)
            host.Stop();
        host.Cleanup();
    }
    SetObservers(Observers());
}

INSTANTIATE_TEST_SUITE_P(StoppedAndPaused, IdleSafetyTimeOut, ::testing::Bool(), PausedOrStopped);

// The longest of the worker's short waits (under 100 ms: not a sleep for something to come).
std::atomic<int> longest_short_wait{-1};

// Blocks handed over back to back: a block that comes within the frame period after a frame
// waits for the rest of the period, and no longer. Each such wait's limit is at most 10 ms
// however late the worker comes to it (a longer period would show as longer waits; a shorter
// one as more frames, which FasterBlocksGiveAtMostOneFramePerTenMilliseconds counts).
TEST(FramePeriod, BlockWithinThePeriodWaitsAtMostTheRestOfTenMilliseconds)
{
    Observers observers;  // set before the worker exists, cleared after it has ended
    observers.before_wait = [](int timeout_ms) {
        if (timeout_ms < 0 || timeout_ms >= 100)
            return;
        int now = longest_short_wait.load();
        while (timeout_ms > now && !longest_short_wait.compare_exchange_weak(now, timeout_ms)) {
        }
    };
    longest_short_wait.store(-1);
    SetObservers(observers);
    {
        Host host;
        ASSERT_EQ(host.Init(), "");
        host.Start();
        const int frames = Presents().from_other;
        const auto begin = Clock::now();
        for (int i = 0; Clock::now() - begin < std::chrono::milliseconds(200); ++i)
            host.Pcm(SampleForAmplitude(i % 202), SampleForAmplitude(10 + i % 190));
        ASSERT_TRUE(WaitForWorkerPass());
        EXPECT_GT(Presents().from_other, frames);
        EXPECT_LE(longest_short_wait.load(), 10) << "waited longer than the frame period";
        host.Stop();
        host.Cleanup();
    }
    SetObservers(Observers());
}

// The plug-in's pictures begun (its surface locks) while recorded, in order: true for the worker's.
std::mutex draws_mutex;
std::vector<bool> draws_by_worker;
std::atomic<bool> recording_draws{false};

void NoteDraw(bool from_plugin)
{
    if (!from_plugin || !recording_draws.load())
        return;
    std::lock_guard<std::mutex> lock(draws_mutex);
    draws_by_worker.push_back(gettid() != getpid());
}

// At playback start the empty grid is drawn before the worker may draw, even where the worker
// runs first: a block already waits, and the host kit holds playback start at each wake it
// gives the worker until the worker has acted on it. The grid comes first, then the frame of
// the waiting block over it; a start that let the worker draw first would show the grid over
// the first frame, and its block would be lost.
TEST(PlayControl, EmptyGridBeforeTheWorkerMayDrawEvenWhenItRunsFirst)
{
    Observers observers;               // set before the worker exists, cleared after it has ended
    observers.before_lock = NoteDraw;  // each picture begins with its surface lock
    SetObservers(observers);
    {
        Host host;
        ASSERT_EQ(host.Init(), "");
        const SamplePair pair{SampleForAmplitude(120), SampleForAmplitude(80)};
        host.Pcm(pair.first, pair.second);  // stopped: the block waits for the playback
        ASSERT_TRUE(WaitForWorkerPass());
        const PresentLog before = Presents();
        draws_by_worker.clear();
        recording_draws.store(true);
        HoldMainAfterWakes(true);
        host.Start();
        HoldMainAfterWakes(false);
        ASSERT_TRUE(WaitForWorkerPass());
        recording_draws.store(false);
        EXPECT_EQ(CopyUnder(draws_mutex, draws_by_worker), (std::vector<bool>{false, true}))
            << "not the grid (playback start) and then the frame (the worker)";
        EXPECT_EQ(Presents().total, before.total + 2);
        EXPECT_EQ(Presents().from_other, before.from_other + 1);
        if (WindowTellsColoursApart()) {
            EXPECT_TRUE(SamePixels(LastPresent(), ExpectedFrame(Window(), {pair})));
        }
        host.Stop();
        host.Cleanup();
    }
    SetObservers(Observers());
}

}  // namespace
