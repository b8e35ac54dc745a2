// SPDX-License-Identifier: GPL-2.0-or-later
// vpgls-stress: loads the plug-in as the player does, hammers it through every stage, prints
// the seed, each stage, the figures and one verdict line; exit status 0 only when all checks held.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "caller.h"
#include "find.h"
#include "report.h"
#include "supervisor.h"
#include "stress_test.h"
#include "watch.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set for either sanitizer. It sends their reports past the tap in RunChild and makes main drop
// the memory check and raise the default slow factor.
#define VPGLS_SANITIZED 1
extern "C" void __sanitizer_set_report_fd(void *fd);
#endif
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
// Says only that the header was there at build time. Whether the program runs under valgrind is
// asked at run time, in main.
#define VPGLS_HAVE_VALGRIND_H 1
#endif

namespace {

// Used when no time-out is set (timeout_ms is 0), and multiplied by the slow factor; a time-out
// the user gives is taken as it is.
constexpr int kDefaultTimeoutMs = 10000;
constexpr int kStallMs = 60000;

const char kUsage[] =
    "usage: vpgls-stress [--seconds N] [--seed S] [--strict] [OPTION...]\n"
    "The stress test of the Vendrake Pairglass plug-in: loads it the way the player does and\n"
    "checks the descriptor, start-up/shut-down cycles, random call sequences from several\n"
    "threads with PCM at up to 10 kHz, the pictures around playback start and stop, faults at\n"
    "every start-up step and at the worker's entry allocation in one process, and the\n"
    "shut-down, hand-off and memory limits.\n"
    "\n"
    "  --seconds N       length of the random call sequences (default 10; --strict: 240)\n"
    "  --seed S          seed of every random choice (default: from the clock; printed)\n"
    "  --strict          a run long enough to trust: 300 cycles, 12 rounds, 240 s; and the\n"
    "                    timed bounds (shut-down, hand-off) judged, as a benchmark's targets;\n"
    "                    other runs print those figures and judge what the bounds stand for by\n"
    "                    order: a hand-off and shut-down made while the worker's frame is held\n"
    "                    (the hand-off returns first; shut-down only once it is let go), and\n"
    "                    shut-down's wait for an idle worker well under its 2 s time-out\n"
    "  --cycles N        start-up/shut-down cycles (default 24)\n"
    "  --fault-rounds N  rounds of every fault, each round in a new random order (default 2)\n"
    "  --plugin PATH     the plug-in to check (default: the one built with this program)\n"
    "  --logo FILE       the logo picture the plug-in shows, to check the logo screen against\n"
    "                    (default: only against the first start-up's logo screen)\n"
    "  --timeout-ms N    bound on every single call into the plug-in (default 10000, times\n"
    "                    the --slow factor); a call that takes longer ends the run\n"
    "  --slack-ms N      allowance on the shut-down bound for the worker's wake on a loaded\n"
    "                    machine (default 30; judged with --strict)\n"
    "  --handoff-ms N    bound on one PCM hand-off (default 10; judged with --strict)\n"
    "  --slow F          factor on every bound and time-out (default 1; 3 under AddressSanitizer,\n"
    "                    6 under ThreadSanitizer, 25 under valgrind)\n"
    "  --skip-memory     do not check the memory bound (for a display library whose own caches\n"
    "                    grow, such as sdl12-compat over SDL 2)\n"
    "  --start-up-once   only start the plug-in up once and shut it down; print what start-up\n"
    "                    wrote to stderr; exit status 0 when it wrote nothing and asked nothing\n"
    "  --version, --help\n"
    "The plug-in runs in a child process: whatever it does (crash, abort, exit, hang) the last\n"
    "line is one verdict, \"PASS: ...\" or \"FAIL: stage N NAME: ...\" naming the stage and the\n"
    "last call made into the plug-in.\n"
    "SDL_VIDEODRIVER chooses the display (x11 or dummy); unset, x11 is used when DISPLAY is set\n"
    "and dummy otherwise. Exit status: 0 every check held, 1 a check failed, 2 bad usage.\n";

// Reads the whole text as one number within [min, max], both ends allowed. On failure *out is left
// alone, so callers may pass an option's own field. Fractions and exponents pass: callers that
// want an int cut the fraction off, so "2.7" cycles become 2.
bool Number(const char *text, double min, double max, double *out)
{
    if (text == nullptr || *text == '\0')
        return false;
    // strtod sets errno on overflow or underflow but does not clear it on success, so an old error
    // would make a good number fail.
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // isfinite is what refuses "nan": both range comparisons are false for it, so it would
    // otherwise pass.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < min || v > max)
        return false;
    *out = v;
    return true;
}

bool Exists(const std::string &path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// One start-up and shut-down, for a display on which only that is in question.
int StartUpOnce(const Options &o)
{
    Caller caller(o.plugin);
    std::string error;
    if (!caller.Load(&error)) {
        std::printf("vpgls-stress: %s\n", error.c_str());
        watch::SetVerdict(false, "FAIL: stage 1 descriptor: " + error);
        return 1;
    }
    // The tap has to be open before start-up, since what start-up writes to stderr is what this
    // run reports.
    caller.tap().Begin();
    watch::SetStage(2);
    const Caller::InitOutcome out = caller.Init(Fault::kNone, false);
    caller.Cleanup(false);
    caller.tap().End();
    std::string shown;
    for (char c : out.text)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::printf("start-up wrote: \"%s\"\n", shown.c_str());
    std::printf("disable requests: %d; X connection refusals retried: %d\n", out.disables,
                out.refusals);
    // Text and disable requests are judged apart, so a start-up that asks to be disabled without
    // writing a word still fails.
    const bool clean = out.text.empty() && out.disables == 0;
    watch::SetVerdict(clean, clean ? "PASS: one start-up and shut-down, nothing written"
                                   : "FAIL: stage 2 cycles: start-up wrote " + shown);
    return clean ? 0 : 1;
}

// What main hands to the child through Supervise's untyped argument. It lives on main's stack,
// which lasts until Supervise returns.
struct Run {
    Options options;
    bool once = false;
};

// The child process: the whole stress test run.
int RunChild(void *arg)
{
    Run *run = static_cast<Run *>(arg);
    Options &o = run->options;
#ifdef VPGLS_SANITIZED
    // Reports must reach the terminal although fd 2 goes into the stress test's tap.
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(dup(2))));
#endif
    // Line buffering even when stdout is a pipe or a file: a crash of the plug-in then loses at
    // most the line being written, and the stages printed before it stay readable.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (run->once)
        return StartUpOnce(o);
    std::printf("vpgls-stress: plug-in %s\n", o.plugin.c_str());
    std::printf("seed %llu (repeat with --seed %llu)%s\n", static_cast<unsigned long long>(o.seed),
                static_cast<unsigned long long>(o.seed), o.strict ? ", strict" : "");
    // SDL_VIDEODRIVER can go to printf without a null check because main sets it before the child
    // runs; DISPLAY may be unset and is checked.
    std::printf(
        "SDL_VIDEODRIVER=%s%s; bounds and time-outs x%.0f, %d ms on one call\n",
        std::getenv("SDL_VIDEODRIVER"),
        std::getenv("DISPLAY") ? (std::string(" DISPLAY=") + std::getenv("DISPLAY")).c_str() : "",
        o.slow, o.timeout_ms);
    Report report;
    int status;
    std::string verdict;
    {
        // The inner scope ends the stress test before the totals are printed, so whatever its
        // destructor does comes before the summary. Status and verdict are copied out first, and
        // the report is declared outside because the test keeps a pointer to it.
        StressTest stress(o, &report);
        status = stress.Run();
        verdict = stress.verdict();
    }
    std::printf("vpgls-stress: %ld checks, %ld failed; seed %llu\n",
                report.passed() + report.failed(), report.failed(),
                static_cast<unsigned long long>(o.seed));
    // The verdict is handed to the watch and not printed here, after the summary line, so that it
    // can be the last line of the run.
    watch::SetVerdict(status == 0, verdict);
    return status;
}

