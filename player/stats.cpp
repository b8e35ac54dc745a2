// SPDX-License-Identifier: GPL-2.0-or-later
// Figures for --stats: clocks, per-thread CPU time by thread id, percentiles and the report.
#include "stats.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The plug-in's shortest time from one frame to the next.
constexpr long long kFramePeriodNs = 10000000;

}  // namespace

// Counts from an arbitrary start and ignores changes of the wall clock, so only the difference of
// two readings means anything. Hand-offs and presents are both stamped on this scale, which lets
// times taken on different threads be subtracted.
long long MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A snapshot: threads may start or end while the directory is read. An empty set means the
// directory could not be opened, as a running process has at least one thread.
std::set<pid_t> ThreadIds()
{
    std::set<pid_t> ids;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return ids;
    while (dirent *entry = readdir(dir)) {
        // The entries "." and ".." parse as 0 and are dropped by the test below.
        const long id = std::strtol(entry->d_name, nullptr, 10);
        if (id > 0)
            ids.insert(static_cast<pid_t>(id));
    }
    closedir(dir);
    return ids;
}

// The complement of the id sits above three low bits: 4 selects a thread rather than a process, 2
// the scheduler's run time. Thread 1000 gives (-1001 * 8) | 6 = -8002. The shift is done unsigned
// because the complement would be negative as an int.
long long ThreadCpuNs(pid_t tid)
{
    // The kernel's clock id for another thread of this process: what pthread_getcpuclockid
    // computes, from the thread id instead of a pthread_t the plug-in never shows.
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6U);
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return -1;
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long ThreadContextSwitches(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/status", static_cast<int>(tid));
    std::FILE *f = std::fopen(path, "re");
    if (f == nullptr)
        return -1;
    long long switches = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // Both prefixes are matched from the start of the line, so the shorter one does not also
        // match the "nonvoluntary" line. Each includes the colon, so strchr below cannot return
        // null.
        if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0 ||
            std::strncmp(line, "nonvoluntary_ctxt_switches:", 27) == 0)
            switches += std::strtoll(std::strchr(line, ':') + 1, nullptr, 10);
    }
    std::fclose(f);
    return switches;
}

long long ThisThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Bin b from 1 on covers kFloorMs * 1.01^(b-1) up to kFloorMs * 1.01^b. For 1 ms, log(1000) /
// log(1.01) is 694.2, hence bin 695.
int Distribution::BinOf(double ms)
{
    // Written as a negation so that NaN also lands in bin 0, along with negative durations, and
    // never reaches the logarithm.
    if (!(ms >= kFloorMs))
        return 0;
    const int bin = 1 + static_cast<int>(std::floor(std::log(ms / kFloorMs) / std::log(kBinRatio)));
    // The last bin also takes finite durations beyond the ceiling; max_ still holds their exact
    // longest.
    return std::min(bin, kBins - 1);
}

void Distribution::Add(double ms)
{
    ++bins_[static_cast<size_t>(BinOf(ms))];
    // The first duration replaces the 0 that stands for empty; otherwise the minimum would stay at
    // 0. So count_ must go up only after both tests.
    min_ = count_ == 0 ? ms : std::min(min_, ms);
    max_ = count_ == 0 ? ms : std::max(max_, ms);
    ++count_;
}

void Distribution::Clear()
{
    bins_.fill(0);
    count_ = 0;
    min_ = max_ = 0;
}

double Distribution::Percentile(double p) const
{
    if (count_ == 0)
        return 0;
    // Nearest rank.
    long long rank =
        static_cast<long long>(std::ceil(p / 100.0 * static_cast<double>(count_) - 1e-9));
    // The 1e-9 taken off above keeps a product that rounding left just over a whole number from
    // moving up a rank. p = 0 gives rank 0, raised here to 1; the median of 10 durations is rank
    // 5.
    rank = std::max(1LL, std::min(rank, count_));
    if (rank == 1)
        return min_;
    if (rank == count_)
        return max_;
    long long seen = 0;
    int bin = 0;
    // Stops at the bin in which the running count reaches the rank.
    while (bin < kBins - 1 && seen + bins_[static_cast<size_t>(bin)] < rank)
        seen += bins_[static_cast<size_t>(bin++)];
    // Half a step back in the exponent is the bin's logarithmic middle: bin 695 gives about 1.0028
    // ms.
    const double middle =
        bin == 0 ? kFloorMs / 2 : kFloorMs * std::pow(kBinRatio, static_cast<double>(bin) - 0.5);
    // Three durations of exactly 1 ms thus give a median of 1 ms, not 1.0028.
    return std::max(min_, std::min(middle, max_));
}

