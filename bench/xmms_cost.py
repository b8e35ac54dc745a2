#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What a visualisation costs in the real player (XMMS 1.2.13, GTK 2 port), side by side in one
run: the player with no visualisation plug-in (N), with vpgls on classic SDL 1.2 (V) and on
sdl12-compat (C), and with the player's own spectrum analyser (S) and, on request, blur scope (B).
Each round starts every case afresh, in an order that moves on by one each round, with its own
Xvfb (depth 24), PulseAudio null sink and HOME: the xmms tests' WAV playing, then stopped. Then the
latency case: vpgls-play --stats at 86, 200 and 10,000 blocks a second under Xvfb.

CPU time is the kernel's run time of every thread (/proc/PID/task/*/schedstat, nanoseconds);
wake-ups are every thread's context switches, voluntary and not (/proc/PID/task/*/status). Both
are read every SAMPLE_S seconds and summed per thread, so that a thread that ends loses at most
one sample's worth.

usage: bench/xmms_cost.py BUILD_DIR [--rounds N] [--play-seconds S] [--stop-seconds S]
                          [--latency-seconds S] [--blur] [--smoke] [--threads] [--json FILE]
                          [--plugin LIBVPGLS] [--latency-only] [--together]
       bench/xmms_cost.py BUILD_DIR --memory [--rounds N] [--memory-seconds S] [--json FILE]
                          (resident memory: N, S, vpgls installed and off O, vpgls enabled V)
       bench/xmms_cost.py --report FILE [--threads]   (the tables of an earlier --json run)
