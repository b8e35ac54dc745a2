// SPDX-License-Identifier: GPL-2.0-or-later
// Call orders of a host with threads of its own: shut-down on the worker against play control,
// hand-offs across start-up and shut-down, start-up twice, unloading after the worker's own
// shut-down, a block from before a shut-down, play control between slow frames. Each widens its
// race with delays in the SDL calls the plug-in makes, so that the fault it guards against shows on
// every run.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "host.h"
#include "host_test_util.h"

namespace {

// A thread of the host's that hands over blocks until it is told to stop (from any thread) or
// destroyed.
class Feeder {
public:
    explicit Feeder(VisPlugin *vp)
        : thread_([this, vp] {
              gint16 block[kPcmChannels][kPcmSamples] = {};
              for (int n = 0; !stop_.load(); ++n) {
                  block[0][0] = static_cast<gint16>(n * 97);
                  block[1][0] = static_cast<gint16>(-n * 89);
                  vp->render_pcm(block);
                  handed_.fetch_add(1);
                  std::this_thread::sleep_for(std::chrono::microseconds(50));
              }
          })
    {
    }
    ~Feeder()
    {
        Stop();
        thread_.join();
    }
    void Stop() { stop_.store(true); }
    int handed() const { return handed_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> handed_{0};
    std::thread thread_;
};

// Playing, then the next entry allocation fails on the worker; the host answers the disable
// request there. Returns once the answer has returned.
void FailTheWorker(Host &host)
{
    ArmFault(Fault::kAlloc);
    host.Pcm(1000, 2000);
    const int answered = host.answered();
    ASSERT_TRUE(WaitUntil([&] { return host.answered() > answered; }));
}

// The user presses stop and play on the player's thread while the player answers the worker's
// disable request on the worker, whose every release is slowed down.
void PlayControlDuringShutDownOnTheWorker(Host &host)
{
    WidenRace(Widen::kRelease, 20000);
    ASSERT_EQ(host.Init(), "");
    host.Start();
    StderrCapture capture;
    ArmFault(Fault::kAlloc);
    host.Pcm(1000, 2000);
    ASSERT_TRUE(WaitUntil([] { return !FaultPending(); }));
    // The worker is now reporting and then being shut down on its own thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int presses = 0;
    while (host.answered() == 0 && std::chrono::steady_clock::now() < deadline) {
        host.Stop();
        host.Start();
        ++presses;
        // A user's presses come apart; back to back they would starve the shut-down of the
        // frame lock on a slow machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host.Stop();
    EXPECT_GT(presses, 0);
    EXPECT_EQ(host.answered(), 1);
    EXPECT_EQ(host.disables(), 1);
    EXPECT_EQ(capture.Take(), ErrorLine(kEntryMessage));
    EXPECT_EQ(Window(), nullptr);
}

// Start-up and shut-down on the player's thread while another thread hands over blocks, each
// of them slowed between reading the lock handle and taking the lock.
void HandOffsAcrossStartUpAndShutDown(Host &host)
{
    WidenRace(Widen::kMutexLock, 2000);
    Feeder feeder(host.vp());
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(host.Init(), "");
        host.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 3));
        host.Stop();
        host.Cleanup();
    }
    EXPECT_GT(feeder.handed(), 12);
}

// A hand-off on another thread holds the lock for long while the worker's own disable request
// is answered on the worker and the player starts the plug-in up again.
void HandOffHoldsTheLockAcrossShutDownOnTheWorker(Host &host)
{
    WidenRace(Widen::kMutexUnlock, 3000);
    Feeder feeder(host.vp());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        StderrCapture capture;
        ASSERT_EQ(host.Init(), "");
        host.Start();
        FailTheWorker(host);
        EXPECT_EQ(capture.Take(), ErrorLine(kEntryMessage));
    }
    EXPECT_EQ(host.disables(), 4);
}

