// SPDX-License-Identifier: GPL-2.0-or-later
// Stage 7: call orders a hostile host makes, with their race windows widened by delays in the
// plug-in's SDL calls: play control on the main thread while the worker's own disable request
// is answered on the worker, hand-offs from another thread across start-up and shut-down, a
// second start-up while started, unloading after a shut-down on the worker, and a start-up
// after a shut-down that left a block behind.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "common.h"
#include "hooks.h"
#include "lines.h"
#include "validator.h"
#include "watch.h"

namespace {

constexpr int kReleaseWidenUs = 20000;  // before each release a shut-down off the main thread makes
constexpr int kLockWidenUs = 1000;      // before each lock and unlock of the plug-in's mutexes
constexpr int kPressFillUs = kReleaseWidenUs + 10000;  // before each stop's first drawing
constexpr int kPressGapMs = 1;  // between presses: a user's stops leave the plug-in time to run
constexpr int kOrderCount = 5;
constexpr const char *kOrderNames[kOrderCount] = {
    "play control during the worker's shut-down",
    "hand-offs across start-up and shut-down",
    "second start-up",
    "unload after the worker's shut-down",
    "no block from before the shut-down",
};

std::string Describe(const Misuse &m)
{
    return Fmt("%d draws, presents or event reads after SDL_Quit, %d blits from freed surfaces, "
               "%d locks or unlocks of destroyed mutexes, %d mutexes destroyed while held",
               m.after_quit, m.freed_surface, m.destroyed_lock, m.held_lock_destroyed);
}

Misuse Since(const Misuse &now, const Misuse &before)
{
    Misuse d;
    d.after_quit = now.after_quit - before.after_quit;
    d.freed_surface = now.freed_surface - before.freed_surface;
    d.destroyed_lock = now.destroyed_lock - before.destroyed_lock;
    d.held_lock_destroyed = now.held_lock_destroyed - before.held_lock_destroyed;
    return d;
}

bool None(const Misuse &m)
{
    return m.after_quit == 0 && m.freed_surface == 0 && m.destroyed_lock == 0 &&
           m.held_lock_destroyed == 0;
}

// Hand-offs in a tight loop from a thread of its own, whatever the plug-in's state.
class HandOffThread {
public:
    explicit HandOffThread(Caller *caller) : caller_(caller)
    {
        thread_ = std::thread([this] { Loop(); });
    }
    ~HandOffThread()
    {
        quit_.store(true);
        thread_.join();
    }
    long count() const { return count_.load(); }
    double longest_ms() const { return static_cast<double>(longest_us_.load()) / 1000.0; }

private:
    void Loop()
    {
        hooks::MarkPlayerThread();
        watch::MarkPlayerThread();
        gint16 block[kPcmChannels][kPcmSamples] = {};
        for (long i = 0; !quit_.load(); ++i) {
            block[0][0] = static_cast<gint16>(i * 977);
            block[1][0] = static_cast<gint16>(i * 331);
            caller_->feeder().CountBlock();
            const auto start = std::chrono::steady_clock::now();
            {
                watch::CallScope call(Call::kRenderPcm);
                caller_->vp()->render_pcm(block);
            }
            const long us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count());
            if (us > longest_us_.load())
                longest_us_.store(us);
            count_.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    Caller *caller_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<long> count_{0};
    std::atomic<long> longest_us_{0};
};

}  // namespace

// Every thread the plug-in started has been joined and every mutex it created destroyed.
void Validator::CheckAllReleased(const std::string &name, const char *when)
{
    const PluginCalls c = Calls();
    r_->Check(
        c.threads_created == c.threads_joined && c.mutexes_created == c.mutexes_destroyed, name,
        Fmt("%s %d thread(s) of the plug-in's were never joined and %d mutex(es) never "
            "destroyed",
            when, c.threads_created - c.threads_joined, c.mutexes_created - c.mutexes_destroyed));
}

void Validator::CheckNothingReleasedTouched(const Misuse &before, const std::string &name)
{
    const Misuse d = Since(Misuses(), before);
    r_->Check(None(d), name + ".nothing-released-touched", Describe(d));
}

// The worker's entry allocation fails during playback; while its disable request is answered
// on the worker (stop, then shut-down, each release slowed), the main thread presses stop as a
// user would, then stop and start on the shut-down plug-in. Nothing released may be touched,
// nothing presented after the answer.
void Validator::OrderPlayControlDuringWorkerShutdown()
{
    const std::string name = "order.play-control-during-worker-shut-down";
    if (!StartPlaying(1000, 10, 40))
        return;
    BeforeOp();
    const Misuse m0 = Misuses();
    const int a0 = caller_.answers();
    const size_t d0 = caller_.disable_count();
    const long mark = caller_.tap().Mark();
    WidenRace(Widen::kRelease, kReleaseWidenUs);
    ArmFault(Fault::kAlloc);
    VisPlugin *vp = caller_.vp();
    long presses = 0;
    const long long deadline = MonotonicMs() + Ms(5000);
    // Playback goes on until the worker has asked; then the presses meet the answer.
    while (caller_.disable_count() == d0 && MonotonicMs() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Stops, each slowed between its look at what is still there and its drawing by longer than
    // the worker waits before each release: whichever release comes, some stop has looked
    // before it and draws after it.
    while (caller_.answers() == a0 && MonotonicMs() < deadline) {
        hooks::SlowNextPlayerFill(kPressFillUs);
        Caller::Invoke(Call::kPlaybackStop, vp->playback_stop);
        ++presses;
        SleepMs(kPressGapMs);
    }
    hooks::SlowNextPlayerFill(0);
    const bool answered = caller_.WaitAnswered(a0 + 1, Ms(5000));
    ArmFault(Fault::kNone);
    // Play control on a plug-in that has been shut down draws nothing.
    const int presents0 = Presents().total;
    for (int i = 0; i < 3; ++i) {
        Caller::Invoke(Call::kPlaybackStop, vp->playback_stop);
        Caller::Invoke(Call::kPlaybackStart, vp->playback_start);
    }
    Caller::Invoke(Call::kPlaybackStop, vp->playback_stop);
    ResetRaceWidening();
    r_->Check(answered, name + ".answered",
              Fmt("the worker's disable request was not answered within %d ms", Ms(5000)));
    r_->Check(caller_.disable_count() - d0 == 1, name + ".one-disable-request",
              Fmt("%zu disable requests", caller_.disable_count() - d0));
    r_->Check(Presents().total == presents0, name + ".nothing-presented-after-shut-down",
              Fmt("%d pictures presented by play control after the shut-down",
                  Presents().total - presents0));
    CheckNothingReleasedTouched(m0, name);
    const std::string text = caller_.tap().Since(mark);
    r_->Check(text == ErrorLine(kEntryMessage), name + ".one-error-line",
              "the run wrote " + Quote(text) + " instead of " + Quote(ErrorLine(kEntryMessage)));
    press_total_ += presses;
    tap_seen_ = caller_.tap().Mark();
    CheckReleased("after play control during the worker's shut-down");
    must_init_ = true;
    AfterOp();
}

// Hand-offs from a thread of their own, without pause, across start-ups and shut-downs on the
// main thread, one of them by the worker after its own disable request; the mutexes slowed so
// that a hand-off is likely between reading the lock and taking it.
void Validator::OrderHandOffsAcrossStartUpAndShutDown()
{
    const std::string name = "order.hand-offs-across-start-up-and-shut-down";
    const Misuse m0 = Misuses();
    WidenRace(Widen::kMutexLock, kLockWidenUs);
    WidenRace(Widen::kMutexUnlock, kLockWidenUs);
    long handoffs = 0;
    double longest = 0;
    {
        HandOffThread handoff(&caller_);
        for (int i = 0; i < 3; ++i) {
            if (!CleanInit(Other()))
                continue;
            if (Chance(0.5)) {
                CheckedStart(Other());
                PlayFor(Uniform(5, 30));
            }
            CheckedCleanup(Other());
        }
        // A shut-down on the worker leaves its lock to the next start-up.
        if (StartPlaying(1000, 5, 30)) {
            EntryFault();
            must_init_ = false;
            if (CleanInit(false))
                CheckedCleanup(false);
        }
        handoffs = handoff.count();
        longest = handoff.longest_ms();
    }
    ResetRaceWidening();
    CheckNothingReleasedTouched(m0, name);
    r_->Check(handoffs > 0, name + ".made", "no hand-off was made");
    r_->Check(longest < Ms(1000), name + ".never-waits",
              Fmt("a hand-off took %.1f ms across start-up or shut-down", longest));
    rogue_handoffs_ += handoffs;
}

// Start-up while started leaves the running instance alone: no second window, worker, lock or
// allocation, nothing written, nothing asked; one shut-down then releases everything.
void Validator::OrderSecondStartUp()
{
    const std::string name = "order.second-start-up";
    if (!CleanInit(Other()))
        return;
    const bool playing = Chance(0.5);
    if (playing) {
        caller_.feeder().SetRate(500);
        caller_.feeder().Open();
        CheckedStart(Other());
        PlayFor(Uniform(5, 30));
    }
    BeforeOp();
    const PluginCalls c0 = Calls();
    const int presents0 = Presents().total;
    const Caller::InitOutcome out = caller_.Init(Fault::kNone, Other());
    const PluginCalls c1 = Calls();
    r_->Check(out.text.empty() && out.disables == 0, name + ".quiet",
              Fmt("the second start-up wrote %s and made %d disable request(s)",
                  Quote(out.text).c_str(), out.disables));
    // While playing, the worker allocates entries meanwhile: allocations count only when idle.
    const int allocations = playing ? 0 : c1.allocations - c0.allocations;
    r_->Check(c1.windows == c0.windows && c1.threads_created == c0.threads_created &&
                  c1.mutexes_created == c0.mutexes_created && allocations == 0,
              name + ".leaves-it-alone",
              Fmt("the second start-up opened %d window(s), started %d thread(s), created %d "
                  "mutex(es) and made %d allocation(s)",
                  c1.windows - c0.windows, c1.threads_created - c0.threads_created,
                  c1.mutexes_created - c0.mutexes_created, allocations));
    r_->Check(playing || Presents().total == presents0, name + ".nothing-presented",
              Fmt("the second start-up presented %d picture(s)", Presents().total - presents0));
    r_->Check(LogoSurfacesAlive() == 1, name + ".one-logo",
              Fmt("%d logo surfaces after the second start-up", LogoSurfacesAlive()));
    tap_seen_ = caller_.tap().Mark();
    // Init() forgot that playback runs; the plug-in did not.
    if (playing)
        caller_.Start(false);
    AfterOp();
    CheckedCleanup(Other());
    CheckAllReleased(name + ".one-shut-down-releases-all", "after one shut-down");
}

// The worker's own disable request answered on the worker, then the library unloaded without
// another start-up or shut-down, as the player does with a plug-in it disabled: its thread
// joined and its lock destroyed by then.
void Validator::OrderUnloadAfterWorkerShutdown()
{
    const std::string name = "order.unload-after-worker-shut-down";
    if (!StartPlaying(1000, 5, 30))
        return;
    EntryFault();
    must_init_ = false;
    BeforeOp();
    caller_.Unload();
    CheckAllReleased(name + ".all-released", "when the library was unloaded");
    LoadAgain();
    AfterOp();
}

// A block handed off before a shut-down is not drawn after the next start-up: only blocks
// handed off since then are.
void Validator::OrderNoBlockFromBeforeShutDown()
{
    const std::string name = "order.no-block-from-before-shut-down";
    if (!CleanInit(false))
        return;
    caller_.feeder().Close();
    BeforeOp();
    caller_.HandOff(SampleForAmplitude(Uniform(25, 190)), SampleForAmplitude(Uniform(25, 190)));
    ++main_handoffs_;
    AfterOp();
    CheckedCleanup(false);
    if (!CleanInit(false))
        return;
    CheckedStart(false);
    const long f0 = hooks::FramesBegun();
    SleepMs(Ms(100));
    r_->Check(hooks::FramesBegun() == f0, name + ".nothing-drawn",
              Fmt("%ld frame(s) drawn after start-up with no block handed off since",
                  hooks::FramesBegun() - f0));
    // A block handed off now is drawn.
    caller_.HandOff(SampleForAmplitude(Uniform(25, 190)), SampleForAmplitude(Uniform(25, 190)));
    ++main_handoffs_;
    const long long deadline = MonotonicMs() + Ms(2000);
    while (hooks::FramesBegun() == f0 && MonotonicMs() < deadline)
        SleepMs(2);
    r_->Check(hooks::FramesBegun() > f0, name + ".fresh-block-drawn",
              "a block handed off after the start-up was not drawn");
    CheckedCleanup(false);
}

void Validator::StageOrders()
{
    watch::SetStage(7);
    std::printf("stage 7: %d rounds of hostile call orders, race windows widened\n",
                o_.fault_rounds);
    std::fflush(stdout);
    const long failed0 = r_->failed();
    // The widened race windows slow shut-downs, frames and hand-offs on purpose: what is measured
    // here does not count towards the limits.
    for (double ms : hooks::TakeFrameDurations())
        frames_.Add(ms);
    caller_.feeder().TakeDurations(&handoff_all_, &handoff_frame_);
    measuring_ = false;
    std::vector<int> order;
    for (int i = 0; i < kOrderCount; ++i)
        order.push_back(i);
    for (int round = 0; round < o_.fault_rounds; ++round) {
        std::shuffle(order.begin(), order.end(), rng_);
        for (int which : order) {
            std::printf("  round %d: %s\n", round + 1, kOrderNames[which]);  // a crash shows where
            switch (which) {
            case 0: OrderPlayControlDuringWorkerShutdown(); break;
            case 1: OrderHandOffsAcrossStartUpAndShutDown(); break;
            case 2: OrderSecondStartUp(); break;
            case 3: OrderUnloadAfterWorkerShutdown(); break;
            default: OrderNoBlockFromBeforeShutDown(); break;
            }
            if (caller_.running() || must_init_)
                CheckedCleanup(false);
            must_init_ = false;
        }
    }
    Series widened_handoffs;
    Series widened_during_frames;
    caller_.feeder().TakeDurations(&widened_handoffs, &widened_during_frames);
    hooks::TakeFrameDurations();
    measuring_ = true;
    const long failed = r_->failed() - failed0;
    std::printf("  play control presses during the worker's shut-down: %ld; hand-offs from a "
                "thread of their own: %ld; %s\n",
                press_total_, rogue_handoffs_,
                failed == 0 ? "every check held" : "SOME CHECKS FAILED");
}