Exit status 0 when every target holds, 1 when one is missed, 2 when a case could not run; with
--smoke (one short round of N and V, and one short latency run) targets are printed, not
enforced, and 77 when the player cannot be built for want of its source."""

import argparse
import json
import multiprocessing
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "xmms"))
import session  # noqa: E402
from session import wait_for  # noqa: E402
import xmms_test  # noqa: E402  (its test tone, two tones that differ from block to block)

SKIP = 77
SAMPLE_S = 0.25
WARM_UP_S = 2.0    # after playback starts, and after it stops, before measuring
WAV_SECONDS = xmms_test.SECONDS
LATENCY_RATES = (86, 200, 10000)

# Targets.
STOP_WAKEUPS_OVER_N = 2.0    # wake-ups a second
STOP_CPU_OVER_N = 0.1        # points of one core
LATENCY_RATE = 86
LATENCY_MEDIAN_MS = 1.0
LATENCY_P99_MS = 3.0
FRAME_PERIOD_S = 0.010       # at most one frame per 10 ms
ONE_FRAME_PER_BLOCK_UP_TO = 100
PRESENTED_SHARE = 0.99       # "one frame per block": of the blocks, at least this share drawn


class Case:
    def __init__(self, key, name, plugin=None, compat=False):
        self.key = key
        self.name = name
        self.plugin = plugin  # None, "vpgls" or a bundled plug-in's file name
        self.compat = compat


CASES = [Case("N", "no plug-in"),
         Case("V", "vpgls, classic SDL 1.2", "vpgls"),
         Case("C", "vpgls, sdl12-compat", "vpgls", compat=True),
         Case("S", "spectrum analyser", "libsanalyzer.so")]
BLUR = Case("B", "blur scope", "libbscope.so")


# -- reading the kernel's figures -----------------------------------------------------------

def read_tasks(pid):
    """{tid: (run ns, context switches, name)} of every live thread of pid."""
    tasks = {}
    base = "/proc/%d/task" % pid
    try:
        tids = os.listdir(base)
    except OSError:
        return tasks
    for tid in tids:
        try:
            with open("%s/%s/schedstat" % (base, tid)) as f:
                run_ns = int(f.read().split()[0])
            switches = 0
            name = "?"
            with open("%s/%s/status" % (base, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
                    elif line.startswith("Name:"):
                        name = line.split(None, 1)[1].strip() if len(line.split()) > 1 else "?"
        except (OSError, ValueError, IndexError):
            continue  # ended meanwhile
        tasks[int(tid)] = (run_ns, switches, name)
    return tasks


class Meter:
    """Run time and context switches of one process's threads since start(), summed per
    thread from samples; threads born later count from zero."""

    def __init__(self, pid):
        self.pid = pid
        self.last = {}
        self.run_ns = {}
        self.switches = {}
        self.names = {}
        self.lost = 0  # threads that ended between two samples

    def start(self):
        self.last = read_tasks(self.pid)
        for tid, (_, _, name) in self.last.items():
            self.run_ns[tid] = 0
            self.switches[tid] = 0
            self.names[tid] = name

    def sample(self):
        now = read_tasks(self.pid)
        for tid, (run_ns, switches, name) in now.items():
            was = self.last.get(tid, (0, 0, name))
            self.run_ns[tid] = self.run_ns.get(tid, 0) + run_ns - was[0]
            self.switches[tid] = self.switches.get(tid, 0) + switches - was[1]
            self.names[tid] = name
        self.lost += len(set(self.last) - set(now))
        self.last = now

    def figures(self, seconds):
        threads = sorted(((self.switches[t] / seconds, self.run_ns[t] / seconds / 1e7,
                           self.names[t], t) for t in self.run_ns), reverse=True)
        return {"cpu_pct": sum(self.run_ns.values()) / seconds / 1e7,
                "wakeups": sum(self.switches.values()) / seconds,
                "threads_lost": self.lost,
                "threads": [{"tid": t, "name": n, "wakeups": w, "cpu_pct": c}
                            for w, c, n, t in threads]}


def measure(pids, seconds):
    """Samples the processes for seconds; their figures, in the order of pids."""
    meters = [Meter(p) for p in pids]
    t0 = time.monotonic()
    for m in meters:
        m.start()
    end = t0 + seconds
    while True:
        now = time.monotonic()
        if now >= end:
            break
        time.sleep(min(SAMPLE_S, end - now))
        for m in meters:
            m.sample()
    wall = time.monotonic() - t0
    return [m.figures(wall) for m in meters]


# -- one case in the real player --------------------------------------------------------------

# What a visualisation costs in resident memory (--memory): the plug-in installed in the player's
# folder but never enabled (O) against the player with none of it (N), the player's own
# spectrum analyser enabled (S) and the plug-in enabled (V).
MEMORY_CASES = [Case("N", "no plug-in"),
                Case("S", "spectrum analyser enabled", "libsanalyzer.so"),
                Case("O", "vpgls installed, off", "vpgls-off"),
                Case("V", "vpgls enabled", "vpgls")]
INSTALLED_OFF_OVER_N_MIB = 0.1  # the target while off


class BenchHost(session.Host):
    def configure_case(self, case):
        """The config of session.Host, with the case's plug-in installed and enabled (or, for
        vpgls-off, installed only)."""
        self.configure(with_plugin=case.plugin in ("vpgls", "vpgls-off"),
                       enabled=case.plugin == "vpgls")
        if case.plugin not in (None, "vpgls", "vpgls-off"):
            with open(self.config_path(), "a") as f:
                f.write("enabled_vplugins=%s\n" % case.plugin)


def run_case(case, args, paths, wav):
    """The case's figures, measured in a process of its own: libxmms finds a player's control
    socket through a temporary directory that GLib reads once per process."""
    with multiprocessing.get_context("fork").Pool(1) as pool:
        return pool.apply(measure_case, (case, args, paths, wav))


def run_together(cases, args, paths, wav):
    """{key: figures} of every case at once, each in a process of its own, all measuring over
    the same seconds: what the machine's load does to one it does to all."""
    ctx = multiprocessing.get_context("fork")
    barrier = ctx.Barrier(len(cases), timeout=120)
    results = ctx.Queue()

    def child(case):
        try:
            results.put((case.key, measure_case(case, args, paths, wav, barrier.wait), None))
        except Exception as e:  # noqa: BLE001: any failure is the case's, reported by the parent
            barrier.abort()
            results.put((case.key, None, "%s: %s" % (type(e).__name__, e)))

    procs = [ctx.Process(target=child, args=(case,)) for case in cases]
    for proc in procs:
        proc.start()
    got = {}
    try:
        for _ in cases:
            key, run, error = results.get(timeout=args.play_seconds + args.stop_seconds + 300)
            if error:
                raise AssertionError("%s: %s" % (key, error))
            got[key] = run
    finally:
        for proc in procs:
            proc.join(30)
    return got


