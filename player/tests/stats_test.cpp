// SPDX-License-Identifier: GPL-2.0-or-later
// --stats' recorder fed with hand-offs and presents of known times: its memory stays the same
// however long the run, and its figures are those of the nearest-rank rule on every value.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats.h"

namespace {

constexpr long long kMs = 1000000;  // ns

// The report as text.
std::string ReportOf(const StatsRecorder &stats)
{
    char *text = nullptr;
    size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    stats.Report(out, "test");
    std::fclose(out);
    std::string report(text, size);
    std::free(text);
    return report;
}

// Blocks 20 ms apart, each presented `latency_ms[i]` after its hand-off (before the next).
void Feed(StatsRecorder *stats, const std::vector<double> &latency_ms)
{
    long long t = 1000 * kMs;
    for (const double latency : latency_ms) {
        stats->OnHandoffBegin(t);
        stats->OnHandoffEnd();
        stats->OnWorkerPresent(t + static_cast<long long>(latency * 1e6), 0, 1);
        t += 20 * kMs;
    }
}

long long HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

TEST(StatsFigures, MemoryStaysTheSameHoweverManyBlocks)
{
    auto stats = std::make_unique<StatsRecorder>();
    stats->BeginPlayback();
    Feed(stats.get(), std::vector<double>(1000, 1.5));
    const long long before = HeapInUse();
    // A day at the player's 86 blocks a second, seen from the recorder.
    constexpr long kBlocks = 86L * 86400;
    long long t = 1000 * kMs;
    for (long i = 0; i < kBlocks; ++i) {
        stats->OnHandoffBegin(t);
        stats->OnHandoffEnd();
        stats->OnWorkerPresent(t + (i % 7 + 1) * kMs / 3, 0, 1);
        t += 11 * kMs + (i % 5) * kMs;
    }
    const long long grown = HeapInUse() - before;
    std::printf("heap grown by %lld bytes over %ld blocks\n", grown, kBlocks);
    EXPECT_LT(grown, 64 * 1024);
    stats->EndPlayback(t);
    EXPECT_NE(ReportOf(*stats).find("(" + std::to_string(kBlocks + 1000) + " frames)"),
              std::string::npos);
}

// 10,000 latencies of 0.001 to 10 ms in a random order: the median is the 5,000th smallest,
// the 99th percentile the 9,900th, the maximum the largest (nearest rank). The report gives
// each within 0.5 % (and its two decimals).
TEST(StatsFigures, PercentilesAreThoseOfTheNearestRankRule)
{
    std::vector<double> latency(10000);
    std::iota(latency.begin(), latency.end(), 1.0);
    for (double &l : latency)
        l /= 1000.0;
    std::shuffle(latency.begin(), latency.end(), std::mt19937(23));
    StatsRecorder stats;
    stats.BeginPlayback();
    Feed(&stats, latency);
    stats.EndPlayback(10000 * 20 * kMs);
    const std::string report = ReportOf(stats);
    std::printf("%s", report.c_str());
    double median = 0, p99 = 0, max = 0;
    long long frames = 0;
    const size_t at = report.find("latency hand-off to present:");
    ASSERT_NE(at, std::string::npos) << report;
    ASSERT_EQ(std::sscanf(report.c_str() + at,
                          "latency hand-off to present: median %lf ms, p99 %lf ms, max %lf ms "
                          "(%lld frames)",
                          &median, &p99, &max, &frames),
              4)
        << report;
    EXPECT_EQ(frames, 10000);
    EXPECT_NEAR(median, 5.0, 5.0 * 0.005 + 0.005);
    EXPECT_NEAR(p99, 9.9, 9.9 * 0.005 + 0.005);
    EXPECT_DOUBLE_EQ(max, 10.0);
    // Every block 20 ms after the one before: all three interval figures are 20 ms.
    double i_median = 0, i_first = 0, shortest = 0;
    const size_t intervals = report.find("hand-off intervals:");
    ASSERT_NE(intervals, std::string::npos) << report;
    ASSERT_EQ(std::sscanf(report.c_str() + intervals,
                          "hand-off intervals: median %lf ms, 1st percentile %lf ms, shortest "
                          "%lf ms",
                          &i_median, &i_first, &shortest),
              3);
    EXPECT_NEAR(i_median, 20.0, 0.1);
    EXPECT_NEAR(i_first, 20.0, 0.1);
    EXPECT_DOUBLE_EQ(shortest, 20.0);
}

}  // namespace