void StatsRecorder::OnHandoffBegin(long long t_before_ns)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (frozen_)
        return;
    // The worker may present while render_pcm still runs. The new time therefore waits in
    // pending_ns_, and last_handoff_ns_ keeps describing the previous block until OnHandoffEnd.
    in_flight_ = true;
    pending_ns_ = t_before_ns;
}

void StatsRecorder::OnHandoffEnd()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (frozen_ || !in_flight_)
        return;
    in_flight_ = false;
    // The first block of a playback has no predecessor in it, so n blocks give n - 1 intervals.
    if (handoffs_ > 0)
        intervals_ms_.Add(static_cast<double>(pending_ns_ - last_handoff_ns_) / 1e6);
    // 0 means no worker present yet. With a present at 100 ms, a hand-off at 104 ms is early and
    // one at 112 ms is not.
    last_handoff_early_ = last_present_ns_ != 0 && pending_ns_ - last_present_ns_ < kFramePeriodNs;
    if (last_handoff_early_)
        ++early_handoffs_;
    last_handoff_ns_ = pending_ns_;
    ++handoff_seq_;
    ++handoffs_;
}

void StatsRecorder::OnWorkerPresent(long long t_ns, long long present_cpu_ns, pid_t tid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (frozen_)
        return;
    ++worker_presents_;
    present_cpu_ns_ += present_cpu_ns;
    presenter_ = tid;
    // Kept because the in-flight case below must judge the block against the present before this
    // one.
    const long long previous_present_ns = last_present_ns_;
    last_present_ns_ = t_ns;
    // A worker frame is drawn from the latest block handed over; a block that a newer one
    // replaced before the worker took it is never presented. During a hand-off the frame is
    // from the previous block if that one has not been presented yet, else from the new one.
    if (handoff_seq_ > presented_seq_) {
        // Jumps to the newest block: with 3 presented and 5 handed over, block 4 gets no latency
        // and Report counts it as not presented.
        presented_seq_ = handoff_seq_;
        const double latency_ms = static_cast<double>(t_ns - last_handoff_ns_) / 1e6;
        latencies_ms_.Add(latency_ms);
        if (!last_handoff_early_)
            free_latencies_ms_.Add(latency_ms);
    } else if (in_flight_) {
        // The number OnHandoffEnd is about to give this block, so a second present of it is not
        // counted as a new one.
        presented_seq_ = handoff_seq_ + 1;
        const double latency_ms = static_cast<double>(t_ns - pending_ns_) / 1e6;
        latencies_ms_.Add(latency_ms);
        if (previous_present_ns == 0 || pending_ns_ - previous_present_ns >= kFramePeriodNs)
            free_latencies_ms_.Add(latency_ms);
    } else {
        ++unattributed_;
    }
}

void StatsRecorder::OnMainPresent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (frozen_)
        return;
    ++main_presents_;
}

void StatsRecorder::SetIdle(double seconds, long long cpu_ns, bool measured)
{
    std::lock_guard<std::mutex> lock(mutex_);
    idle_seconds_ = seconds;
    idle_cpu_ns_ = cpu_ns;
    idle_measured_ = measured;
}

namespace {

// A thread that is gone stays in the list with -1, which Report rejects.
std::vector<std::pair<pid_t, long long>> ReadClocks(const std::set<pid_t> &tids)
{
    std::vector<std::pair<pid_t, long long>> clocks;
    for (pid_t tid : tids)
        clocks.emplace_back(tid, ThreadCpuNs(tid));
    return clocks;
}

long long Find(const std::vector<std::pair<pid_t, long long>> &clocks, pid_t tid)
{
    for (const auto &c : clocks)
        if (c.first == tid)
            return c.second;
    return -1;
}

}  // namespace

// The plug-in's threads must have been set before this, as only their clocks are read.
void StatsRecorder::BeginPlayback()
{
    std::lock_guard<std::mutex> lock(mutex_);
    played_ns_ = 0;
    frozen_ = false;
    cpu_begin_ = ReadClocks(plugin_threads_);
    handoffs_ = 0;
    worker_presents_ = 0;
    main_presents_ = 0;
    unattributed_ = 0;
    present_cpu_ns_ = 0;
    latencies_ms_.Clear();
    intervals_ms_.Clear();
    free_latencies_ms_.Clear();
    // Back to "no present yet", so that the first block is not judged against a present of an
    // earlier playback.
    last_present_ns_ = 0;
    last_handoff_early_ = false;
    early_handoffs_ = 0;
}