// A second start-up without a shut-down leaves the running instance alone.
void StartUpWhileStarted(Host &host)
{
    const PluginCalls before = Calls();
    ASSERT_EQ(host.Init(), "");
    const PluginCalls once = Calls();
    const int presented = Presents().total;
    {
        StderrCapture capture;
        host.vp()->init();
        EXPECT_EQ(capture.Take(), "");
    }
    const PluginCalls twice = Calls();
    EXPECT_EQ(twice.windows, once.windows);
    EXPECT_EQ(twice.threads_created, once.threads_created);
    EXPECT_EQ(twice.mutexes_created, once.mutexes_created);
    EXPECT_EQ(twice.allocations, once.allocations);
    EXPECT_EQ(Presents().total, presented) << "the second start-up presented a picture";
    EXPECT_EQ(LogoSurfacesAlive(), 1);

    host.Start();
    EXPECT_TRUE(FrameFollows(host, 20000, 10000));
    host.Stop();
    host.Cleanup();
    const PluginCalls after = Calls();
    EXPECT_EQ(after.threads_joined - before.threads_joined,
              after.threads_created - before.threads_created)
        << "a worker went on after shut-down";
    // A joined thread's end in the kernel may follow its join by a moment.
    EXPECT_TRUE(WaitForWorkerEnd(1000)) << "a worker went on after shut-down";
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(LogoSurfacesAlive(), 0);
}

// A block handed over before a shut-down is not drawn after the next start-up.
void BlockFromBeforeTheLastShutDown(Host &host)
{
    ASSERT_EQ(host.Init(), "");
    host.Start();
    host.Stop();
    host.Pcm(-1, -1);  // stays fresh while stopped
    host.Cleanup();
    ASSERT_EQ(host.Init(), "");
    const int frames = Presents().from_other;
    host.Start();
    EXPECT_TRUE(WaitForWorkerPass());
    EXPECT_EQ(Presents().from_other, frames) << "a frame from a block of the last run";
    host.Stop();
    host.Cleanup();
}

// The player answers the worker's disable request on the worker (as a host without a main loop
// may) while one of its own threads shuts the plug-in down: both would join the worker. The
// answer's playback stop is slowed, so that the player's shut-down comes first.
void ShutDownOnAPlayerThreadWhileTheWorkerIsShutDown(Host &host)
{
    ASSERT_EQ(host.Init(), "");
    host.Start();
    StderrCapture capture;
    DelayOtherLocks(30000);
    ArmFault(Fault::kAlloc);
    host.Pcm(1000, 2000);
    ASSERT_TRUE(WaitUntil([&] { return host.disables() == 1; }));
    host.Cleanup();
    DelayOtherLocks(0);
    ASSERT_TRUE(WaitUntil([&] { return host.answered() == 1; }));
    EXPECT_EQ(capture.Take(), ErrorLine(kEntryMessage));
    EXPECT_EQ(Window(), nullptr);
}

// Playback stops from a second player thread during a shut-down on the first. The first stop
// comes after shut-down has told the worker to end and before the worker has looked: the worker
// is held where it wakes, and shut-down's join of it sends the stop and then lets it go. A stop
// that undid the shut-down would keep the worker running, and the join waiting, on every run.
// More stops follow, back to back, while shut-down releases everything; they are a bounded
// number, so shut-down returns however unfairly the frame lock is handed over between them.
namespace stops_during_shut_down {

constexpr int kLaterStops = 200;

std::mutex mutex;
std::condition_variable changed;
bool armed = false;    // the worker's next wake is held, and the next join sends the stop
bool stopped = false;  // the stop has returned
VisPlugin *plugin = nullptr;
std::thread later;

void HoldTheWorker(bool)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [] { return !armed || stopped; });
}

void StopThenJoin(SDL_Thread *thread, int *status, void (*real)(SDL_Thread *, int *))
{
    bool send;
    {
        std::lock_guard<std::mutex> lock(mutex);
        send = armed && !stopped;
    }
    if (send) {
        std::thread([] { plugin->playback_stop(); }).join();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        changed.notify_all();
    }
    real(thread, status);
    if (send) {
        later = std::thread([] {
            for (int i = 0; i < kLaterStops; ++i)
                plugin->playback_stop();
        });
    }
}

void Disarm()
{
    std::lock_guard<std::mutex> lock(mutex);
    armed = false;
    stopped = false;
}

}  // namespace stops_during_shut_down

