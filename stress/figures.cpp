// SPDX-License-Identifier: GPL-2.0-or-later
// What a run prints after its stages: the picture checks by name (stage 4) and the measured
// limits with their checks (stage 6).
#include "stress_test.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hooks.h"
#include "watch.h"

namespace {

// How often the worker may wake while started and stopped, with nothing to do.
constexpr int kIdleWakesPerSecond = 4;

}  // namespace

void StressTest::PrintPictures()
{
    watch::SetStage(4);
    std::printf(
        "stage 4: pictures around playback start and stop (checked in stages 2, 3 and 5)\n");
    const char *names[] = {"stop.logo",
                           "stop.presents-logo",
                           "stop.no-frame-until-start",
                           "stop.no-worker-present",
                           "start.empty-grid",
                           "start.pending-block-drawn",
                           "frame.from-fresh-block",
                           "frame.latest-block-only",
                           "frame.only-from-fresh-blocks",
                           "startup.logo",
                           "startup.logo-matches-file"};
    for (const char *name : names)
        std::printf("  %-30s %6ld passed, %ld failed\n", name, r_->Passed(name), r_->Failed(name));
    std::printf("  logo reference: %s\n", logo_checked_by_file_
                                              ? ("checked against " + o_.logo_file).c_str()
                                              : "the first start-up's picture (no --logo named)");
    std::printf("  grid not observable at a start during playback (a frame presented around it): "
                "%ld\n",
                grid_unobserved_);
    std::printf("  known-block probes: %ld; stops right after a start: %ld\n", probes_,
                quick_stops_);
}