def measure_case(case, args, paths, wav, sync=lambda: None):
    host = BenchHost(paths["prefix"], paths["plugin"], 24,
                     sdl_lib=paths["compat_lib"] if case.compat else None)
    try:
        host.start()
        host.configure_case(case)
        player = host.start_player([wav], window=case.plugin == "vpgls")
        wait_for(lambda: host.state() == "playing", 5, "%s: the player playing" % case.key)
        t0 = host.output_time()
        wait_for(lambda: host.output_time() >= t0 + 500, 5, "%s: output time running on" % case.key)
        time.sleep(WARM_UP_S)
        sync()
        play_player, play_x = measure([player.proc.pid, host.xserver.pid], args.play_seconds)
        if host.state() != "playing":
            raise AssertionError("%s: playback ended during the measurement" % case.key)
        host.remote("-s")
        wait_for(lambda: host.state() == "stopped", 5, "%s: the player stopped" % case.key)
        time.sleep(WARM_UP_S)
        sync()
        stop_player, stop_x = measure([player.proc.pid, host.xserver.pid], args.stop_seconds)
        if not player.alive():
            raise AssertionError("%s: the player ended:\n%s" % (case.key, player.stderr()))
        player.quit()
        return {"play_player": play_player, "play_x": play_x,
                "stop_player": stop_player, "stop_x": stop_x}
    finally:
        host.close()


def mapped_libraries(pid):
    """The shared objects mapped into the process."""
    libs = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            path = line.split(None, 5)[5].strip() if len(line.split(None, 5)) > 5 else ""
            if ".so" in os.path.basename(path):
                libs.add(path)
    return libs


def resident(pid, seconds):
    """The median of the process's VmRSS (kB) read every SAMPLE_S seconds for seconds."""
    values = []
    end = time.monotonic() + seconds
    while True:
        values.append(session.rss_kb(pid))
        if time.monotonic() >= end:
            break
        time.sleep(SAMPLE_S)
    return statistics.median(values)


def measure_memory_case(case, args, paths, wav):
    """The player's resident memory playing and then stopped, and the libraries it maps."""
    host = BenchHost(paths["prefix"], paths["plugin"], 24)
    try:
        host.start()
        host.configure_case(case)
        player = host.start_player([wav], window=case.plugin == "vpgls")
        wait_for(lambda: host.state() == "playing", 5, "%s: the player playing" % case.key)
        time.sleep(WARM_UP_S)
        playing = resident(player.proc.pid, args.memory_seconds)
        host.remote("-s")
        wait_for(lambda: host.state() == "stopped", 5, "%s: the player stopped" % case.key)
        time.sleep(WARM_UP_S)
        stopped = resident(player.proc.pid, args.memory_seconds)
        libs = sorted(mapped_libraries(player.proc.pid))
        if not player.alive():
            raise AssertionError("%s: the player ended:\n%s" % (case.key, player.stderr()))
        player.quit()
        return {"playing_kb": playing, "stopped_kb": stopped, "libraries": libs}
    finally:
        host.close()


def run_memory(args, paths):
    """--memory: rounds of every case afresh, each in a process of its own, in an order that
    moves on by one each round."""
    cases = MEMORY_CASES
    runs = {c.key: [] for c in cases}
    print("nproc %d; %d rounds; resident memory (VmRSS) read every %g s for %g s playing and "
          "then stopped, after %g s each" % (os.cpu_count(), args.rounds, SAMPLE_S,
                                             args.memory_seconds, WARM_UP_S), flush=True)
    with tempfile.TemporaryDirectory(prefix="vpgls-xmms-memory-") as tmp:
        wav = os.path.join(tmp, "stereo.wav")
        xmms_test.write_wav(wav)
        for rnd in range(args.rounds):
            first = rnd % len(cases)
            for case in cases[first:] + cases[:first]:
                with multiprocessing.get_context("fork").Pool(1) as pool:
                    try:
                        run = pool.apply(measure_memory_case, (case, args, paths, wav))
                    except AssertionError as e:
                        print("round %d, %s: %s" % (rnd + 1, case.key, e), file=sys.stderr)
                        return 2
                runs[case.key].append(run)
                print("round %d %s: %.0f kB playing, %.0f kB stopped, %d libraries" % (
                    rnd + 1, case.key, run["playing_kb"], run["stopped_kb"],
                    len(run["libraries"])), flush=True)
    return report_memory(cases, runs, args)


