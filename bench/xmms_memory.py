#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What the plug-in costs the real player's memory (XMMS 1.2.13, GTK 2 port), side by side in one
run: the player with no vpgls (N), with vpgls installed in the user's plug-in folder but never
enabled (O), and enabled (E); with --before, also another single-file build of the plug-in (an
earlier commit's libvpgls.so) installed but off (O0) and enabled (E0). Each round starts every
case afresh, in an order that moves on by one each round, with its own Xvfb (depth 24),
PulseAudio null sink and HOME, as bench/xmms_cost.py runs the player: the xmms tests' WAV playing,
then stopped.

The figures are the player's resident set (VmRSS of /proc/PID/status), the median of a few
readings after a warm-up, with increments over N of the same round (which vary by a few tenths
of a MiB from round to round, in N too); the resident pages of the plug-in's own files
(/proc/PID/smaps), which do not; and the shared objects the player has mapped (/proc/PID/maps).

usage: bench/xmms_memory.py BUILD_DIR [--rounds N] [--before LIBVPGLS] [--json FILE]
Exit status 0 when the targets hold (off: the median at most 0.1 MiB over N, the plug-in's own
pages at most 0.1 MiB and nothing else mapped; enabled: with --before, the median at most 0.1 MiB
over the earlier build's), 1 when one is missed, 2 when a case could not run, 77
when the player cannot be built for want of its source."""

import argparse
import json
import multiprocessing
import os
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "xmms"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import session  # noqa: E402
from session import wait_for  # noqa: E402
import xmms_cost  # noqa: E402  (the player's build and paths, as the cost benchmark has them)
import xmms_test  # noqa: E402  (its test tone)

WARM_UP_S = 2.0
READINGS = 5
READING_GAP_S = 0.2
OFF_OVER_N_MIB = 0.1      # installed and never enabled
ENABLED_OVER_BEFORE_MIB = 0.1


class Case:
    def __init__(self, key, name, files=(), enabled=False):
        self.key = key
        self.name = name
        self.files = files  # the plug-in's files, copied into ~/.xmms/Plugins/Visualization
        self.enabled = enabled


def vpgls_files(plugin):
    """The plug-in and, when there is one beside it, its body."""
    body = os.path.join(os.path.dirname(plugin), session.BODY_FILE)
    return (plugin, body) if os.path.exists(body) else (plugin,)


class MemoryHost(session.Host):
    def configure_case(self, case):
        self.configure(with_plugin=False)  # the player's config, no vpgls
        plugins = os.path.join(self.home, ".xmms", "Plugins", "Visualization")
        for path in case.files:
            shutil.copyfile(path, os.path.join(plugins, os.path.basename(path)))
        if case.enabled:
            with open(self.config_path(), "a") as f:
                f.write("enabled_vplugins=%s\n" % session.PLUGIN_FILE)


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def mapped_objects(pid):
    """The shared objects mapped into pid, by path."""
    found = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            parts = line.split(None, 5)
            if len(parts) == 6 and (".so" in os.path.basename(parts[5].strip())):
                found.add(parts[5].strip())
    return found


def own_rss_kib(pid):
    """{file name: resident KiB} of the plug-in's own files' mappings (/proc/PID/smaps)."""
    own = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            fields = line.split()
            if fields and "-" in fields[0] and len(fields) >= 5:  # a mapping's first line
                path = fields[5] if len(fields) >= 6 else ""
                name = os.path.basename(path) if os.path.basename(path).startswith("libvpgls") else None
            elif name and fields and fields[0] == "Rss:":
                own[name] = own.get(name, 0) + int(fields[1])
    return own


def reading(pid):
    time.sleep(WARM_UP_S)
    values = []
    for _ in range(READINGS):
        values.append(rss_kib(pid))
        time.sleep(READING_GAP_S)
    return {"rss_kib": statistics.median(values), "objects": sorted(mapped_objects(pid)),
            "own_kib": own_rss_kib(pid)}


def measure_case(case, paths, wav):
    host = MemoryHost(paths["prefix"], paths["plugin"], 24)
    try:
        host.start()
        host.configure_case(case)
        player = host.start_player([wav], window=case.enabled)
        wait_for(lambda: host.state() == "playing", 5, "%s: the player playing" % case.key)
        playing = reading(player.proc.pid)
        if host.state() != "playing":
            raise AssertionError("%s: playback ended during the measurement" % case.key)
        host.remote("-s")
        wait_for(lambda: host.state() == "stopped", 5, "%s: the player stopped" % case.key)
        stopped = reading(player.proc.pid)
        if not player.alive():
            raise AssertionError("%s: the player ended:\n%s" % (case.key, player.stderr()))
        stderr = player.stderr()
        player.quit()
        return {"playing": playing, "stopped": stopped, "stderr": stderr}
    finally:
        host.close()


def run_case(case, paths, wav):
    """In a process of its own: libxmms finds a player's control socket through a temporary
    directory that GLib reads once per process."""
    with multiprocessing.get_context("fork").Pool(1) as pool:
        return pool.apply(measure_case, (case, paths, wav))


def over_n(runs, key, state):
    """MiB over N of the same round, per round."""
    return [(a[state]["rss_kib"] - n[state]["rss_kib"]) / 1024.0
            for a, n in zip(runs[key], runs["N"])]


def span(values):
    return "%+.2f (%+.2f to %+.2f)" % (statistics.median(values), min(values), max(values))


def report(cases, runs, out=sys.stdout):
    print("\n| case | objects mapped | RSS stopped, MiB | over N, stopped | RSS playing, MiB | "
          "over N, playing |", file=out)
    print("|---|---|---|---|---|---|", file=out)
    for c in cases:
        rs = runs[c.key]
        objects = statistics.median(len(r["stopped"]["objects"]) for r in rs)
        stopped = statistics.median(r["stopped"]["rss_kib"] for r in rs) / 1024.0
        playing = statistics.median(r["playing"]["rss_kib"] for r in rs) / 1024.0
        if c.key == "N":
            print("| %s: %s | %d | %.2f | | %.2f | |" % (c.key, c.name, objects, stopped, playing),
                  file=out)
        else:
            print("| %s: %s | %+d | %.2f | %s | %.2f | %s |" % (
                c.key, c.name, objects - statistics.median(len(r["stopped"]["objects"])
                                                          for r in runs["N"]),
                stopped, span(over_n(runs, c.key, "stopped")), playing,
                span(over_n(runs, c.key, "playing"))), file=out)
    print("(objects mapped: N's count, the others' difference to it; increments: median over "
          "the rounds, then the lowest and highest)", file=out)
    print("\nResident KiB of the plug-in's own files, stopped (median over the rounds):", file=out)
    for c in cases[1:]:
        names = sorted({n for r in runs[c.key] for n in r["stopped"]["own_kib"]})
        print("  %s: %s" % (c.key, ", ".join("%s %d" % (n, statistics.median(
            r["stopped"]["own_kib"].get(n, 0) for r in runs[c.key])) for n in names)), file=out)


def verdicts(runs):
    results = []
    for state in ("stopped", "playing"):
        median = statistics.median(over_n(runs, "O", state))
        results.append(("installed, never enabled, %s: the median at most %+.2f MiB over N" % (
            state, OFF_OVER_N_MIB), median <= OFF_OVER_N_MIB, "%+.2f" % median))
        own = max(sum(r[state]["own_kib"].values()) for r in runs["O"]) / 1024.0
        results.append(("installed, never enabled, %s: the plug-in's own pages at most %.2f MiB" % (
            state, OFF_OVER_N_MIB), own <= OFF_OVER_N_MIB, "highest %.3f" % own))
    if "E0" in runs:
        for state in ("stopped", "playing"):
            now = statistics.median(over_n(runs, "E", state))
            before = statistics.median(over_n(runs, "E0", state))
            results.append(("enabled, %s: at most %+.2f MiB over the earlier build's" % (
                state, ENABLED_OVER_BEFORE_MIB), now - before <= ENABLED_OVER_BEFORE_MIB,
                "%+.2f against %+.2f" % (now, before)))
    # What the player loads for the plug-in while it is off: the plug-in's file and nothing else.
    body = session.BODY_FILE
    for r in runs["O"]:
        extra = set(r["stopped"]["objects"]) - set(runs["N"][0]["stopped"]["objects"])
        names = sorted(os.path.basename(p) for p in extra)
        ok = names == [session.PLUGIN_FILE]
        results.append(("installed, never enabled: only %s mapped besides N's" % session.PLUGIN_FILE,
                        ok, ", ".join(names) or "nothing"))
        break
    for r in runs["E"]:
        names = [os.path.basename(p) for p in r["stopped"]["objects"]]
        results.append(("enabled: the body %s mapped" % body, body in names, ""))
        break
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--before", help="a single-file libvpgls.so to compare with (O0, E0)")
    ap.add_argument("--json", help="write every figure measured to this file")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    paths = xmms_cost.prepare(build, True, False)
    files = vpgls_files(paths["plugin"])
    cases = [Case("N", "no vpgls"), Case("O", "vpgls installed, off", files),
             Case("E", "vpgls enabled", files, enabled=True)]
    if args.before:
        before = (os.path.abspath(args.before),)
        cases += [Case("O0", "the earlier build installed, off", before),
                  Case("E0", "the earlier build enabled", before, enabled=True)]
    print("%d rounds; each case playing, then stopped, %g s after each before its readings" % (
        args.rounds, WARM_UP_S), flush=True)
    runs = {c.key: [] for c in cases}
    with tempfile.TemporaryDirectory(prefix="vpgls-xmms-memory-") as tmp:
        wav = os.path.join(tmp, "stereo.wav")
        xmms_test.write_wav(wav)
        for rnd in range(args.rounds):
            first = rnd % len(cases)
            for case in cases[first:] + cases[:first]:
                try:
                    run = run_case(case, paths, wav)
                except AssertionError as e:
                    print("round %d, %s: %s" % (rnd + 1, case.key, e), file=sys.stderr)
                    return 2
                runs[case.key].append(run)
                print("round %d %s: stopped %.2f MiB, playing %.2f MiB, %d objects mapped" % (
                    rnd + 1, case.key, run["stopped"]["rss_kib"] / 1024.0,
                    run["playing"]["rss_kib"] / 1024.0, len(run["stopped"]["objects"])),
                    flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"runs": runs}, f, indent=1)
    report(cases, runs)
    failed = False
    print()
    for what, ok, detail in verdicts(runs):
        print("%s %s%s" % ("ok  " if ok else "MISS", what, " (%s)" % detail if detail else ""))
        failed |= not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