void StressTest::PrintLimits()
{
    watch::SetStage(6);
    std::printf("stage 6: limits\n");
    for (double ms : hooks::TakeFrameDurations())
        frames_.Add(ms);
    caller_.feeder().TakeDurations(&handoff_all_, &handoff_frame_);

    // The worker holds shut-down up by at most the frame in progress and the wake that shut-down
    // sends it, which the slack covers with a loaded machine's delays: however long the worker
    // may sleep, shut-down ends that sleep. The rest of shut-down is releasing, of which the
    // display library's own SDL_Quit takes the most. These bounds are durations, which a loaded
    // machine stretches: verdicts of the strict run only, as a benchmark's targets are. Every run
    // judges what they stand for by order instead (shutdown.waits-for-the-frame,
    // shutdown.idle-worker-woken, handoff.never-waits-for-a-frame, after every operation).
    auto timed = [this](bool ok, const char *name, const std::string &detail) {
        if (o_.strict)
            r_->Check(ok, name, detail);
    };
    const char *judged = o_.strict ? "judged" : "printed only, judged with --strict";
    const double frame_max = frames_.max();
    const double slack = o_.slack_ms * o_.slow;
    const double bound = frame_max + slack;
    const double idle_bound = slack;
    Series joins = joins_idle_;
    joins.Merge(joins_playing_);
    const double shutdown_max = std::max(shutdown_idle_.max(), shutdown_playing_.max());
    std::printf("  frames (surface lock to the worker's next wait, slowed ones included): %s\n",
                frames_.Summary().c_str());
    std::printf("  shut-down, idle:     %s\n", shutdown_idle_.Summary().c_str());
    std::printf("  shut-down, playing:  %s\n", shutdown_playing_.Summary().c_str());
    std::printf("    of it, the wait for the worker, idle:    %s\n", joins_idle_.Summary().c_str());
    std::printf("    of it, the wait for the worker, playing: %s\n",
                joins_playing_.Summary().c_str());
    std::printf("    of it, SDL_Quit:                         %s\n", quits_.Summary().c_str());
    std::printf("    the worker's wake, from the call to the end of its wait: %s\n",
                shutdown_wakes_.Summary().c_str());
    std::printf("  shut-downs while the worker's frame was held (not in the figures above): %ld, "
                "%ld returned only after the frame was let go\n",
                held_shutdowns_, r_->Passed("shutdown.waits-for-the-frame"));
    std::printf("  bound on the wait (%s): the frame in progress + slack for the wake = %.1f + "
                "%.0f = %.1f ms (idle: %.1f ms); on the whole shut-down: that + the longest "
                "SDL_Quit = %.1f ms\n",
                judged, frame_max, slack, bound, idle_bound, bound + quits_.max());
    timed(joins.max() <= bound, "limits.shutdown-wait",
          Fmt("the longest wait for the worker took %.1f ms, over the bound of %.1f ms",
              joins.max(), bound));
    timed(joins_idle_.max() <= idle_bound, "limits.shutdown-wait-idle",
          Fmt("the longest wait for an idle worker took %.1f ms, over %.1f ms", joins_idle_.max(),
              idle_bound));
    timed(shutdown_max <= bound + quits_.max(), "limits.shutdown",
          Fmt("the longest shut-down took %.1f ms, over the bound of %.1f ms", shutdown_max,
              bound + quits_.max()));
    r_->Check(held_shutdowns_ > 0, "limits.shutdown-during-frame-exercised",
              "no shut-down was made while the worker's frame was held");

    const double handoff_bound = o_.handoff_ms * o_.slow;
    std::printf("  hand-offs from the PCM thread:   %s\n", handoff_all_.Summary().c_str());
    std::printf("    while a frame was drawn:       %s\n", handoff_frame_.Summary().c_str());
    std::printf("    while a frame was held:        %s\n", handoff_held_.Summary().c_str());
    std::printf("    from the player's threads:     %ld\n", main_handoffs_);
    std::printf("  bound on one hand-off (%s): %.1f ms\n", judged, handoff_bound);
    const double handoff_max = std::max(handoff_all_.max(), handoff_held_.max());
    timed(handoff_max <= handoff_bound, "limits.handoff",
          Fmt("the longest hand-off took %.2f ms, over %.1f ms", handoff_max, handoff_bound));
    r_->Check(handoff_frame_.count() > 0 || handoff_held_.count() > 0, "limits.handoff-exercised",
              "no hand-off was made while the worker drew a frame");

    const hooks::WaitLog waits = hooks::Waits();
    std::printf("  worker waits: %ld (%ld without a time limit, the longest limit %d ms); "
                "wakes: %ld, %ld of them because the time ran out\n",
                waits.waits, waits.unlimited, waits.longest_limit_ms, waits.wakes, waits.timed_out);
    const double idle_rate =
        idle_seconds_ > 0 ? static_cast<double>(idle_wakes_) / idle_seconds_ : 0;
    // Stopped, the worker sleeps until the window, play control or shut-down wakes it, so
    // between two operations it has nothing to wake for: the rate leaves room for its safety
    // time-out, the one more for a run with little idle time.
    const double idle_allowed = kIdleWakesPerSecond * idle_seconds_ + 1;
    std::printf("  idle (started, stopped): %ld stretches between operations, %.1f s in all; the "
                "worker woke %ld times in them after their first wake, %.1f a second (bound: %d a "
                "second + 1 = %.0f)\n",
                idle_stretches_, idle_seconds_, idle_wakes_, idle_rate, kIdleWakesPerSecond,
                std::floor(idle_allowed));
    r_->Check(static_cast<double>(idle_wakes_) <= idle_allowed, "limits.idle-wakes",
              Fmt("the stopped worker woke %ld times in %.1f s of idle stretches (%.1f a second, "
                  "over %d a second)",
                  idle_wakes_, idle_seconds_, idle_rate, kIdleWakesPerSecond));

    if (o_.check_memory) {
        const long rss_growth = rss_after_ - rss_before_;
        const long heap_growth = heap_after_ - heap_before_;
        std::printf("  memory: resident %ld KiB -> %ld KiB (%+ld), heap in use %ld KiB -> %ld KiB "
                    "(%+ld)\n",
                    rss_before_, rss_after_, rss_growth, heap_before_, heap_after_, heap_growth);
        // libX11 keeps some 30 bytes of input-method strings per connection (see the leak
        // suppressions); the allowance per start-up covers that, not a lost frame's history.
        const long heap_bound = 128 + startups_ / 2;
        std::printf("  bounds: heap %ld KiB (128 + 0.5 per start-up, %ld start-ups), resident "
                    "8192 KiB\n",
                    heap_bound, startups_);
        r_->Check(heap_growth <= heap_bound, "limits.memory-heap",
                  Fmt("the heap in use grew by %ld KiB over the run", heap_growth));
        r_->Check(rss_growth <= 8192, "limits.memory-resident",
                  Fmt("the resident memory grew by %ld KiB over the run", rss_growth));
    } else {
        std::printf(
            "  memory: not checked (--skip-memory, or a sanitizer's or valgrind's allocator "
            "that keeps freed memory; their leak check runs at exit instead)\n");
    }
}
