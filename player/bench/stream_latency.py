#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# How long a block of a live stream takes from its arrival to its frame on screen in
# vpgls-play: a producer writes a WAV into the player's standard input at its real pace (the
# first sample of block k is k) and notes when it wrote each block. Two kinds of round, taken
# in turn: with the recorder test plug-in, whose log gives when each block was handed over
# (arrival to hand-off); with the real plug-in on a private Xvfb under --stats (hand-off to
# present). A benchmark: it prints figures and gives no verdict.
# usage: stream_latency.py --player P --recorder R --plugin SO --xvfb-run S [--seconds N]
#        [--rounds N]
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import time

RATE = 44100
FRAMES = 512


def wav_header():
    fmt = struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16)
    return b"RIFF" + b"\xff" * 4 + b"WAVEfmt " + fmt + b"data" + b"\xff" * 4


def produce(pipe, seconds, written):
    """Writes the header, then one block every 512 / 44100 s; notes each write's time."""
    pipe.write(wav_header())
    pipe.flush()
    blocks = int(seconds * RATE / FRAMES)
    start = time.monotonic()
    for k in range(blocks):
        due = start + k * FRAMES / RATE
        while True:
            left = due - time.monotonic()
            if left <= 0:
                break
            time.sleep(min(left, 0.002))
        block = struct.pack("<hh", k % 32768, 0) + b"\0" * (4 * (FRAMES - 1))
        try:
            pipe.write(block)
            pipe.flush()
        except BrokenPipeError:
            break
        written.append(time.monotonic_ns())
    pipe.close()


def run(cmd, env, seconds):
    written = []
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        player = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=out, stderr=err, env=env)
        feeder = threading.Thread(target=produce, args=(player.stdin, seconds, written))
        feeder.start()
        feeder.join()
        player.wait(timeout=60)
        out.seek(0)
        err.seek(0)
        if player.returncode != 0:
            sys.exit("stream_latency: %s failed (%d): %s"
                     % (cmd[0], player.returncode, err.read().decode()))
        return written, out.read().decode()


def percentile(values, p):
    ordered = sorted(values)
    rank = max(1, min(len(ordered), int(-(-p * len(ordered) // 100))))
    return ordered[rank - 1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--player", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--xvfb-run", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    to_handoff = []
    to_present = []
    medians = []
    for round_number in range(args.rounds):
        with tempfile.TemporaryDirectory() as scratch:
            log = os.path.join(scratch, "log")
            env = dict(os.environ, SDL_VIDEODRIVER="dummy", VPGLS_TEST_LOG=log)
            written, _ = run([args.player, "--plugin", args.recorder, "--no-audio", "-"], env,
                             args.seconds)
            with open(log) as f:
                for line in f:
                    m = re.match(r"render main (-?\d+) (-?\d+) (\d+)", line)
                    if m and int(m.group(1)) < len(written):
                        to_handoff.append((int(m.group(3)) - written[int(m.group(1))]) / 1e6)
        env = dict(os.environ, SDL_VIDEODRIVER="x11")
        _, report = run([args.xvfb_run, "24", args.player, "--plugin", args.plugin, "--no-audio",
                         "--stats", "--idle-seconds", "0", "-"], env, args.seconds)
        m = re.search(r"latency hand-off to present: median ([\d.]+) ms, p99 ([\d.]+) ms, "
                      r"max ([\d.]+) ms \((\d+) frames\)", report)
        if not m:
            sys.exit("stream_latency: no latency in the report:\n" + report)
        to_present.append(tuple(float(m.group(i)) for i in range(1, 4)))
        print("round %d: arrival to hand-off median %.2f ms (%d blocks); hand-off to present "
              "median %.2f ms, p99 %.2f ms (%s frames)"
              % (round_number + 1, percentile(to_handoff, 50), len(to_handoff),
                 to_present[-1][0], to_present[-1][1], m.group(4)))
        medians.append(to_present[-1][0])

    a50, a99, amax = (percentile(to_handoff, p) for p in (50, 99, 100))
    p50 = sorted(medians)[len(medians) // 2]
    p99 = max(t[1] for t in to_present)
    pmax = max(t[2] for t in to_present)
    print("arrival to hand-off (%d blocks): median %.2f ms, p99 %.2f ms, max %.2f ms"
          % (len(to_handoff), a50, a99, amax))
    print("hand-off to present (%d rounds on Xvfb 24): median %.2f ms, worst p99 %.2f ms, "
          "max %.2f ms" % (len(to_present), p50, p99, pmax))
    print("arrival to frame on screen: median about %.2f ms, within %.2f ms at the 99th "
          "percentile of each" % (a50 + p50, a99 + p99))


if __name__ == "__main__":
    main()
