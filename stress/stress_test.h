// SPDX-License-Identifier: GPL-2.0-or-later
// The stress test's stages over one loaded plug-in: descriptor, start-up/shut-down cycles,
// random call sequences, injected faults, and the pictures and limits checked throughout.
#ifndef VPGLS_STRESS_STRESS_TEST_H
#define VPGLS_STRESS_STRESS_TEST_H

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "caller.h"
#include "interpose.h"
#include "loader.h"
#include "picture_model.h"
#include "hooks.h"
#include "report.h"

// The waits for what the worker's held frame must not hold up (a hand-off, shut-down): long
// enough to catch only a wait for the frame. And the bound on shut-down's wait for an idle
// worker: far above any scheduling delay, well under the worker's own safety time-out of 2 s, so
// it tells a woken worker from one whose time-out ended its sleep. Both times --slow.
constexpr int kHeldWaitMs = 5000;
constexpr int kIdleWokenMs = 1000;

struct Options {
    std::string plugin;
    std::string logo_file;  // the logo picture the plug-in shows ("": not checked against one)
    double seconds = 10;    // random call sequences
    int cycles = 24;        // start-up/shut-down cycles
    int fault_rounds = 2;   // rounds of every fault, each round in a new random order
    std::uint64_t seed = 0;
    bool strict = false;
    double slack_ms = 30;    // allowance on the shut-down bound: the wake, a loaded machine
    double handoff_ms = 10;  // bound on one PCM hand-off
    double slow = 1;         // factor on every bound and time-out (sanitizers, valgrind)
    int timeout_ms = 0;      // bound on one call into the plug-in (0: 10 s times slow)
    bool check_memory = true;
};

class StressTest {
public:
    StressTest(const Options &options, Report *report);
    ~StressTest();
    // Runs every stage; returns the process exit status.
    int Run();
    // The one verdict line of the run, once it has run.
    const std::string &verdict() const { return verdict_; }

private:
    using Clock = std::chrono::steady_clock;

    // Stages.
    bool StageDescriptor();
    void HeldFrameCycle();
    void StageCycles();
    void StageRandom();
    void StageFaults();
    void PrintPictures();
    void PrintLimits();

    // Checked operations.
    bool CleanInit(bool other);
    void FaultInit(Fault fault, bool other);
    void EntryFault();
    // during_frame: made while the worker's frame is held, when PCM flows during playback.
    void CheckedCleanup(bool other, bool during_frame = false);
    double CleanupDuringFrame(const hooks::JoinLog &j0);
    void CheckedStart(bool other);
    void CheckedStop(bool other);
    void Probe();
    void StopRightAfterStart();
    void Silence(int ms);
    void Reload();
    void LoadAgain();
    void EmptyCallbacks();
    void PlayFor(int ms);

    // Around every operation.
    void BeforeOp();
    void AfterOp();
    void CheckDescriptorKept(const char *when);
    void CheckSignalsKept(const char *when);
    void CheckReleased(const char *when);
    bool LogoCheck(const Picture &picture, const char *name, const char *when);

    // Helpers.
    template <typename Op>
    const Op &Pick(const std::vector<Op> &table);
    bool Chance(double p);
    int Uniform(int lo, int hi);
    bool Other();
    int Ms(int ms) const;
    static bool ThreadAlive(int tid);
    bool WaitThreadGone(int tid, int timeout_ms);
    void MeasureMemory(long *rss_kib, long *heap_kib);
    void RecordShutdown(double ms, bool was_playing);
    void OpenInterval(long blocks_before);
    void CloseInterval();

    Options o_;
    Report *r_;
    std::string load_error_;  // the loader's one line when the file did not load
    std::string verdict_;
    std::mt19937_64 rng_;
    Caller caller_;
    bool on_x11_ = false;

    VisPlugin snapshot_{};  // the descriptor as the player left it
    struct Disposition {
        void *handler;
        int flags;
    };
    std::vector<Disposition> signals_;
    Picture logo_;  // the logo screen as the first clean start-up showed it
    bool logo_checked_by_file_ = false;
    bool quiet_ = false;  // nothing may be presented until the next operation
    int quiet_total_ = 0;
    int quiet_barred_ = 0;
    bool must_init_ = false;      // a fault came: the next operation is a clean start-up
    long tap_seen_ = 0;           // stderr bytes accounted for
    bool interval_open_ = false;  // a playback interval: its frames against its hand-offs
    long interval_blocks_ = 0;
    long interval_frames_ = 0;
    bool idle_open_ = false;  // an idle stretch: started, not playing, between two operations
    Clock::time_point idle_since_;
    long idle_wakes0_ = 0;

    // Figures.
    long ops_ = 0;
    long faults_ = 0;
    long startups_ = 0;
    long main_handoffs_ = 0;
    long reloads_ = 0;
    long cycles_idle_ = 0;
    long cycles_playing_ = 0;
    long probes_ = 0;
    long quick_stops_ = 0;
    long held_shutdowns_ = 0;  // shut-downs made while the worker's frame was held
    long grid_unobserved_ = 0;
    long rss_before_ = 0;
    long heap_before_ = 0;
    long rss_after_cycles_ = 0;
    long heap_after_cycles_ = 0;
    long rss_after_ = 0;
    long heap_after_ = 0;
    Series shutdown_idle_;
    Series shutdown_playing_;
    Series joins_idle_;
    Series joins_playing_;
    Series quits_;
    Series shutdown_wakes_;
    Series frames_;
    Series handoff_all_;
    Series handoff_frame_;
    Series handoff_held_;
    Series startup_;
    double random_seconds_ = 0;
    double idle_seconds_ = 0;  // the idle stretches' time and the worker's wakes in them
    long idle_wakes_ = 0;
    long idle_stretches_ = 0;
};

#endif  // VPGLS_STRESS_STRESS_TEST_H
