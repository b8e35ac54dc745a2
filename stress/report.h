// SPDX-License-Identifier: GPL-2.0-or-later
// What a stress test run found: every check by name with its first failures, and the measured
// figures (durations as maximum and percentiles, counts) that the final report prints.
#ifndef VPGLS_STRESS_REPORT_H
#define VPGLS_STRESS_REPORT_H

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

// Durations in milliseconds: exact count, sum and maximum, percentiles from a histogram whose
// buckets are 5% wide, so that millions of hand-offs cost no memory.
class Series {
public:
    void Add(double ms);
    void Merge(const Series &other);
    long count() const { return count_; }
    double max() const { return max_; }
    double mean() const { return count_ == 0 ? 0.0 : sum_ / static_cast<double>(count_); }
    double Percentile(double p) const;  // p in [0, 100]
    std::string Summary() const;        // "n 12, max 3.10 ms, p50 1.00, p99 2.90"

private:
    static constexpr int kBuckets = 480;  // 1 microsecond to beyond 10 minutes
    long count_ = 0;
    double sum_ = 0;
    double max_ = 0;
    std::array<long, kBuckets> buckets_{};
};

class Report {
public:
    // Records one check under a name; on failure keeps the detail (the first few per name).
    bool Check(bool ok, const std::string &name, const std::string &detail = std::string());
    long passed() const;
    long failed() const;
    // Failed checks of names starting with prefix.
    long FailedUnder(const std::string &prefix) const;
    long PassedUnder(const std::string &prefix) const;
    long Passed(const std::string &name) const;
    long Failed(const std::string &name) const;
    void PrintFailures(std::FILE *out) const;
    // The first failed check: its stage (0 none failed) and "name failed in init: detail".
    int first_failure_stage() const;
    std::string first_failure() const;

    Series &series(const std::string &name);
    long &count(const std::string &name);
    long CountOf(const std::string &name) const;

private:
    struct Tally {
        long passed = 0;
        long failed = 0;
        std::string details;  // the first failures, one per line
        int kept = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Tally> checks_;
    std::map<std::string, Series> series_;
    std::map<std::string, long> counts_;
    int first_stage_ = 0;
    std::string first_;
};

std::string Fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif  // VPGLS_STRESS_REPORT_H
