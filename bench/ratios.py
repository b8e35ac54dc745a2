#!/usr/bin/env python3
# Prints the benchmarks' ratio tables from Google Benchmark JSON files (and, if given,
# callgrind instruction counts): each case against the reference measured in the same run.
import json
import sys


def load(paths):
    """Median real time (ns) and counters of each benchmark, by name."""
    results = {}
    single = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                print("error in %s: %s" % (b["name"], b.get("error_message")), file=sys.stderr)
                continue
            name = b.get("run_name", b["name"])
            name = "/".join(c for c in name.split("/") if ":" not in c and c != "real_time")
            scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            entry = {"time": b["real_time"] * scale}
            entry.update({k: v for k, v in b.items() if isinstance(v, (int, float))})
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    results[name] = entry
                elif b.get("aggregate_name") == "max_of_max":
                    pass
            else:
                single.setdefault(name, []).append(entry)
    for name, runs in single.items():
        if name not in results:  # no repetitions: the one run
            results[name] = runs[len(runs) // 2]
    return results, single


def fmt_us(ns):
    return "%.1f" % (ns / 1e3)


def verdict(ok):
    return "met" if ok else "NOT met"


def frames(res, counts):
    depths = [d for d in (8, 16, 24, 32) if "Frame/plugin/%d" % d in res]
    if not depths:
        return
    print("Frame composition, lock to unlock (median real time, microseconds per frame)")
    print("%5s %9s %9s %8s %9s %10s %8s %9s" % ("bits", "plugin", "limit", "ratio", "SDL_gfx",
                                                 "vs gfx", "fill", "stores"))
    for d in depths:
        p = res["Frame/plugin/%d" % d]
        lim = res.get("Frame/limit/%d" % d)
        gfx = res.get("Frame/sdlgfx/%d" % d)
        fill = res.get("Frame/fill/%d" % d)
        print("%5d %9s %9s %8s %9s %10s %8s %9d" % (
            d, fmt_us(p["time"]), fmt_us(lim["time"]) if lim else "-",
            "%.2fx" % (p["time"] / lim["time"]) if lim else "-",
            fmt_us(gfx["time"]) if gfx else "-",
            "%.2fx" % (p["time"] / gfx["time"]) if gfx else "-",
            fmt_us(fill["time"]) if fill else "-", p.get("stores", 0)))
    worst = max(res["Frame/plugin/%d" % d]["time"] / res["Frame/limit/%d" % d]["time"] for d in depths)
    gfx_ok = all(res["Frame/plugin/%d" % d]["time"] < res["Frame/sdlgfx/%d" % d]["time"] for d in depths)
    print("goal: within 1.5x of the limit at every depth: %s (worst %.2fx)" % (verdict(worst <= 1.5), worst))
    print("goal: faster than SDL_gfx at every depth: %s" % verdict(gfx_ok))
    diff = ["%d: %d" % (d, res["Frame/sdlgfx/%d" % d].get("px_differing", 0)) for d in depths]
    print("SDL_gfx pixels that differ from the plug-in's frame (its own line rounding): " + ", ".join(diff))
    if counts:
        print()
        print("Frame composition, instructions per frame (callgrind)")
        print("%5s %10s %10s %8s %10s %8s %10s" % ("bits", "plugin", "limit", "ratio", "SDL_gfx", "vs gfx", "fill"))
        for d in depths:
            c = {k: counts.get("%s/%d" % (k, d)) for k in ("plugin", "limit", "sdlgfx", "fill")}
            if not c["plugin"]:
                continue
            print("%5d %10d %10s %8s %10s %8s %10s" % (
                d, c["plugin"], c["limit"] or "-",
                "%.2fx" % (c["plugin"] / c["limit"]) if c["limit"] else "-",
                c["sdlgfx"] or "-", "%.2fx" % (c["plugin"] / c["sdlgfx"]) if c["sdlgfx"] else "-",
                c["fill"] or "-"))
    print()


def lines(res):
    names = sorted({n.split("/", 2)[2] for n in res if n.startswith("Line/plugin/")},
                   key=lambda s: (int(s.rsplit("/", 1)[1]), s))
    if not names:
        return
    print("DrawLine per plotted pixel (median, nanoseconds per pixel)")
    print("%-20s %6s %8s %8s %8s" % ("shape/bits", "pixels", "plugin", "stores", "ratio"))
    for n in names:
        p = res["Line/plugin/" + n]
        s = res.get("Line/stores/" + n)
        px = p.get("pixels", 1) or 1
        print("%-20s %6d %8.2f %8s %8s" % (n, px, p["time"] / px,
                                           "%.2f" % (s["time"] / px) if s else "-",
                                           "%.2fx" % (p["time"] / s["time"]) if s else "-"))
    print()


def handoff(res, single):
    floor = res.get("HandOff/floor")
    if not floor:
        return
    print("PCM hand-off, render_pcm through the loaded plug-in (median, nanoseconds per call)")
    print("%-10s %8s %8s %8s" % ("playback", "call", "floor", "ratio"))
    ratios = []
    for mode in ("idle", "running"):
        p = res.get("HandOff/plugin/" + mode)
        if p:
            ratios.append(p["time"] / floor["time"])
            print("%-10s %8.1f %8.1f %7.2fx" % (mode, p["time"], floor["time"], ratios[-1]))
    if ratios:
        print("goal: within 1.5x of its floor: %s (worst %.2fx)" % (verdict(max(ratios) <= 1.5), max(ratios)))
    print()
    print("Longest single call, each call timed with a steady clock (over all repetitions)")
    print("  floor: the floor timed the same way; idle: playback stopped; running: a busy feeder, the")
    print("  worker drawing as fast as it takes blocks; paced: one block every 2 ms, as a player gives them")
    print("%-8s %9s %8s %9s %9s %9s %10s %7s %8s %9s" % (
        "case", "calls", "p99.9", "p99.999", "max", "frame", "max/frame", "frames", "over a", "long on"))
    print("%-8s %9s %8s %9s %9s %9s %10s %7s %8s %9s" % (
        "", "", "us", "us", "us", "us", "", "drawn", "frame", "w. hold"))
    goal = None
    for mode in ("floor", "idle", "running", "paced"):
        runs = single.get("HandOff/longest/" + mode)
        if not runs:
            continue
        longest = max(r["max_ns"] for r in runs)
        frame = sorted(r["frame_ns"] for r in runs)[len(runs) // 2]
        calls = sum(r["calls"] for r in runs)
        p999 = sorted(r["p999_ns"] for r in runs)[len(runs) // 2]
        p99999 = sorted(r["p99999_ns"] for r in runs)[len(runs) // 2]
        drawing = mode in ("running", "paced")
        drawn = int(sum(r.get("frames", 0) for r in runs)) if drawing else "-"
        over = int(sum(r["calls_over_frame"] for r in runs))
        on_hold = int(sum(r.get("long_during_worker_hold", 0) for r in runs)) if drawing else "-"
        print("%-8s %9d %8.2f %9.2f %9.1f %9.1f %9.2fx %7s %8d %9s" % (
            mode, calls, p999 / 1e3, p99999 / 1e3, longest / 1e3, frame / 1e3,
            longest / frame if frame else 0, drawn, over, on_hold))
        if drawing:
            maxima = ", ".join("%.1f" % (r["max_ns"] / 1e3) for r in runs)
            holds = max(r.get("worker_hold_max_ns", 0) for r in runs)
            on = max(r.get("max_during_worker_hold_ns", 0) for r in runs)
            apart = max(r.get("max_apart_from_holds_ns", 0) for r in runs)
            print("%-8s longest per run (us): %s" % ("", maxima))
            print("%-8s longest overlapping a worker's hold: %.1f us, apart from them: %.1f us;"
                  " the worker's longest hold: %.1f us" % ("", on / 1e3, apart / 1e3, holds / 1e3))
            goal = (goal is None or goal) and longest <= frame
    print("  (frame: the median of the worker's own frames, lock to unlock, in the dummy 8-bit window;")
    print("   over a frame: calls at least that long; long on w. hold: calls of 20 us or more that")
    print("   overlapped one of the worker's holds of the buffer lock)")
    if goal is not None:
        print("goal: longest call under a frame not longer than one frame: %s" % verdict(goal))
    print()


def callgrind(paths):
    counts = {}
    for path in paths:
        # file name: cg.<case>.<bits>.<frames>
        parts = path.rsplit("/", 1)[-1].split(".")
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
    res, single = load(jsons)
    frames(res, callgrind(cgs))
    lines(res)
    handoff(res, single)


if __name__ == "__main__":
    main(sys.argv[1:])