void StatsRecorder::EndPlayback(long long played_ns)
{
    std::lock_guard<std::mutex> lock(mutex_);
    played_ns_ = played_ns;
    // Read while the worker lives; a thread that had ended would give -1 and leave its CPU time
    // unmeasured.
    cpu_end_ = ReadClocks(plugin_threads_);
    frozen_ = true;
}

void StatsRecorder::Report(std::FILE *out, const std::string &video) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const double seconds = static_cast<double>(played_ns_) / 1e9;
    // With no playing time the rates print as 0 instead of dividing by zero.
    const double per_s = seconds > 0 ? 1.0 / seconds : 0;
    std::fprintf(out, "vpgls-play stats: %.2f s of playback, %s\n", seconds, video.c_str());
    std::fprintf(out, "  blocks handed over:   %.2f per second (%lld)\n",
                 static_cast<double>(handoffs_) * per_s, handoffs_);
    std::fprintf(out,
                 "  frames presented:     %.2f per second (%lld by the worker; %lld by the "
                 "player's thread)\n",
                 static_cast<double>(worker_presents_) * per_s, worker_presents_, main_presents_);
    // A block adds one latency, at its first present, so 100 hand-offs with 97 latencies leave 3
    // blocks.
    std::fprintf(out,
                 "  blocks not presented: %lld (replaced by a newer block before the worker "
                 "took them)\n",
                 handoffs_ - latencies_ms_.count());
    if (latencies_ms_.count() == 0) {
        std::fprintf(out, "  latency hand-off to present: no frames measured\n");
    } else {
        std::fprintf(out,
                     "  latency hand-off to present: median %.2f ms, p99 %.2f ms, max %.2f ms "
                     "(%lld frames)\n",
                     latencies_ms_.Percentile(50), latencies_ms_.Percentile(99),
                     latencies_ms_.Percentile(100), latencies_ms_.count());
    }
    if (unattributed_ > 0)
        std::fprintf(out, "  worker presents without a new block: %lld\n", unattributed_);
    // The ! binds before ==, so this holds when the count is not zero.
    if (!intervals_ms_.count() == 0) {
        std::fprintf(out,
                     "  hand-off intervals: median %.2f ms, 1st percentile %.2f ms, shortest "
                     "%.2f ms; %lld blocks within %lld ms of the worker's last present\n",
                     intervals_ms_.Percentile(50), intervals_ms_.Percentile(1),
                     intervals_ms_.Percentile(0), early_handoffs_, kFramePeriodNs / 1000000);
    }
    if (!free_latencies_ms_.count() == 0) {
        std::fprintf(out,
                     "  latency of the other blocks: median %.2f ms, p99 %.2f ms, max %.2f ms "
                     "(%lld frames)\n",
                     free_latencies_ms_.Percentile(50), free_latencies_ms_.Percentile(99),
                     free_latencies_ms_.Percentile(100), free_latencies_ms_.count());
    }

    const long long begin = Find(cpu_begin_, presenter_);
    const long long end = Find(cpu_end_, presenter_);
    // Find gives -1 for a presenter outside the plug-in's threads, and end falls below begin if
    // the thread ended; both count as not measured.
    if (presenter_ != 0 && begin >= 0 && end >= begin && seconds > 0) {
        // CPU milliseconds per second played: 250 ms over 50 s is 5 ms/s, or 0.5 % of a core. What
        // is not spent in the present call is reported as drawing.
        const double total_ms = static_cast<double>(end - begin) / 1e6 * per_s;
        const double present_ms = static_cast<double>(present_cpu_ns_) / 1e6 * per_s;
        const double draw_ms = total_ms - present_ms;
        std::fprintf(out,
                     "  worker CPU while playing: %.3f ms/s in all (%.3f %% of one core): "
                     "drawing %.3f ms/s, presenting %.3f ms/s\n",
                     total_ms, total_ms / 10.0, draw_ms, present_ms);
    } else {
        std::fprintf(out, "  worker CPU while playing: not measured (no worker presents seen)\n");
    }
    if (idle_measured_ && idle_seconds_ > 0) {
        // Nanoseconds / 1e9 * 100 is the division by 1e7: 2 ms over 2 s gives 0.1 %.
        std::fprintf(out,
                     "  worker CPU while idle: %.4f %% of one core (%.3f ms over %.2f s after "
                     "start-up, no playback, %zu plug-in thread(s))\n",
                     static_cast<double>(idle_cpu_ns_) / 1e7 / idle_seconds_,
                     static_cast<double>(idle_cpu_ns_) / 1e6, idle_seconds_,
                     plugin_threads_.size());
    } else {
        std::fprintf(out, "  worker CPU while idle: not measured\n");
    }
}