def report_memory(cases, runs, args):
    print()
    print("| | resident playing, MiB | over N | resident stopped, MiB | over N | libraries mapped |")
    print("|---|---|---|---|---|---|")
    mib = lambda kb: kb / 1024.0
    for case in cases:
        cells = []
        for field in ("playing_kb", "stopped_kb"):
            values = [mib(r[field]) for r in runs[case.key]]
            cells.append("%.2f (%s)" % (statistics.median(values), span(values, "%.2f")))
            if case.key == "N":
                cells.append("")
            else:
                cells.append("%+.2f" % paired(runs, case.key, lambda r, f=field: mib(r[f])))
        libs = [len(r["libraries"]) for r in runs[case.key]]
        print("| %s, %s | %s | %s |" % (case.key, case.name, " | ".join(cells), span(libs, "%d")))
    print("medians of %d round(s) (range); over N: the median of the rounds' differences" %
          len(runs["N"]))
    extra = sorted(set(runs["O"][0]["libraries"]) - set(runs["N"][0]["libraries"]))
    print("libraries that the plug-in, installed and off, adds (%d): %s" % (
        len(extra), ", ".join(os.path.basename(p) for p in extra)))
    results = []
    for field, what in (("stopped_kb", "stopped"), ("playing_kb", "playing")):
        inc = paired(runs, "O", lambda r, f=field: mib(r[f]))
        results.append(("%s, vpgls installed and off adds at most %g MiB over N" % (
            what, INSTALLED_OFF_OVER_N_MIB), inc <= INSTALLED_OFF_OVER_N_MIB, "%+.2f MiB" % inc))
    for what, ok, figure in results:
        print("target: %s: %s (%s)" % (what, verdict(ok), figure))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"memory": runs}, f, indent=1)
    return 0 if all(ok for _, ok, _ in results) else 1


# -- the latency case -------------------------------------------------------------------------

STATS = {
    "blocks": re.compile(r"blocks handed over:\s+([\d.]+) per second \((\d+)\)"),
    "frames": re.compile(r"frames presented:\s+([\d.]+) per second \((\d+) by the worker"),
    "latency": re.compile(r"latency hand-off to present: median ([\d.]+) ms, p99 ([\d.]+) ms, "
                          r"max ([\d.]+) ms"),
    "seconds": re.compile(r"stats: ([\d.]+) s of playback"),
}
# Where vpgls-play reports them: the blocks that came within a frame period of the last
# present, which the worker may hold back, and the latency of the others.
EXTRA = {
    "early": re.compile(r"; (\d+) blocks within \d+ ms of the worker's last present"),
    "free": re.compile(r"latency of the other blocks: median ([\d.]+) ms, p99 ([\d.]+) ms"),
}


def run_latency(rate, seconds, paths):
    cmd = [os.path.join(ROOT, "tests", "xvfb-run.sh"), "24", paths["play"], "--plugin",
           paths["plugin"], "--stats", "--rate", str(rate), "--seconds", str(seconds),
           "--idle-seconds", "0"]
    env = dict(os.environ, SDL_VIDEODRIVER="x11")
    done = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=seconds + 60)
    text = done.stdout.decode(errors="replace")
    found = {k: r.search(text) for k, r in STATS.items()}
    if done.returncode != 0 or not all(found.values()):
        raise AssertionError("vpgls-play --rate %s gave status %d:\n%s" % (rate, done.returncode, text))
    extra = {k: r.search(text) for k, r in EXTRA.items()}
    more = {}
    if extra["early"]:
        more["early"] = int(extra["early"].group(1))
    if extra["free"]:
        more.update(free_median_ms=float(extra["free"].group(1)),
                    free_p99_ms=float(extra["free"].group(2)))
    return {**more, "rate": rate, "seconds": float(found["seconds"].group(1)),
            "blocks": int(found["blocks"].group(2)), "blocks_per_s": float(found["blocks"].group(1)),
            "frames": int(found["frames"].group(2)), "frames_per_s": float(found["frames"].group(1)),
            "median_ms": float(found["latency"].group(1)), "p99_ms": float(found["latency"].group(2)),
            "max_ms": float(found["latency"].group(3))}


# -- the tables ---------------------------------------------------------------------------------

COLUMNS = [("play_player", "player CPU playing", "cpu_pct"),
           ("play_x", "X server CPU playing", "cpu_pct"),
           ("stop_player", "player CPU stopped", "cpu_pct"),
           ("stop_player", "player wake-ups/s stopped", "wakeups")]


