// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmark program for frames and lines: checks the pixels first, then runs the cases,
// or draws frames untimed for an instruction count (--profile=CASE --bits=N --frames=N).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "scene.h"

namespace {

// Accepts only the form name=value. The character after the name must be '=', so "--bits" alone
// and "--bitsize=8" do not match and stay in the list for the benchmark library. On a mismatch
// *value is left as it was, which is how the defaults in main survive; "--bits=" matches and
// stores an empty string.
bool TakeFlag(const char *arg, const char *name, std::string *value)
{
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    *value = arg + n + 1;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string profile;
    std::string bits = "32";
    std::string frames = "200";
    std::vector<char *> rest;
    // argv[0] is kept without a test because benchmark::Initialize expects the program name in the
    // first place.
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && (TakeFlag(argv[i], "--profile", &profile) ||
                      TakeFlag(argv[i], "--bits", &bits) || TakeFlag(argv[i], "--frames", &frames)))
            continue;
        rest.push_back(argv[i]);
    }

    std::string error;
    long lines_checked = 0;
    // The line check is left out of an instruction count: it would only slow valgrind down.
    if ((profile.empty() && !CheckDrawLine(&error, &lines_checked)) ||
        !SetUpFrameBenchmarks(&error) || !SetUpLineBenchmarks(&error)) {
        std::fprintf(stderr, "vpgls_bench: pixel check failed: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(
        stderr,
        "vpgls_bench: pixels checked: %ld lines and the edges match their stores; the frame "
        "at 8, 16, 24 and 32 bits matches the black fill plus its stores\n",
        lines_checked);

    int status = 0;
    if (!profile.empty()) {
        // atoi gives 0 for text that is not a number. No depth matches 0, so ProfileFrames prints
        // its message and returns 2.
        status = ProfileFrames(profile, std::atoi(bits.c_str()), std::atoi(frames.c_str()));
    } else {
        RegisterFrameBenchmarks();
        RegisterLineBenchmarks();
        // Counted before the null pointer is appended, so n plays the part of argc and rest[n] is
        // null, as in a real argv.
        int n = static_cast<int>(rest.size());
        rest.push_back(nullptr);
        benchmark::AddCustomContext("nproc", std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
        benchmark::AddCustomContext("pixel_check",
                                    "passed, " + std::to_string(lines_checked) + " lines");
        // Initialize takes its own flags out of the array and lowers n, so whatever is left after
        // the program name is unknown.
        benchmark::Initialize(&n, rest.data());
        if (benchmark::ReportUnrecognizedArguments(n, rest.data()))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    TearDownLineBenchmarks();
    TearDownFrameBenchmarks();
    return status;
}