void PlaybackStopOnASecondThreadDuringShutDown(Host &host)
{
    namespace s = stops_during_shut_down;
    s::plugin = host.vp();
    Observers observers;  // set while no worker runs
    observers.after_wait = s::HoldTheWorker;
    observers.join = s::StopThenJoin;
    SetObservers(observers);
    WidenRace(Widen::kRelease, 5000);
    ASSERT_EQ(host.Init(), "");
    host.Start();
    // Asleep waiting for a block: shut-down's wake is the next thing to end its wait.
    ASSERT_TRUE(WaitForWorkerPass());
    {
        std::lock_guard<std::mutex> lock(s::mutex);
        s::armed = true;
    }
    std::atomic<bool> done{false};
    std::thread shut_down([&] {
        host.Cleanup();
        done.store(true);
    });
    const bool returned = WaitUntil([&] { return done.load(); }, 10000);
    if (!returned) {
        // Nothing can end the worker now; the process cannot go on.
        ADD_FAILURE() << "shut-down waits for the worker for ever";
        std::fflush(stdout);
        std::_Exit(1);
    }
    shut_down.join();
    EXPECT_TRUE(s::later.joinable()) << "shut-down did not join the worker";
    if (s::later.joinable())
        s::later.join();
    SetObservers(Observers());
    s::Disarm();
    EXPECT_EQ(Window(), nullptr);
}

struct CallOrder {
    const char *name;
    void (*run)(Host &host);
};

const CallOrder kCallOrders[] = {
    {"PlayControlDuringShutDownOnTheWorker", PlayControlDuringShutDownOnTheWorker},
    {"HandOffsAcrossStartUpAndShutDown", HandOffsAcrossStartUpAndShutDown},
    {"HandOffHoldsTheLockAcrossShutDownOnTheWorker", HandOffHoldsTheLockAcrossShutDownOnTheWorker},
    {"StartUpWhileStarted", StartUpWhileStarted},
    {"BlockFromBeforeTheLastShutDown", BlockFromBeforeTheLastShutDown},
    {"ShutDownOnAPlayerThreadWhileTheWorkerIsShutDown",
     ShutDownOnAPlayerThreadWhileTheWorkerIsShutDown},
    {"PlaybackStopOnASecondThreadDuringShutDown", PlaybackStopOnASecondThreadDuringShutDown},
};

// After any order: a start-up draws frames again, and one shut-down releases everything.
void DrawsAgain(Host &host)
{
    ASSERT_EQ(host.Init(), "");
    host.Start();
    EXPECT_TRUE(FrameFollows(host, 12000, 24000));
    host.Stop();
    host.Cleanup();
}

void ExpectNothingReleasedWasTouched(const Misuse &before)
{
    const Misuse after = Misuses();
    EXPECT_EQ(after.after_quit, before.after_quit)
        << "drew, presented or read events after SDL_Quit";
    EXPECT_EQ(after.freed_surface, before.freed_surface) << "blitted from a freed surface";
    EXPECT_EQ(after.destroyed_lock, before.destroyed_lock) << "used a destroyed lock";
    EXPECT_EQ(after.held_lock_destroyed, before.held_lock_destroyed)
        << "destroyed a lock that a hand-off held";
}

class CallOrders : public ::testing::TestWithParam<CallOrder> {
protected:
    void TearDown() override { ResetRaceWidening(); }
};

TEST_P(CallOrders, NothingReleasedIsTouchedAndAStartUpDrawsAgain)
{
    const Misuse before = Misuses();
    const PluginCalls calls = Calls();
    {
        Host host;
        GetParam().run(host);
        ResetRaceWidening();
        host.Cleanup();
        ExpectNothingReleasedWasTouched(before);
        DrawsAgain(host);
    }
    EXPECT_FALSE(FaultPending());
    ExpectNothingReleasedWasTouched(before);
    const PluginCalls now = Calls();
    EXPECT_EQ(now.threads_joined - calls.threads_joined,
              now.threads_created - calls.threads_created);
    EXPECT_EQ(now.mutexes_destroyed - calls.mutexes_destroyed,
              now.mutexes_created - calls.mutexes_created);
}

std::string OrderName(const ::testing::TestParamInfo<CallOrder> &order)
{
    return order.param.name;
}