def value(run, column):
    part, _, field = column
    return run[part][field]


def span(values, fmt):
    lo, hi = min(values), max(values)
    return fmt % lo if fmt % lo == fmt % hi else (fmt % lo) + "–" + (fmt % hi)


def paired(runs, key, fn):
    """Median over the rounds of fn(case's run) - fn(N's run) of the same round."""
    return statistics.median(fn(a) - fn(b) for a, b in zip(runs[key], runs["N"]))


def playing_total(run):
    return run["play_player"]["cpu_pct"] + run["play_x"]["cpu_pct"]


def print_table(cases, runs):
    print("| | " + " | ".join(c[1] for c in COLUMNS) + " | playing, player + X |")
    print("|---" * (len(COLUMNS) + 2) + "|")
    for case in cases:
        cells = []
        for column in COLUMNS + [None]:
            fn = (lambda r, c=column: value(r, c)) if column else playing_total
            unit, fmt = (" %", "%.2f") if column is None or column[2] == "cpu_pct" else ("", "%.1f")
            values = [fn(r) for r in runs[case.key]]
            cell = (fmt % statistics.median(values)) + unit
            if len(values) > 1:
                cell += " (" + span(values, fmt) + ")"
            if case.key != "N":
                inc = paired(runs, case.key, fn)
                base = statistics.median(fn(r) for r in runs["N"])
                cell += " [" + ("%+" + fmt[1:]) % inc
                cell += (", %.2fx]" % (statistics.median(values) / base)) if base else "]"
            cells.append(cell)
        print("| %s, %s | %s |" % (case.key, case.name, " | ".join(cells)))
    print("medians of %d round(s) (range); [increment over N: the median of the rounds' "
          "differences; ratio of the medians]" % len(runs["N"]))


def print_threads(cases, runs):
    """The threads that woke most while stopped, in the first round, for where the wake-ups go
    (#n: the n-th thread by id, roughly the order of their start)."""
    for case in cases:
        stop = runs[case.key][0]["stop_player"]
        order = sorted(t["tid"] for t in stop["threads"])
        top = ", ".join("#%d %s %.1f/s %.3f %%" % (order.index(t["tid"]) + 1, t["name"],
                                                   t["wakeups"], t["cpu_pct"])
                        for t in stop["threads"][:6])
        print("  %s stopped, threads by wake-ups: %s" % (case.key, top))


def verdict(ok):
    return "met" if ok else "NOT met"


def check_targets(cases, runs):
    results = []
    keys = [c.key for c in cases]
    for key in ("V", "C"):
        if key not in keys:
            continue
        wakeups = paired(runs, key, lambda r: r["stop_player"]["wakeups"])
        cpu = paired(runs, key, lambda r: r["stop_player"]["cpu_pct"])
        results.append(("stopped, %s adds at most %g wake-ups/s over N" % (key, STOP_WAKEUPS_OVER_N),
                        wakeups <= STOP_WAKEUPS_OVER_N, "%+.1f" % wakeups))
        results.append(("stopped, %s adds at most %g points of CPU over N" % (key, STOP_CPU_OVER_N),
                        cpu <= STOP_CPU_OVER_N, "%+.2f" % cpu))
    if "V" in keys and "S" in keys:
        v = paired(runs, "V", playing_total)
        s = paired(runs, "S", playing_total)
        results.append(("playing, V's increment over N (player + X) no more than S's",
                        v <= s, "%+.2f against %+.2f" % (v, s)))
    return results


def print_latency(latency):
    print("vpgls-play --stats --rate R under Xvfb (depth 24), %d run(s) each: medians of the runs "
          "(range)" % len(next(iter(latency.values()))))
    extra = all("early" in r and "free_p99_ms" in r for rs in latency.values() for r in rs)
    print("| blocks/s | blocks handed over/s | frames/s | blocks without their frame | "
          "latency median ms | p99 ms | max ms |" +
          (" blocks within 10 ms of a present | the others' median ms | p99 ms |" if extra else ""))
    print("|---" * (10 if extra else 7) + "|")
    for rate, rs in latency.items():
        def cell(key, fmt):
            values = [r[key] for r in rs]
            text = fmt % statistics.median(values)
            return text + (" (" + span(values, fmt) + ")" if len(values) > 1 else "")
        missed = [r["blocks"] - r["frames"] for r in rs]
        line = "| %d | %s | %s | %s | %s | %s | %s |" % (
            rate, cell("blocks_per_s", "%.1f"), cell("frames_per_s", "%.1f"),
            span(missed, "%d"), cell("median_ms", "%.2f"), cell("p99_ms", "%.2f"),
            cell("max_ms", "%.2f"))
        if extra:
            line += " %s | %s | %s |" % (cell("early", "%d"), cell("free_median_ms", "%.2f"),
                                          cell("free_p99_ms", "%.2f"))
        print(line)