// For errors found before the child process starts. The status 2 keeps them apart from a failed
// check, which gives 1.
int Usage(const std::string &why)
{
    std::fprintf(stderr, "vpgls-stress: %s (try --help)\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    Run run;
    Options &o = run.options;
    // The given flags remember which values the user chose, so that the defaults set after the
    // loop, for --strict and for the slow factor, do not replace them.
    bool seed_given = false;
    bool seconds_given = false;
    bool cycles_given = false;
    bool rounds_given = false;
    bool slow_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Null when the option is the last argument. Number and the options that take text refuse
        // null, so a missing value ends in a usage error.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        double v = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("vpgls-stress %s\n", VPGLS_VERSION);
            return 0;
        } else if (arg == "--skip-memory") {
            o.check_memory = false;
        } else if (arg == "--start-up-once") {
            run.once = true;
        } else if (arg == "--strict") {
            o.strict = true;
        } else if (arg == "--seconds") {
            // Parsed straight into the option; a refused value leaves it unchanged, and the run
            // ends here anyway.
            if (!Number(value, 0, 1e6, &o.seconds))
                return Usage("--seconds needs a number of seconds, 0 or more");
            seconds_given = true;
            ++i;
        } else if (arg == "--seed") {
            if (value == nullptr || *value == '\0')
                return Usage("--seed needs a number");
            char *end = nullptr;
            errno = 0;
            o.seed = std::strtoull(value, &end, 10);
            // The whole text must be decimal digits as strtoull reads them: "1e5" stops at the e
            // and is refused, though --seconds would take it.
            if (errno != 0 || *end != '\0')
                return Usage("--seed needs a whole number");
            seed_given = true;
            ++i;
        } else if (arg == "--cycles") {
            if (!Number(value, 1, 1e6, &v))
                return Usage("--cycles needs a number, 1 or more");
            o.cycles = static_cast<int>(v);
            cycles_given = true;
            ++i;
        } else if (arg == "--fault-rounds") {
            if (!Number(value, 0, 1e5, &v))
                return Usage("--fault-rounds needs a number, 0 or more");
            o.fault_rounds = static_cast<int>(v);
            rounds_given = true;
            ++i;
        } else if (arg == "--plugin") {
            if (value == nullptr || *value == '\0')
                return Usage("--plugin needs a path");
            o.plugin = value;
            ++i;
        } else if (arg == "--logo") {
            if (value == nullptr || *value == '\0')
                return Usage("--logo needs a file");
            o.logo_file = value;
            ++i;
        } else if (arg == "--timeout-ms") {
            if (!Number(value, 1, 1e7, &v))
                return Usage("--timeout-ms needs a number of milliseconds, 1 or more");
            o.timeout_ms = static_cast<int>(v);
            ++i;
        } else if (arg == "--slack-ms") {
            if (!Number(value, 0, 1e5, &o.slack_ms))
                return Usage("--slack-ms needs a number of milliseconds");
            ++i;
        } else if (arg == "--handoff-ms") {
            if (!Number(value, 0.01, 1e5, &o.handoff_ms))
                return Usage("--handoff-ms needs a number of milliseconds");
            ++i;
        } else if (arg == "--slow") {
            if (!Number(value, 1, 1000, &o.slow))
                return Usage("--slow needs a factor of 1 or more");
            slow_given = true;
            ++i;
        } else {
            return Usage("unknown option " + arg);
        }
    }
    // Done after the loop so that the order of options does not matter: "--strict --cycles 50" and
    // "--cycles 50 --strict" both give 50 cycles, 240 seconds and 12 fault rounds.
    if (o.strict) {
        if (!seconds_given)
            o.seconds = 240;
        if (!cycles_given)
            o.cycles = 300;
        if (!rounds_given)
            o.fault_rounds = 12;
    }
    // Mixing in the clock makes seeds differ between runs even where random_device repeats itself.
    // RunChild prints the seed, so the run can be repeated.
    if (!seed_given)
        o.seed = std::random_device()() ^ static_cast<std::uint64_t>(time(nullptr));

    // A plug-in that is not there is judged like any other that does not load: stage 1 fails.
    if (o.plugin.empty()) {
        // Reached only without --plugin. Finding no plug-in at all is a usage error with status 2,
        // while a path the user gave goes to the child untested.
        std::string error;
        if (!FindPlugin(&o.plugin, &error))
            return Usage(error);
    }
    // Looked for now, since the picture is first needed in the child, once a logo screen is on the
    // window.
    if (!o.logo_file.empty() && !Exists(o.logo_file))
        return Usage("no logo file at " + o.logo_file);