INSTANTIATE_TEST_SUITE_P(Hostile, CallOrders, ::testing::ValuesIn(kCallOrders), OrderName);

// Frames slower than the frame period come back to back while blocks flow, as when each
// present waits for a slow X server. Play control on the player's thread still gets the window
// between two of them, whoever the scheduler favours: while one playback start waits, the
// worker finishes the frame in progress and begins at most one more (one whose turn had begun
// as the start came), never frame after frame. Counted, over playback start after playback
// start while playing.
namespace slow_frames {

std::atomic<long> worker_frames{0};

void CountWorkerFrame(bool from_plugin)
{
    if (from_plugin && gettid() != getpid())
        worker_frames.fetch_add(1);
}

}  // namespace slow_frames

TEST(CallOrder, PlayControlBetweenBackToBackSlowFrames)
{
    constexpr int kStarts = 20;
    Observers observers;  // set while no worker runs, reset after shut-down
    observers.before_lock = slow_frames::CountWorkerFrame;
    SetObservers(observers);
    Host host;
    ASSERT_EQ(host.Init(), "");
    host.Start();
    DelayOtherLocks(25000);  // each frame of the worker's over twice the frame period
    Feeder feeder(host.vp());
    // Only a hang guard: without blocks the worker stops drawing and every start returns.
    std::atomic<bool> done{false};
    std::thread guard([&] {
        if (!WaitUntil([&] { return done.load(); }, 60000))
            feeder.Stop();
    });
    bool drawing = WaitUntil([] { return slow_frames::worker_frames.load() >= 2; });
    long frames_during_starts = 0;
    long most = 0;
    for (int i = 0; drawing && i < kStarts; ++i) {
        const long before = slow_frames::worker_frames.load();
        host.Start();
        const long during = slow_frames::worker_frames.load() - before;
        frames_during_starts += during;
        most = std::max(most, during);
        // The next start comes while the worker draws again.
        const long after = slow_frames::worker_frames.load();
        drawing = WaitUntil([after] { return slow_frames::worker_frames.load() > after; });
    }
    done.store(true);
    guard.join();
    const int handed = feeder.handed();
    feeder.Stop();
    DelayOtherLocks(0);
    EXPECT_TRUE(drawing) << "the worker stopped drawing while blocks flowed";
    // The frame in progress and one more at most for each start; the room above that is for a
    // start held up on its way to the lock or back.
    EXPECT_LE(frames_during_starts, 3 * kStarts)
        << "the worker began " << frames_during_starts << " frames while " << kStarts
        << " playback starts waited for the window (at most " << most << " during one)";
    EXPECT_GT(handed, kStarts) << "blocks did not flow meanwhile";
    host.Stop();
    host.Cleanup();
    SetObservers(Observers());
}

class CallOrderUnload : public ::testing::Test {
protected:
    void TearDown() override { ResetRaceWidening(); }
};

// The player unloads a plug-in it has disabled without any further call: the worker that was
// shut down on its own thread is joined and its lock destroyed by then. Run first in its
// process (its own CTest entry does so), the worker's end is also the process's first
// pthread_exit; slowed down, it comes while the unloading joins the worker.
TEST_F(CallOrderUnload, NothingLeftAfterShutDownOnTheWorker)
{
    WidenRace(Widen::kThreadEnd, 200000);
    const PluginCalls calls = Calls();
    {
        Host host;
        ASSERT_EQ(host.Init(), "");
        host.Start();
        StderrCapture capture;
        FailTheWorker(host);
        EXPECT_EQ(capture.Take(), ErrorLine(kEntryMessage));
        host.Unload();
    }
    ResetRaceWidening();  // the fresh load below runs at full speed
    ASSERT_EQ(dlopen(VPGLS_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the plug-in stayed loaded, so nothing of its unloading can be seen";
    const PluginCalls now = Calls();
    EXPECT_EQ(now.threads_created - calls.threads_created, 1);
    EXPECT_EQ(now.threads_joined - calls.threads_joined, 1) << "the worker was never joined";
    EXPECT_EQ(now.mutexes_destroyed - calls.mutexes_destroyed, 1) << "the buffer lock was left";

    Host again;  // loaded afresh, it works as before
    DrawsAgain(again);
}

}  // namespace
