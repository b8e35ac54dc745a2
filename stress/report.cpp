// SPDX-License-Identifier: GPL-2.0-or-later
// Check tallies and duration series of a stress test run.
#include "report.h"

#include <cmath>
#include <cstdarg>

#include "watch.h"

namespace {

// Books check verdicts by name and sorts durations into buckets that grow by a constant factor.
// Check also fixes the text of the first failure, from the stage and call that watch reports at
// that moment; the other Report methods read the tallies back by name or prefix. BucketOf maps a
// duration in and UpperBoundMs maps a bucket back out, so the two must change together. One
// non-recursive mutex guards the Report maps, so no method may call another while holding it.
constexpr double kBucketBase = 1.05;
constexpr int kMaxDetailsPerCheck = 5;

// Bucket 0 takes everything up to 1 microsecond. For 1 ms, log 1000 / log 1.05 is 141.58, so it
// lands in bucket 142, whose upper bound is about 1.021 ms. The result has no upper limit here;
// Add clamps it.
int BucketOf(double ms)
{
    const double us = ms * 1000.0;
    if (us <= 1.0)
        return 0;
    const int b = 1 + static_cast<int>(std::log(us) / std::log(kBucketBase));
    return b;
}

double UpperBoundMs(int bucket)
{
    return std::pow(kBucketBase, bucket) / 1000.0;
}

}  // namespace

std::string Fmt(const char *format, ...)
{
    // Text beyond 1023 characters is cut, as the last byte holds the terminator.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void Series::Add(double ms)
{
    if (ms < 0)
        ms = 0;
    ++count_;
    sum_ += ms;
    if (ms > max_)
        max_ = ms;
    int b = BucketOf(ms);
    // Overlong durations share the last bucket, which keeps the index inside the array; max_ still
    // has their true size.
    if (b >= kBuckets)
        b = kBuckets - 1;
    buckets_[static_cast<size_t>(b)]++;
}

void Series::Merge(const Series &other)
{
    count_ += other.count_;
    sum_ += other.sum_;
    if (other.max_ > max_)
        max_ = other.max_;
    // Adding bucket by bucket works because every Series has the same bucket edges.
    for (size_t i = 0; i < buckets_.size(); ++i)
        buckets_[i] += other.buckets_[i];
}

double Series::Percentile(double p) const
{
    if (count_ == 0)
        return 0;
    // The rank is rounded up: p 50 of 3 samples gives ceil(1.5) = 2, the second smallest sample.
    const double wanted = std::ceil(p / 100.0 * static_cast<double>(count_));
    long seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
        seen += buckets_[static_cast<size_t>(i)];
        // The answer is the bucket's upper edge, not a sample; the cap at max_ makes a lone 1 ms
        // sample read 1.00 and not 1.021.
        if (static_cast<double>(seen) >= wanted)
            return std::fmin(UpperBoundMs(i), max_);
    }
    return max_;
}

std::string Series::Summary() const
{
    if (count_ == 0)
        return "none";
    return Fmt("n %ld, max %.2f ms, p50 %.2f, p99 %.2f", count_, max_, Percentile(50),
               Percentile(99));
}

bool Report::Check(bool ok, const std::string &name, const std::string &detail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Tally &t = checks_[name];
    if (ok) {
        t.passed++;
        return true;
    }
    t.failed++;
    // first_stage_ doubles as the flag: 0 means nothing failed yet, and a failure outside any
    // stage is stored as 1, so this block runs only once.
    if (first_stage_ == 0) {
        const Call in = watch::CurrentCall();
        const Call last = watch::LastCall();
        first_stage_ = watch::Stage() > 0 ? watch::Stage() : 1;
        // Stages 4 and 6 judge what the whole run measured, not one call.
        const bool summary = first_stage_ == 4 || first_stage_ == 6;
        first_ = name + " failed " +
                 (summary               ? std::string("over the run")
                  : in != Call::kNone   ? std::string("in ") + CallName(in)
                  : last != Call::kNone ? std::string("after ") + CallName(last)
                                        : std::string("before any call")) +
                 ": " + (detail.empty() ? std::string("(no detail)") : detail);
    }
    // Failures past the fifth of a name still count in failed but leave no text.
    if (t.kept < kMaxDetailsPerCheck) {
        t.kept++;
        t.details += "    " + (detail.empty() ? std::string("(no detail)") : detail) + "\n";
    }
    return false;
}

long Report::passed() const
{
    return PassedUnder("");
}

long Report::failed() const
{
    return FailedUnder("");
}

long Report::FailedUnder(const std::string &prefix) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    long n = 0;
    for (const auto &entry : checks_)
        if (entry.first.compare(0, prefix.size(), prefix) == 0)
            n += entry.second.failed;
    return n;
}

long Report::PassedUnder(const std::string &prefix) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    long n = 0;
    for (const auto &entry : checks_)
        if (entry.first.compare(0, prefix.size(), prefix) == 0)
            n += entry.second.passed;
    return n;
}

long Report::Passed(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = checks_.find(name);
    return it == checks_.end() ? 0 : it->second.passed;
}

long Report::Failed(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = checks_.find(name);
    return it == checks_.end() ? 0 : it->second.failed;
}

void Report::PrintFailures(std::FILE *out) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &entry : checks_) {
        if (entry.second.failed == 0)
            continue;
        std::fprintf(out, "  FAILED %s: %ld of %ld\n%s", entry.first.c_str(), entry.second.failed,
                     entry.second.failed + entry.second.passed, entry.second.details.c_str());
    }
}

int Report::first_failure_stage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return first_stage_;
}

std::string Report::first_failure() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
}

Series &Report::series(const std::string &name)
{
    // The lock covers the lookup only, not later use of the reference. The reference itself stays
    // valid, since a std::map does not move its entries on insertion.
    std::lock_guard<std::mutex> lock(mutex_);
    return series_[name];
}

long &Report::count(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[name];
}

long Report::CountOf(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
}
