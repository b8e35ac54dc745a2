#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Prints the benchmarks' ratio tables from Google Benchmark JSON files (and, if given,
# callgrind instruction counts): each case against the reference measured in the same run.
import json
import sys


def base_name(name):
    return "/".join(c for c in name.split("/")
                    if ":" not in c and c not in ("real_time", "manual_time"))


def load(paths):
    """Median and fastest real time (ns) of each benchmark, and its single runs, by name."""
    median, fastest, runs = {}, {}, {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                print("error in %s: %s" % (b["name"], b.get("error_message")), file=sys.stderr)
                continue
            name = base_name(b.get("run_name", b["name"]))
            scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            entry = {k: v for k, v in b.items() if isinstance(v, (int, float))}
            entry["time"] = b["real_time"] * scale
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    median[name] = entry
                elif b.get("aggregate_name") == "min":
                    fastest[name] = entry
            else:
                runs.setdefault(name, []).append(entry)
    for name, rs in runs.items():  # without repetitions: the one run
        median.setdefault(name, rs[len(rs) // 2])
        fastest.setdefault(name, min(rs, key=lambda r: r["time"]))
    return median, fastest, runs


def verdict(ok):
    return "met" if ok else "NOT met"


def ratio(a, b):
    return "%.2fx" % (a / b) if a and b else "-"


def us(ns, width):
    return ("%*.1f" % (width, ns / 1e3)) if ns else "%*s" % (width, "-")


def frames(med, fast, counts):
    depths = [d for d in (8, 16, 24, 32) if "Frame/plugin/%d" % d in med]
    if not depths:
        return
    t = lambda r, k, d: r.get("Frame/%s/%d" % (k, d), {}).get("time")
    print("Frame composition, lock to unlock: microseconds per frame (median of the repetitions;")
    print("ratios from the medians and, in brackets, from the fastest repetitions)")
    print("limit: a memset to black plus the frame's stores; fill: SDL_FillRect alone; memset: the")
    print("memset alone")
    print("%4s %8s %8s %16s %8s %16s %7s %7s %7s" % ("bits", "plugin", "limit", "vs limit",
                                                   "SDL_gfx", "vs SDL_gfx", "fill", "memset",
                                                   "stores"))
    for d in depths:
        print("%4d %s %s %7s (%6s) %s %7s (%6s) %s %s %7d" % (
            d, us(t(med, "plugin", d), 8), us(t(med, "limit", d), 8),
            ratio(t(med, "plugin", d), t(med, "limit", d)),
            ratio(t(fast, "plugin", d), t(fast, "limit", d)),
            us(t(med, "sdlgfx", d), 8),
            ratio(t(med, "plugin", d), t(med, "sdlgfx", d)),
            ratio(t(fast, "plugin", d), t(fast, "sdlgfx", d)),
            us(t(med, "fill", d), 7), us(t(med, "memset", d), 7),
            med["Frame/plugin/%d" % d].get("stores", 0)))
    # A goal is met only where the medians, the fastest repetitions and (when counted) the
    # instructions per frame all meet it.
    for ref, goal, limit in (("limit", "within 1.2x of the limit", 1.2),
                             ("sdlgfx", "faster than SDL_gfx", 1.0)):
        both = [d for d in depths if t(med, ref, d)]
        if not both:
            continue
        within = (lambda r: r <= limit) if ref == "limit" else (lambda r: r < limit)
        worst = max(t(med, "plugin", d) / t(med, ref, d) for d in both)
        worst_fast = max(t(fast, "plugin", d) / t(fast, ref, d) for d in both)
        counted = [counts["plugin/%d" % d] / counts["%s/%d" % (ref, d)] for d in both
                   if counts.get("plugin/%d" % d) and counts.get("%s/%d" % (ref, d))]
        worst_count = max(counted) if counted else None
        ok = within(worst) and within(worst_fast) and (worst_count is None or within(worst_count))
        print("goal: %s at %s: %s (worst %.2fx; fastest runs %.2fx%s)" % (
            goal, "every depth" if both == [8, 16, 24, 32] else "bits " + ", ".join(map(str, both)),
            verdict(ok), worst, worst_fast,
            "; instructions %.2fx" % worst_count if worst_count is not None else ""))
    diff = ["%d bits %d" % (d, med["Frame/sdlgfx/%d" % d].get("px_differing", 0))
            for d in depths if "Frame/sdlgfx/%d" % d in med]
    if diff:
        print("pixels of the SDL_gfx frame that differ from the plug-in's (its own line rounding): "
              + ", ".join(diff))
    if counts:
        print()
        print("Frame composition: instructions per frame (callgrind)")
        print("%4s %9s %9s %9s %9s %10s %9s" % ("bits", "plugin", "limit", "vs limit", "SDL_gfx",
                                             "vs SDL_gfx", "fill"))
        for d in depths:
            c = {k: counts.get("%s/%d" % (k, d)) for k in ("plugin", "limit", "sdlgfx", "fill")}
            if c["plugin"]:
                print("%4d %9d %9s %9s %9s %10s %9s" % (
                    d, c["plugin"], c["limit"] or "-", ratio(c["plugin"], c["limit"]),
                    c["sdlgfx"] or "-", ratio(c["plugin"], c["sdlgfx"]), c["fill"] or "-"))
    print()


def lines(med, fast):
    names = sorted({n.split("/", 2)[2] for n in med if n.startswith("Line/plugin/")},
                   key=lambda s: (int(s.rsplit("/", 1)[1]), s))
    if not names:
        return
    print("DrawLine per plotted pixel: nanoseconds per pixel (median), against direct stores")
    print("%-19s %6s %8s %8s %16s" % ("shape/bits", "pixels", "DrawLine", "stores", "ratio"))
    for n in names:
        p, s = med["Line/plugin/" + n], med.get("Line/stores/" + n)
        px = p.get("pixels", 1) or 1
        print("%-19s %6d %8.2f %8s %7s (%6s)" % (
            n, px, p["time"] / px, "%.2f" % (s["time"] / px) if s else "-",
            ratio(p["time"], s["time"] if s else None),
            ratio(fast["Line/plugin/" + n]["time"], fast.get("Line/stores/" + n, {}).get("time"))))
    print()


def handoff(med, fast, runs):
    floor = med.get("HandOff/floor")
    if not floor:
        return
    print("PCM hand-off, render_pcm through the loaded plug-in: nanoseconds per call (median)")
    print("%-9s %7s %7s %16s" % ("playback", "call", "floor", "ratio"))
    worst = 0.0
    for mode in ("idle", "running"):
        p = med.get("HandOff/plugin/" + mode)
        if p:
            worst = max(worst, p["time"] / floor["time"])
            print("%-9s %7.1f %7.1f %7s (%6s)" % (
                mode, p["time"], floor["time"], ratio(p["time"], floor["time"]),
                ratio(fast["HandOff/plugin/" + mode]["time"], fast["HandOff/floor"]["time"])))
    copy = med.get("HandOff/copy")
    print("  floor: an SDL mutex around the 2048-byte copy, then one 8-byte eventfd write (the")
    print("  wake of a sleeping worker)%s" % (
        "; the copy alone %.1f ns" % copy["time"] if copy else ""))
    if worst:
        print("goal: within 1.5x of its floor: %s (worst %.2fx)" % (verdict(worst <= 1.5), worst))
    print()
    if not any(n.startswith("HandOff/longest/") for n in runs):
        return
    print("Longest single call, each call timed with a steady clock, over all repetitions")
    print("  floor: the floor timed the same way; idle: playback stopped; running: a busy feeder,")
    print("  the worker drawing as fast as it takes blocks; paced: a block every 2 ms, as a player")
    print("%-8s %9s %8s %8s %9s %8s %10s %7s %7s %8s" % (
        "case", "calls", "p99.9", "p99.999", "max", "frame", "max/frame", "frames", "over a",
        "long on"))
    print("%-8s %9s %8s %8s %9s %8s %10s %7s %7s %8s" % (
        "", "", "us", "us", "us", "us", "", "drawn", "frame", "w. hold"))
    goal = None
    for mode in ("floor", "idle", "running", "paced"):
        rs = runs.get("HandOff/longest/" + mode)
        if not rs:
            continue
        mid = lambda key: sorted(r[key] for r in rs)[len(rs) // 2]
        longest, frame = max(r["max_ns"] for r in rs), mid("frame_ns")
        drawing = mode in ("running", "paced")
        print("%-8s %9d %8.2f %8.2f %9.1f %8.1f %9.2fx %7s %7d %8s" % (
            mode, sum(r["calls"] for r in rs), mid("p999_ns") / 1e3, mid("p99999_ns") / 1e3,
            longest / 1e3, frame / 1e3, longest / frame if frame else 0,
            int(sum(r.get("frames", 0) for r in rs)) if drawing else "-",
            int(sum(r["calls_over_frame"] for r in rs)),
            int(sum(r.get("long_during_worker_hold", 0) for r in rs)) if drawing else "-"))
        if drawing:
            maxima = ", ".join("%.1f" % (r["max_ns"] / 1e3) for r in rs)
            print("%-8s longest per run (us): %s" % ("", maxima))
            print("%-8s longest overlapping a hold of the worker's: %.1f us, apart from them: "
                  "%.1f us" % ("", max(r.get("max_during_worker_hold_ns", 0) for r in rs) / 1e3,
                     max(r.get("max_apart_from_holds_ns", 0) for r in rs) / 1e3))
            print("%-8s the worker's longest hold of the buffer lock: %.1f us" % (
                "", max(r.get("worker_hold_max_ns", 0) for r in rs) / 1e3))
            goal = (goal is None or goal) and longest <= frame
    print("  frame: the median of the worker's own frames, lock to unlock, in the dummy 8-bit")
    print("  window (for floor and idle, those measured before the cases); over a frame: calls at")
    print("  least that long; long on w. hold: calls of 20 us or more that overlapped a hold of")
    print("  the buffer lock by the worker")
    if goal is not None:
        print("goal: the longest call under a frame not longer than one frame: %s" % verdict(goal))
    print()


# The plug-in while stopped, over a thread that sleeps without waking: what it may add.
IDLE_WAKEUPS_OVER = 2.0  # wake-ups a second
IDLE_US_OVER = 1000.0    # CPU microseconds a second: 0.1 % of a core


def idle(runs):
    rs = runs.get("Idle/worker")
    if not rs:
        return
    seconds = sum(r["seconds"] for r in rs)
    total = lambda key: sum(r[key] * r["seconds"] for r in rs) / seconds
    mid = lambda key: sorted(r[key] for r in rs)[len(rs) // 2]
    low = lambda key: min(r[key] for r in rs)
    print("The plug-in's threads while playback is stopped, against a thread of this process")
    print("that sleeps without waking: per second of each, over %d windows of a second" % len(rs))
    print("%-22s %9s %9s %9s" % ("", "plug-in", "sleeper", "increment"))
    for key, what in (("us_per_s", "CPU us/s, median"), ("wakeups_per_s", "wake-ups/s, median")):
        w, z = mid("worker_" + key), mid("sleeper_" + key)
        print("%-22s %9.1f %9.1f %+9.1f" % (what, w, z, w - z))
    for key, what in (("us_per_s", "CPU us/s, lowest"), ("wakeups_per_s", "wake-ups/s, lowest")):
        w, z = low("worker_" + key), low("sleeper_" + key)
        print("%-22s %9.1f %9.1f %+9.1f" % (what, w, z, w - z))
    over = {key: total("worker_" + key) - total("sleeper_" + key)
            for key in ("us_per_s", "wakeups_per_s")}
    print("%-22s %9.1f %9.1f %+9.1f" % ("CPU us/s, all windows", total("worker_us_per_s"),
                                         total("sleeper_us_per_s"), over["us_per_s"]))
    print("%-22s %9.1f %9.1f %+9.1f" % ("wake-ups/s, all", total("worker_wakeups_per_s"),
                                         total("sleeper_wakeups_per_s"), over["wakeups_per_s"]))
    print("goal: at most %g wake-ups/s over the sleeper: %s (%+.2f over all windows)" % (
        IDLE_WAKEUPS_OVER, verdict(over["wakeups_per_s"] <= IDLE_WAKEUPS_OVER), over["wakeups_per_s"]))
    print("goal: at most %g CPU us/s over the sleeper: %s (%+.1f over all windows)" % (
        IDLE_US_OVER, verdict(over["us_per_s"] <= IDLE_US_OVER), over["us_per_s"]))
    print()


def callgrind(paths):
    counts = {}
    for path in paths:
        parts = path.rsplit("/", 1)[-1].split(".")  # cg.<case>.<bits>.<frames>
        case, bits, n = parts[1], parts[2], int(parts[3])
        with open(path) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    counts["%s/%s" % (case, bits)] = int(line.split()[1]) // n
                    break
    return counts


def main(argv):
    jsons = [a for a in argv if a.endswith(".json")]
    cgs = [a for a in argv if a.rsplit("/", 1)[-1].startswith("cg.")]
    med, fast, runs = load(jsons)
    frames(med, fast, callgrind(cgs))
    lines(med, fast)
    handoff(med, fast, runs)
    idle(runs)


if __name__ == "__main__":
    main(sys.argv[1:])
