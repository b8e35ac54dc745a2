// SPDX-License-Identifier: GPL-2.0-or-later
// A stress test run: its stages in order, the verdict, and the helpers every stage uses.
#include "stress_test.h"

#include <sys/stat.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "common.h"
#include "hooks.h"
#include "lines.h"
#include "watch.h"

// Drives one plug-in through the stages in a fixed order and turns the shared report into a
// verdict and an exit status. Run records the signal dispositions and the stderr position first,
// as the baseline for later checks. A failed descriptor stage ends the run at once, while failures
// in later stages gather in the report until the end. Random choices draw from one seeded
// generator, and time-outs made with Ms stretch with the slow factor.
StressTest::StressTest(const Options &options, Report *report)
    : o_(options), r_(report), rng_(options.seed), caller_(options.plugin)
{
    // Ms reads o_, which the initialiser list has already filled; a slow factor of 2 makes this
    // 4000.
    hooks::SetHoldTimeoutMs(Ms(2000));
    caller_.set_report(report);
}

StressTest::~StressTest() = default;

// Each call advances rng_, so an added or removed draw changes every later choice made under the
// same seed.
bool StressTest::Chance(double p)
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

// Both ends are included, and lo must not exceed hi.
int StressTest::Uniform(int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
}

bool StressTest::Other()
{
    return Chance(0.3);
}

// The product is cut towards zero: 5 ms at a factor of 1.5 gives 7.
int StressTest::Ms(int ms) const
{
    return static_cast<int>(ms * o_.slow);
}

// Linux lists a process's threads under /proc/self/task, so tid must be the kernel's thread id,
// not a pthread_t.
bool StressTest::ThreadAlive(int tid)
{
    struct stat st {};
    return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) == 0;
}

// The deadline is tested only after the thread was found alive, so even a time-out of 0 looks
// once.
bool StressTest::WaitThreadGone(int tid, int timeout_ms)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (ThreadAlive(tid)) {
        if (Clock::now() > deadline)
            return false;
        SleepMs(1);
    }
    return true;
}

void StressTest::MeasureMemory(long *rss_kib, long *heap_kib)
{
    *rss_kib = 0;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> *rss_kib;
            break;
        }
        // Drops the rest of the line, so that the next read starts at a key and not at a value.
        std::string rest;
        std::getline(status, rest);
    }
    // uordblks leaves out blocks that malloc maps separately; hblkhd adds those, so large
    // allocations count too.
    const struct mallinfo2 mi = mallinfo2();
    *heap_kib = static_cast<long>((mi.uordblks + mi.hblkhd) / 1024);
}

void StressTest::OpenInterval(long blocks_before)
{
    interval_open_ = true;
    interval_blocks_ = blocks_before;
    interval_frames_ = hooks::FramesBegun();
}

// Each frame takes the fresh-block flag that one hand-off raised; one block may have been left
// pending from before the start.
void StressTest::CloseInterval()
{
    // Closing twice, or without an open interval, adds no check.
    if (!interval_open_)
        return;
    interval_open_ = false;
    const long frames = hooks::FramesBegun() - interval_frames_;
    const long blocks = caller_.feeder().blocks() - interval_blocks_;
    // With 10 blocks handed off, 11 frames still pass and 12 fail.
    r_->Check(
        frames <= blocks + 1, "frame.only-from-fresh-blocks",
        Fmt("%ld frames during a playback in which %ld blocks were handed off", frames, blocks));
}

void StressTest::RecordShutdown(double ms, bool was_playing)
{
    (was_playing ? shutdown_playing_ : shutdown_idle_).Add(ms);
}

int StressTest::Run()
{
    for (int sig : kSignals) {
        struct sigaction sa {};
        // A null new action only reads the current one.
        sigaction(sig, nullptr, &sa);
        signals_.push_back({reinterpret_cast<void *>(sa.sa_handler), sa.sa_flags & ~kRestorerFlag});
    }
    caller_.tap().Begin();
    tap_seen_ = caller_.tap().Mark();

    if (!StageDescriptor()) {
        caller_.tap().End();
        verdict_ = "FAIL: stage 1 descriptor: " + load_error_;
        return 1;
    }
    watch::SetStage(2);
    // A first cycle warms the display library up; the measurements start after it.
    CleanInit(false);
    {
        char driver[64] = "?";
        SDL_VideoDriverName(driver, sizeof driver);
        SDL_Surface *w = Window();
        std::printf("  video driver %s, window %dx%d at %d bits per pixel\n", driver, w ? w->w : 0,
                    w ? w->h : 0, w ? w->format->BitsPerPixel : 0);
    }
    CheckedCleanup(false);
    HeldFrameCycle();
    MeasureMemory(&rss_before_, &heap_before_);

    StageCycles();
    StageRandom();
    StageFaults();
    // Shuts down whatever the last stages left behind, so that the final memory figures are not
    // taken from a running plug-in.
    if (caller_.running() || must_init_)
        CheckedCleanup(false);
    BeforeOp();  // the last quiet period and stderr
    MeasureMemory(&rss_after_, &heap_after_);
    caller_.tap().End();

    PrintPictures();
    PrintLimits();

    std::printf("X connection refusals retried: %d\n", Caller::refusals_total());
    std::printf("figures: %ld operations, %ld faults injected, %ld hand-offs\n", ops_, faults_,
                handoff_all_.count() + main_handoffs_);
    if (r_->failed() > 0) {
        std::printf("failures:\n");
        r_->PrintFailures(stdout);
    }
    caller_.Unload();
    std::printf("checks: %ld passed, %ld failed\n", r_->passed(), r_->failed());
    if (r_->failed() == 0) {
        verdict_ = Fmt("PASS: all 6 stages ran, %ld checks held (seed %llu)", r_->passed(),
                       static_cast<unsigned long long>(o_.seed));
        return 0;
    }
    // The verdict names the first failure, since later ones may only follow from it; the full list
    // is printed above.
    const int stage = r_->first_failure_stage();
    verdict_ = Fmt("FAIL: stage %d %s: ", stage, StageName(stage)) + r_->first_failure();
    return 1;
}