#ifdef VPGLS_SANITIZED
    // The sanitizers keep their own records and hold back freed blocks, so growth of the process
    // says little about the plug-in.
    o.check_memory = false;
#if defined(__SANITIZE_THREAD__)
    const double default_slow = 6;
#else
    const double default_slow = 3;
#endif
#else
    double default_slow = 1;
#ifdef VPGLS_HAVE_VALGRIND_H
    // Zero when the program runs natively, so a build that found the header still uses factor 1
    // outside valgrind.
    if (RUNNING_ON_VALGRIND) {
        default_slow = 25;
        o.check_memory = false;
    }
#endif
#endif
    // A factor from the user replaces the default and is not multiplied with it.
    if (!slow_given)
        o.slow = default_slow;

    // Set in the parent, before Supervise, so that the child has it when SDL starts; a driver the
    // user chose is kept.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr)
        setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") != nullptr ? "x11" : "dummy", 1);

    Bounds bounds;
    // Must come after the slow factor is settled. Under valgrind the default becomes 10000 * 25 =
    // 250000 ms.
    if (o.timeout_ms == 0)
        o.timeout_ms = static_cast<int>(kDefaultTimeoutMs * o.slow);
    // The stall bound below is the larger of three calls and the scaled minute: by default 60000
    // ms against 30000, but with --timeout-ms 50000 it is 150000.
    bounds.call_ms = o.timeout_ms;
    // Outside any call the run waits at most a few seconds at a time (times the factor).
    bounds.stall_ms = std::max(3 * o.timeout_ms, static_cast<int>(kStallMs * o.slow));
    return Supervise(bounds, RunChild, &run);
}