def check_latency(latency):
    results = []
    for rate, rs in latency.items():
        if rate == LATENCY_RATE:
            med = statistics.median(r["median_ms"] for r in rs)
            p99 = statistics.median(r["p99_ms"] for r in rs)
            results.append(("%d blocks/s: hand-off to present median at most %g ms" % (
                rate, LATENCY_MEDIAN_MS), med <= LATENCY_MEDIAN_MS, "%.2f ms" % med))
            results.append(("%d blocks/s: 99th percentile at most %g ms" % (rate, LATENCY_P99_MS),
                            p99 <= LATENCY_P99_MS, "%.2f ms" % p99))
        if rate <= ONE_FRAME_PER_BLOCK_UP_TO:
            share = min(r["frames"] / r["blocks"] for r in rs)
            results.append(("%d blocks/s: a frame for every block (at least %.0f %% of them in "
                            "each run)" % (rate, PRESENTED_SHARE * 100), share >= PRESENTED_SHARE,
                            "lowest %.1f %%" % (share * 100)))
        else:
            # One frame more than the seconds allow: the first frame comes at the start.
            worst = max(r["frames"] - r["seconds"] / FRAME_PERIOD_S for r in rs)
            fps = max(r["frames_per_s"] for r in rs)
            results.append(("%d blocks/s: at most %g frames/s" % (rate, 1 / FRAME_PERIOD_S),
                            worst <= 1, "highest %.1f frames/s" % fps))
    return results


# -- the run ------------------------------------------------------------------------------------

