// SPDX-License-Identifier: GPL-2.0-or-later
// --stats: hand-off and present counts, hand-off-to-present latency, and the CPU time of the
// plug-in's own threads while idle and while playing.
#ifndef VPGLS_PLAYER_STATS_H
#define VPGLS_PLAYER_STATS_H

#include <sys/types.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

long long MonotonicNs();
std::set<pid_t> ThreadIds();       // the process's threads, from /proc/self/task
long long ThreadCpuNs(pid_t tid);  // -1 when the thread is gone
// The thread's context switches, voluntary and not: each sleep it wakes from is one.
long long ThreadContextSwitches(pid_t tid);  // -1 when the thread is gone
long long ThisThreadCpuNs();

// Durations in milliseconds, in the same memory however many come (--stats may run for days):
// the count, the shortest and the longest exactly, and the rest counted in bins whose bounds
// grow by 1 % from 1 microsecond to 10,000 s. A percentile (nearest rank) is the middle of
// its bin on a logarithmic scale, within 0.5 % of the value a sorted list would give (within
// 1 microsecond below that), and never beyond the shortest or the longest.
class Distribution {
public:
    void Add(double ms);
    void Clear();
    long long count() const { return count_; }
    // p from 0 (the shortest) to 100 (the longest); 0 when empty.
    double Percentile(double p) const;

private:
    static constexpr double kFloorMs = 1e-3;
    static constexpr double kCeilingMs = 1e7;
    static constexpr double kBinRatio = 1.01;
    // Bin 0 holds what is below the floor; then one bin per 1 % up to the ceiling.
    static constexpr int kBins = 2316;
    static int BinOf(double ms);

    std::array<long long, kBins> bins_{};
    long long count_ = 0;
    double min_ = 0;
    double max_ = 0;
};

class StatsRecorder {
public:
    // On the player's main thread, just before and just after each render_pcm call; the
    // hand-off time is the one before.
    void OnHandoffBegin(long long t_before_ns);
    void OnHandoffEnd();
    // In the SDL_UpdateRect interposer on a thread other than the main one, after the real
    // call: when it returned, and the CPU time the call took on that thread.
    void OnWorkerPresent(long long t_ns, long long present_cpu_ns, pid_t tid);
    void OnMainPresent();

    // The threads that the plug-in's start-up created.
    void set_plugin_threads(std::set<pid_t> tids) { plugin_threads_ = std::move(tids); }
    const std::set<pid_t> &plugin_threads() const { return plugin_threads_; }
    void SetIdle(double seconds, long long cpu_ns, bool measured);
    void BeginPlayback();  // reads the plug-in threads' CPU clocks
    // Again, before playback stop; the worker still lives. Later hand-offs and presents are
    // not counted. played_ns is the time spent playing, as --seconds counts it: without the
    // time paused or stopped (SIGSTOP, Ctrl-Z), which the rates leave out.
    void EndPlayback(long long played_ns);

    void Report(std::FILE *out, const std::string &video) const;

private:
    mutable std::mutex mutex_;
    std::set<pid_t> plugin_threads_;
    long long last_handoff_ns_ = 0;
    long long handoff_seq_ = 0;
    bool in_flight_ = false;
    long long pending_ns_ = 0;
    long long presented_seq_ = 0;
    long long handoffs_ = 0;
    long long worker_presents_ = 0;
    long long main_presents_ = 0;
    long long unattributed_ = 0;
    long long present_cpu_ns_ = 0;
    pid_t presenter_ = 0;
    Distribution latencies_ms_;
    // From one hand-off to the next; and the blocks that came sooner after the worker's last
    // present than a frame period, which the worker may hold back until the period is over.
    Distribution intervals_ms_;
    long long last_present_ns_ = 0;
    bool last_handoff_early_ = false;
    long long early_handoffs_ = 0;
    Distribution free_latencies_ms_;  // of the frames of the other blocks

    bool idle_measured_ = false;
    double idle_seconds_ = 0;
    long long idle_cpu_ns_ = 0;

    long long played_ns_ = 0;
    bool frozen_ = false;
    std::vector<std::pair<pid_t, long long>> cpu_begin_;
    std::vector<std::pair<pid_t, long long>> cpu_end_;
};

#endif  // VPGLS_PLAYER_STATS_H
