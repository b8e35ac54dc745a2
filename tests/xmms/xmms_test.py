#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The built plug-in in the real player (XMMS 1.2.13, GTK 2 port): pictures through play, stop,
pause and quick toggles, quit and signals; pointer motion over the window and the resident
memory of the X server and the player; the window manager's close request.

usage: xmms_test.py --prefix XMMS_PREFIX --plugin LIBVPGLS --logo XPM --depth D [--sdl-lib DIR]
                    pictures|events|close
Exit status 77 (skipped) when the player was not built for want of its source; with CI=true
that is a failure (1)."""

import argparse
import array
import math
import os
import random
import signal
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402
import session  # noqa: E402
from session import wait_for  # noqa: E402

SKIP = 77
RATE = 44100
SECONDS = 120  # longer than any case: the track never ends under a check
MOTIONS = 200000
WARM_UP_MOTIONS = 20000
# Twenty times a fast mouse (1 kHz). What the display libraries queue between two passes of
# the plug-in's worker is kept for reuse, so their queues grow to the largest burst seen: the
# warm-up floods the window as fast as the X server takes the motions, so that a worker slowed
# down on a loaded machine during the paced run meets queues already grown. Events that are
# never read still show in full: they grow with their number, not with the largest burst.
MOTION_RATE = 20000
RSS_LIMIT_KB = 1024
QUIT_LIMIT_S = 5.0


def write_wav(path):
    # 441 Hz left, 300 Hz right: the first sample of each 512-frame block differs from the last.
    period = 14700  # frames after which both tones repeat
    cycle = array.array("h")
    for i in range(period):
        cycle.append(int(20000 * math.sin(2 * math.pi * 441 * i / RATE)))
        cycle.append(int(16000 * math.sin(2 * math.pi * 300 * i / RATE)))
    data = cycle.tobytes() * (SECONDS * RATE // period)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


class Case:
    def __init__(self, host, logo, wav):
        self.host = host
        self.logo = logo
        self.wav = wav
        self.checks = 0

    def note(self, text):
        print(text, flush=True)

    def check(self, ok, what):
        self.checks += 1
        if not ok:
            raise AssertionError(what)

    # -- pictures ---------------------------------------------------------------------------
    def shot(self):
        _, area = self.host.plugin_window()
        return self.host.shot(area)

    def wait_logo(self, why):
        wait_for(lambda: pictures.logo_mismatch(self.shot(), self.logo) is None, 5,
                 lambda: "%s: the logo (last: %s)" % (why, self.describe()))

    def wait_moving_scope(self, why):
        """The scope with a trail, moving between two shots."""
        def moving():
            a = self.shot()
            if pictures.scope_mismatch(a, want_trail=True) is not None:
                return False
            time.sleep(0.05)
            b = self.shot()
            return pictures.scope_mismatch(b, want_trail=True) is None and \
                pictures.trail_pixels(a) != pictures.trail_pixels(b)
        wait_for(moving, 5, lambda: "%s: a moving trail over the grid (last: %s)" % (why, self.describe()))

    def wait_frozen(self, why):
        """The scope or the empty grid, the same in two shots 0.3 s apart."""
        def frozen():
            a = self.shot()
            time.sleep(0.3)
            b = self.shot()
            return a.rows == b.rows and pictures.describe(a, self.logo) in ("scope", "grid")
        wait_for(frozen, 5, lambda: "%s: a frozen scope (last: %s)" % (why, self.describe()))

    def describe(self):
        try:
            return pictures.describe(self.shot(), self.logo)
        except AssertionError as e:
            return str(e)

    def window_is_right(self):
        top, area = self.host.plugin_window()
        x = self.host.x
        self.check(x.name(top) == session.CAPTION, "caption %r" % x.name(top))
        self.check(x.geometry(top)[2:4] == (240, 240), "window size %s" % (x.geometry(top)[2:4],))
        image = self.host.shot(area)
        self.check((image.width, image.height) == (240, 240), "picture %dx%d" % (image.width, image.height))
        self.check(image.depth == self.host.depth, "window depth %d" % image.depth)
        return top

    def wait_state(self, want, why):
        wait_for(lambda: self.host.state() == want, 3, lambda: "%s: the player %s (it says %s)" %
                 (why, want, self.host.state()))

    def wait_playing_on(self, why):
        """The player says it plays and its output time runs on."""
        self.wait_state("playing", why)
        t0 = self.host.output_time()
        wait_for(lambda: self.host.output_time() >= t0 + 500, 3, "%s: output time running on" % why)

    def no_plugin_lines(self, player):
        lines = player.plugin_lines()
        self.check(not lines, "the plug-in wrote to stderr: %r" % lines)

    def quit_cleanly(self, player, why):
        status, seconds = player.quit(QUIT_LIMIT_S)
        self.check(status == 0, "%s: quit gave status %s after %.2f s" % (why, status, seconds))
        return seconds

    def start_playing(self, why):
        """The player started on the file with the plug-in enabled: its window right, the
        scope moving. Gives the player and the plug-in's top-level window."""
        self.host.configure(with_plugin=True)
        player = self.host.start_player([self.wav])
        top = self.window_is_right()
        self.wait_moving_scope(why)
        return player, top

    # -- cases ------------------------------------------------------------------------------
    def pictures(self):
        host = self.host
        player, _ = self.start_playing("playing")
        self.note("window: %r, 240x240, depth %d; the scope moving" % (session.CAPTION, host.depth))
        host.remote("-s")
        self.wait_logo("after stop")
        time.sleep(0.3)
        self.check(pictures.logo_mismatch(self.shot(), self.logo) is None, "the logo stays while stopped")
        host.remote("-p")
        self.wait_moving_scope("playing again")
        host.remote("-u")
        self.wait_state("paused", "pause")
        self.wait_frozen("paused")
        t0 = host.output_time()
        time.sleep(0.3)
        self.check(host.output_time() == t0, "output time runs while paused")
        host.remote("-u")
        self.wait_moving_scope("resumed")
        self.note("playing, stop, play, pause, resume: pictures right")

        seed = int(os.environ.get("VPGLS_XMMS_SEED", time.time()))
        self.toggles(random.Random(seed), 40)
        self.note("40 bursts of quick play/stop/pause commands (seed %d): pictures right" % seed)

        seconds = self.quit_cleanly(player, "quit")
        self.note("quit: status 0 in %.2f s" % seconds)
        self.no_plugin_lines(player)
        self.signals()

    def toggles(self, rng, bursts):
        model = {"p": {"stopped": "playing", "playing": "playing", "paused": "playing"},
                 "s": {"stopped": "stopped", "playing": "stopped", "paused": "stopped"},
                 "u": {"stopped": "stopped", "playing": "paused", "paused": "playing"}}
        state = "playing"
        for i in range(bursts):
            commands = [rng.choice("ppssu") for _ in range(rng.randint(1, 4))]
            for c in commands:
                self.host.remote("-" + c)
                state = model[c][state]
            why = "burst %d (%s)" % (i, " ".join("-" + c for c in commands))
            self.wait_state(state, why)
            if state == "stopped":
                self.wait_logo(why)
            elif state == "playing":
                self.wait_moving_scope(why)
            else:
                self.wait_frozen(why)

    def signals(self):
        """SIGINT and SIGTERM end the player with the plug-in as they do without it."""
        statuses = {}
        for with_plugin in (False, True):
            for sig in (signal.SIGINT, signal.SIGTERM):
                self.host.configure(with_plugin=with_plugin)
                player = self.host.start_player([self.wav], window=with_plugin)
                self.wait_state("playing", "before %s" % sig.name)
                player.proc.send_signal(sig)
                status, _ = player.wait_exit(QUIT_LIMIT_S)
                if status is None:
                    player.proc.kill()
                    player.proc.wait()
                statuses[(with_plugin, sig.name)] = status
                if with_plugin:
                    self.no_plugin_lines(player)
        for sig in ("SIGINT", "SIGTERM"):
            without, with_ = statuses[(False, sig)], statuses[(True, sig)]
            self.check(without == with_, "%s: status %s without the plug-in, %s with it" % (sig, without, with_))
            self.note("%s: status %s with and without the plug-in" % (sig, with_))

    def events(self):
        host = self.host
        player, top = self.start_playing("playing")
        x, y, w, h, _ = host.x.geometry(top)
        points = [(x + w // 4, y + h // 4), (x + w // 2, y + h // 3), (x + w // 3, y + h // 2)]
        host.x.move_pointer(points, 10)
        self.check(host.x.pointer_child() == top, "the pointer is not over the plug-in's window")
        grown = {}
        for state in ("playing", "stopped"):
            if state == "stopped":
                host.remote("-s")
                self.wait_logo("stopped")
            host.x.move_pointer(points, WARM_UP_MOTIONS)
            time.sleep(1.0)
            before = (session.rss_kb(host.xserver.pid), player.rss_kb())
            start = time.monotonic()
            host.x.move_pointer(points, MOTIONS, MOTION_RATE)
            took = time.monotonic() - start
            time.sleep(1.0)
            after = (session.rss_kb(host.xserver.pid), player.rss_kb())
            grown[state] = (after[0] - before[0], after[1] - before[1])
            self.note("%s: %d motions in %.1f s: X server %d -> %d kB (%+d), player %d -> %d kB (%+d)" %
                      (state, MOTIONS, took, before[0], after[0], grown[state][0],
                       before[1], after[1], grown[state][1]))
        seconds = self.quit_cleanly(player, "quit after the motions")
        self.note("quit after %d motions: status 0 in %.2f s" % (2 * (MOTIONS + WARM_UP_MOTIONS), seconds))
        self.no_plugin_lines(player)
        for state, (server, own) in grown.items():
            self.check(server < RSS_LIMIT_KB, "%s: the X server grew by %d kB" % (state, server))
            self.check(own < RSS_LIMIT_KB, "%s: the player grew by %d kB" % (state, own))

    def close(self):
        host = self.host
        # While playing: the window goes at once, the music plays on, the plug-in is unticked.
        player, top = self.start_playing("playing")
        host.x.send_close(top)
        wait_for(lambda: not host.plugin_windows(), 3, "closed while playing: the window goes")
        self.wait_playing_on("closed while playing")
        self.check(player.alive(), "the player ended")
        self.no_plugin_lines(player)
        self.quit_cleanly(player, "quit after the close")
        self.check(session.PLUGIN_FILE not in host.enabled_plugins(),
                   "the player still lists the plug-in as enabled: %s" % host.enabled_plugins())
        self.note("closed while playing: window gone, playing on, plug-in disabled")

        # While stopped: nothing until the next playback start, which turns it off.
        player, top = self.start_playing("enabled again and playing")
        host.remote("-s")
        self.wait_logo("stopped")
        host.x.send_close(top)
        time.sleep(0.5)
        self.check(host.plugin_windows() == [top], "closed while stopped: the window went before playback")
        host.remote("-p")
        wait_for(lambda: not host.plugin_windows(), 3, "closed while stopped, then play: the window goes")
        self.wait_playing_on("closed while stopped, then play")
        self.no_plugin_lines(player)
        self.quit_cleanly(player, "quit after the close")
        self.check(session.PLUGIN_FILE not in host.enabled_plugins(), "still enabled after the close")
        self.note("closed while stopped, then play: window gone at the start, playing on, plug-in disabled")

        # Enabled again, it shows again.
        player, _ = self.start_playing("enabled again after the closes")
        self.quit_cleanly(player, "quit")
        self.no_plugin_lines(player)
        self.note("enabled again: window back, scope moving")


def skip(reason):
    if os.environ.get("CI") == "true":
        print("FAILED: %s (CI=true: a skip is a failure)" % reason, flush=True)
        return 1
    print("SKIPPED: %s" % reason, flush=True)
    return SKIP


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--logo", required=True)
    parser.add_argument("--depth", type=int, required=True, choices=(8, 16, 24))
    parser.add_argument("--sdl-lib", help="directory put first on the player's LD_LIBRARY_PATH")
    parser.add_argument("--preload", help="a library preloaded into the player (list_shim.cpp)")
    parser.add_argument("case", choices=("pictures", "events", "close"))
    args = parser.parse_args()

    reason_file = os.path.join(args.prefix, "SKIPPED")
    if os.path.exists(reason_file):
        with open(reason_file) as f:
            return skip(f.read().strip())
    if not os.path.exists(os.path.join(args.prefix, "bin", "xmms")):
        print("FAILED: no player in %s (the xmms_player_build entry builds it)" % args.prefix)
        return 1
    if args.sdl_lib and not os.path.exists(os.path.join(args.sdl_lib, "libSDL-1.2.so.0")):
        print("FAILED: no libSDL-1.2.so.0 in %s" % args.sdl_lib)
        return 1

    # A time-out of the test runner ends this driver with SIGTERM: clean up as on failure.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    host = session.Host(args.prefix, args.plugin, args.depth, args.sdl_lib, args.preload)
    status = 1
    try:
        host.start()
        wav = os.path.join(host.dir, "stereo.wav")
        write_wav(wav)
        case = Case(host, pictures.logo_screen(pictures.read_xpm(args.logo)), wav)
        library = "sdl12-compat" if args.sdl_lib else "SDL 1.2"
        print("%s at %d bits on %s%s" % (args.case, args.depth, library,
                                         ", the player with " + args.preload if args.preload else ""), flush=True)
        getattr(case, args.case)()
        print("passed: %d checks; start-ups retried for a refused X connection: %d" %
              (case.checks, host.startup_retries), flush=True)
        status = 0
    except AssertionError as e:
        print("FAILED: %s" % e, flush=True)
        for player in host.players[-1:]:
            print("--- the last player's stderr:\n" + player.stderr(), flush=True)
    finally:
        host.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
