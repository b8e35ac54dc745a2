// SPDX-License-Identifier: GPL-2.0-or-later
// What the benchmark files offer the benchmark program's main.
#ifndef VPGLS_BENCH_BENCH_H
#define VPGLS_BENCH_BENCH_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

// Adds the fastest repetition to the aggregates: on a shared machine the median and the
// minimum together say more than either.
inline benchmark::internal::Benchmark *WithMin(benchmark::internal::Benchmark *b)
{
    return b->ComputeStatistics(
        "min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
}

// Frames: builds and checks the scenes at every depth, then registers the cases.
bool SetUpFrameBenchmarks(std::string *error);
void RegisterFrameBenchmarks();
// Draws count frames of one case (plugin, limit, sdlgfx or fill) at one depth, untimed.
int ProfileFrames(const std::string &which, int bits, int count);
void TearDownFrameBenchmarks();

// Lines: DrawLine for the line shapes of a frame against the stores of the same pixels.
bool SetUpLineBenchmarks(std::string *error);
void RegisterLineBenchmarks();
void TearDownLineBenchmarks();

#endif  // VPGLS_BENCH_BENCH_H