def prepare(build, player, compat):
    """Paths of what the run needs; builds the player and, with compat, extracts sdl12-compat
    if missing, as the xmms tests do in the same build tree."""
    tarball = os.path.join(ROOT, "..", "shared", "hosts", "xmms-gtk2.tar.xz")
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                if line.startswith("VPGLS_XMMS_TARBALL:"):
                    tarball = line.split("=", 1)[1].strip()
    paths = {"prefix": os.path.join(build, "xmms"),
             "compat_root": os.path.join(build, "sdl12-compat"),
             "plugin": os.path.join(build, "libvpgls.so"),
             "play": os.path.join(build, "player", "vpgls-play")}
    paths["compat_lib"] = os.path.join(paths["compat_root"], "usr", "lib", "x86_64-linux-gnu",
                                       "sdl12-compat")
    for what in ("plugin", "play"):
        if not os.path.exists(paths[what]):
            raise SystemExit("no %s: build %s first (cmake --build %s)" % (paths[what], build, build))
    status = subprocess.run([os.path.join(ROOT, "tests", "xmms", "build-player.sh"), tarball,
                             paths["prefix"]]).returncode if player else 0
    if status == SKIP:
        sys.exit(SKIP)
    if status != 0:
        raise SystemExit("the player could not be built")
    if compat:
        subprocess.run([os.path.join(ROOT, "tests", "xmms", "sdl12-compat-runtime.sh"),
                        paths["compat_root"]], check=True)
    return paths


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build", nargs="?")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--play-seconds", type=float, default=12)
    ap.add_argument("--stop-seconds", type=float, default=12)
    ap.add_argument("--latency-seconds", type=float, default=10)
    ap.add_argument("--blur", action="store_true", help="the blur scope too")
    ap.add_argument("--smoke", action="store_true",
                    help="one short round of N and V and one short latency run; no verdict")
    ap.add_argument("--latency-only", action="store_true", help="only the latency case")
    ap.add_argument("--together", action="store_true",
                    help="the cases of a round at the same time, measured over the same seconds")
    ap.add_argument("--threads", action="store_true", help="where the stopped wake-ups go")
    ap.add_argument("--json", help="write every figure measured to this file")
    ap.add_argument("--plugin", help="another libvpgls.so (default: BUILD_DIR's)")
    ap.add_argument("--report", metavar="JSON", help="print the tables of an earlier --json run")
    ap.add_argument("--memory", action="store_true",
                    help="resident memory instead: no plug-in, the spectrum analyser, vpgls "
                         "installed and off, vpgls enabled")
    ap.add_argument("--memory-seconds", type=float, default=3)
    args = ap.parse_args()
    if args.report:
        with open(args.report) as f:
            data = json.load(f)
        if "memory" in data:
            return report_memory(MEMORY_CASES, data["memory"], args)
        cases = [c for c in CASES + [BLUR] if c.key in data["runs"]]
        latency = {int(k): v for k, v in data["latency"].items()}
        return report(cases, data["runs"], latency, args)
    if not args.build:
        ap.error("BUILD_DIR is needed")
    cases = CASES + ([BLUR] if args.blur else [])
    rates = LATENCY_RATES
    if args.smoke:
        cases = CASES[:2]
        args.rounds, args.play_seconds, args.stop_seconds, args.latency_seconds = 1, 2, 2, 1
        rates = (LATENCY_RATE,)
    if args.play_seconds + 2 * WARM_UP_S + 2 > WAV_SECONDS:
        raise SystemExit("--play-seconds: at most %g" % (WAV_SECONDS - 2 * WARM_UP_S - 2))
    build = os.path.abspath(args.build)
    if args.memory:
        paths = prepare(build, True, False)
        if args.plugin:
            paths["plugin"] = os.path.abspath(args.plugin)
        return run_memory(args, paths)
    if args.latency_only:
        cases = []
    paths = prepare(build, bool(cases), any(c.compat for c in cases))
    if args.plugin:
        paths["plugin"] = os.path.abspath(args.plugin)

    print("nproc %d; %d rounds; playing %g s and stopped %g s per case, after %g s each; "
          "latency runs of %g s" % (os.cpu_count(), args.rounds, args.play_seconds,
                                     args.stop_seconds, WARM_UP_S, args.latency_seconds), flush=True)
    runs = {c.key: [] for c in cases}
    latency = {r: [] for r in rates}
    with tempfile.TemporaryDirectory(prefix="vpgls-xmms-cost-") as tmp:
        wav = os.path.join(tmp, "stereo.wav")
        xmms_test.write_wav(wav)
        for rnd in range(args.rounds):
            first = rnd % len(cases) if cases else 0
            order = cases[first:] + cases[:first]
            together = {}
            if args.together and cases:
                try:
                    together = run_together(cases, args, paths, wav)
                except AssertionError as e:
                    print("round %d: %s" % (rnd + 1, e), file=sys.stderr)
                    return 2
            for case in order:
                try:
                    run = together.get(case.key) or run_case(case, args, paths, wav)
                except AssertionError as e:
                    print("round %d, %s: %s" % (rnd + 1, case.key, e), file=sys.stderr)
                    return 2
                runs[case.key].append(run)
                print("round %d %s: playing %.2f %% (X %.2f %%), stopped %.2f %%, %.1f wake-ups/s" % (
                    rnd + 1, case.key, run["play_player"]["cpu_pct"], run["play_x"]["cpu_pct"],
                    run["stop_player"]["cpu_pct"], run["stop_player"]["wakeups"]), flush=True)
            for rate in rates:
                try:
                    latency[rate].append(run_latency(rate, args.latency_seconds, paths))
                except (AssertionError, subprocess.TimeoutExpired) as e:
                    print("round %d, latency at %d: %s" % (rnd + 1, rate, e), file=sys.stderr)
                    return 2

    return report(cases, runs, latency, args)


def report(cases, runs, latency, args):
    print()
    if cases:
        print_table(cases, runs)
        if args.threads:
            print_threads(cases, runs)
    print()
    print_latency(latency)
    print()
    results = check_targets(cases, runs) + check_latency(latency)
    for what, ok, figure in results:
        print("target: %s: %s (%s)" % (what, verdict(ok), figure))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"cases": {c.key: c.name for c in cases}, "runs": runs,
                       "latency": {str(k): v for k, v in latency.items()},
                       "targets": [{"target": w, "met": ok, "figure": fig} for w, ok, fig in results]},
                      f, indent=1)
    if args.smoke:
        return 0
    return 0 if all(ok for _, ok, _ in results) else 1


if __name__ == "__main__":
    sys.exit(main())
