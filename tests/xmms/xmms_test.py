#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The built plug-in in the real player (XMMS 1.2.13, GTK 2 port; with --host, another build of
it that users run: the maintained fork, the GTK 3 port): pictures through play, stop,
pause and quick toggles, quit and signals; pointer motion over the window and the resident
memory of the X server and the player; closes through the window manager and Escape in every
playback state, and the plug-in ticked again in the Preferences after each; a start-up that
fails while the player starts; expose; the X server ending under the player; the player's keys
in the window; the plug-in's own X connection killed, playing and stopped, and the plug-in
ticked again after each; its About box from the Preferences.

usage: xmms_test.py --prefix XMMS_PREFIX --plugin LIBVPGLS --logo XPM --depth D
                    --version VERSION [--host gtk2|fork|gtk3] [--sdl-lib DIR]
                    [--allocator default|always-malloc] [--closes N] [--rounds N]
                    [--start-failure driver|depth]
                    pictures|events|close|reenable|startfail|expose|xkill|keys|
                    windowkill|windowkill_reenable|about
Exit status 77 (skipped) when the player was not built for want of its source; with CI=true
that is a failure (1)."""

import argparse
import array
import math
import os
import random
import re
import signal
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402
import preferences  # noqa: E402
import session  # noqa: E402
from session import PROMPT_S, wait_for  # noqa: E402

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
# Motions that nobody reads grow the X server by about 6.2 MB per 200,000 (the player, on
# sdl12-compat, by far more). The bound is half of that: a plug-in that leaves its events unread fails it, while a
# worker slowed down on a busy machine, whose display libraries keep queues of the largest burst
# they met, passes.
RSS_LIMIT_KB = 3072
QUIT_LIMIT_S = PROMPT_S
# A close takes effect at once, in well under this on an idle machine: held to it with --strict.
CLOSE_LIMIT_S = 1.0
XKILL_LIMIT_S = PROMPT_S
# After a kill of the plug-in's X connection the player plays this long on its own clock: longer
# than the 2 s after which the plug-in used to pass the loss on to the player, which ended.
PLAY_ON_MS = 3000
PLAY_ON_LIMIT_S = PLAY_ON_MS / 1000 + PROMPT_S
# Held for at least this long and this many reads: "stays" (a picture, the paused clock).
STEADY_S = 0.3
STEADY_READS = 5
BASELINE_ROUNDS = 3  # the X server ended under the player without the plug-in
STATES = ("playing", "stopped", "paused")
CLOSE_WAYS = ("window manager", "Escape")
# A start-up that cannot succeed, and the plug-in's line for it.
START_FAILURES = {
    "driver": ({"SDL_VIDEODRIVER": "bogus"}, "Unable to initialize SDL."),
    "depth": ({}, "Failed to open plugin window."),  # sdl12-compat on an 8-bit display
}
# key, the player's state after it, the track it is at (of three, from the first)
KEY_TABLE = (("v", "stopped", 0), ("x", "playing", 0), ("c", "paused", 0), ("c", "playing", 0),
             ("b", "playing", 1), ("z", "playing", 0))
# Cases under a window manager.
WM_CASES = ("close", "reenable", "startfail", "expose", "keys", "windowkill", "windowkill_reenable", "about")
KILL_STATES = ("playing", "stopped")
# The About box: what its title and text name, and the window's keys, each a word of the text.
ABOUT_KEYS = ("Escape", "z", "x", "c", "v", "b")
ABOUT_LIMIT_S = PROMPT_S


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
    def __init__(self, host, logo, wav, version, strict=False):
        self.host = host
        self.strict = strict  # closes held to CLOSE_LIMIT_S
        self.logo = logo
        self.wav = wav
        self.version = version  # the project's, in the plug-in's error lines
        self.checks = 0
        self.own_faults = 0  # quits that ended in the player's own crash (Player.own_fault)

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
        wait_for(lambda: pictures.logo_mismatch(self.shot(), self.logo) is None, PROMPT_S,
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
        wait_for(moving, PROMPT_S, lambda: "%s: a moving trail over the grid (last: %s)" % (why, self.describe()))

    def wait_frozen(self, why):
        """The scope or the empty grid, the same in two shots 0.3 s apart."""
        def frozen():
            a = self.shot()
            time.sleep(0.3)
            b = self.shot()
            return a.rows == b.rows and pictures.describe(a, self.logo) in ("scope", "grid")
        wait_for(frozen, PROMPT_S, lambda: "%s: a frozen scope (last: %s)" % (why, self.describe()))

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

    def check_steady(self, holds, what):
        """holds() is true at every read, a read every 50 ms, STEADY_READS reads at least and over
        STEADY_S at least: fails at the first read where it is not."""
        start = time.monotonic()
        reads = 0
        while reads < STEADY_READS or time.monotonic() - start < STEADY_S:
            if not holds():
                self.check(False, "%s: not so at read %d, %.2f s on" % (what, reads + 1, time.monotonic() - start))
            reads += 1
            time.sleep(0.05)
        self.check(True, what)

    def wait_state(self, want, why):
        wait_for(lambda: self.host.state() == want, PROMPT_S, lambda: "%s: the player %s (it says %s)" %
                 (why, want, self.host.state()))

    def wait_playing_on(self, why):
        """The player says it plays and its output time runs on."""
        self.wait_state("playing", why)
        t0 = self.host.output_time()
        wait_for(lambda: self.host.output_time() >= t0 + 500, PROMPT_S, "%s: output time running on" % why)

    def no_plugin_lines(self, player):
        lines = player.plugin_lines()
        self.check(not lines, "the plug-in wrote to stderr: %r" % lines)

    def quit_cleanly(self, player, why):
        """xmms -q ends the player with status 0, or, in a build with a crash of its own at quit,
        in that crash, told apart by its stack (Player.own_fault): counted and shown."""
        status, seconds = player.quit(QUIT_LIMIT_S)
        own = player.own_fault()
        if own and status == 1:
            self.own_faults += 1
            self.note("%s: the player's own crash at quit (status 1, \"Segmentation fault\"), its stack:\n%s" %
                      (why, own))
            return seconds
        stack = player.fault_stack()
        self.check(status == 0, "%s: quit gave status %s after %.2f s%s" %
                   (why, status, seconds, ", the stack at the fault:\n" + stack if stack else ""))
        return seconds

    def wait_paused_trail(self, why):
        """Paused, the player hands over no block, and the trail of those played stays (more
        colours than the newest pair's two); a build that hands the newest block again on every
        tick shrinks the trail to that one pair (its two colours at most)."""
        def colours():
            return {p for _, _, p in pictures.trail_pixels(self.shot())}
        if self.host.build.paused_blocks:
            wait_for(lambda: len(colours()) <= 2, PROMPT_S,
                     lambda: "%s: the trail shrunk to the newest pair (%d colours)" % (why, len(colours())))
        else:
            seen = colours()
            self.check(len(seen) > 2, "%s: the trail did not stay: %d colours" % (why, len(seen)))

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
        self.check_steady(lambda: pictures.logo_mismatch(self.shot(), self.logo) is None, "the logo stays while stopped")
        host.remote("-p")
        self.wait_moving_scope("playing again")
        host.remote("-u")
        self.wait_state("paused", "pause")
        self.wait_frozen("paused")
        self.wait_paused_trail("paused")
        t0 = host.output_time()
        self.check_steady(lambda: host.output_time() == t0, "the output time stays while paused")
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

    # -- closing the window -----------------------------------------------------------------
    def request_close(self, top, way):
        if way == "window manager":
            self.host.tool("wmctrl", "-i", "-c", str(top))  # openbox sends WM_DELETE_WINDOW
        else:
            self.press(top, "Escape")

    def press(self, top, key):
        """A key typed as a user does, into the plug-in's window once it has the focus."""
        self.host.activate(top)
        self.check(self.host.focus_in(top), "the focus left the plug-in's window before %s" % key)
        self.host.tool("xdotool", "key", key)

    def wait_gone(self, why):
        """The plug-in's window goes (with --strict: within CLOSE_LIMIT_S); gives the seconds it
        took."""
        start = time.monotonic()
        wait_for(lambda: not self.host.plugin_windows(), PROMPT_S, "%s: the window goes" % why)
        took = time.monotonic() - start
        if self.strict:
            self.check(took <= CLOSE_LIMIT_S, "%s: the window went after %.2f s" % (why, took))
        return took

    def one_close(self, state, way, prefs):
        """Closes the window in that state (with the Preferences window on the plug-in's row
        when prefs); gives the seconds the window took to go."""
        host = self.host
        why = "closed through %s while %s%s" % (way, state, " with the Preferences open" if prefs else "")
        player, top = self.start_playing(why + ": before")
        self.bring_to(state, why + ": before")
        if prefs:
            window = host.open_vis_preferences()
            row = host.plugin_row()
            ticked = host.select_vis_row(window, row)
        self.request_close(top, way)
        took = self.wait_gone(why)
        self.check(player.alive(), "%s: the player ended" % why)
        # Stopped or paused it stays so (nothing in the player moved), then plays on.
        if state != "playing":
            self.wait_state(state, why)
            host.remote("-p" if state == "stopped" else "-u")
        self.wait_playing_on(why)
        if prefs:
            # The row loses its "(enabled)": the player's list shows the plug-in off.
            wait_for(lambda: host.vis_row_off(window, row, ticked), PROMPT_S,
                     "%s: the plug-in's row in the Preferences still reads enabled" % why)
        self.no_plugin_lines(player)
        self.quit_cleanly(player, why + ": quit")
        self.check(session.PLUGIN_FILE not in host.enabled_plugins(),
                   "%s: the saved config still enables the plug-in: %s" % (why, host.enabled_plugins()))
        return took

    def bring_to(self, state, why):
        if state == "stopped":
            self.host.remote("-s")
            self.wait_logo(why)
        elif state == "paused":
            self.host.remote("-u")
            self.wait_state("paused", why)
            self.wait_frozen(why)

    def counted(self, tally, failures, attempt):
        """Runs attempt(), which starts players of its own, and gives what it gives. When it fails,
        the failure goes into failures and is counted in tally (as a crash when one of its
        players shows one), its players still running are ended, and it gives None."""
        players = len(self.host.players)
        try:
            return attempt()
        except AssertionError as e:
            failure = str(e)
        mine = self.host.players[players:]
        crashes = [sign for player in mine for sign in player.crashed()]
        for player in mine:
            if player.alive():
                player.proc.kill()
                player.proc.wait()
        tally["crashes" if crashes else "failed"] += 1
        if crashes:
            failure += " (the player crashed: %s)" % ", ".join(crashes)
        failures.append(failure)
        self.note("FAILED: " + failure)
        return None

    def close(self, closes):
        """closes closes in each state, through each way in turn, every other pair with the
        Preferences window open on the plug-in's row. Every close runs, whatever the ones before
        gave; the counts are printed before the verdict."""
        counts = {}
        failures = []
        slowest = 0.0
        for i in range(closes):
            way = CLOSE_WAYS[i % len(CLOSE_WAYS)]
            prefs = (i // len(CLOSE_WAYS)) % 2 == 0
            for state in STATES:
                key = (state, way, prefs)
                tally = counts.setdefault(key, {"closes": 0, "crashes": 0, "failed": 0})
                tally["closes"] += 1
                took = self.counted(tally, failures, lambda: self.one_close(state, way, prefs))
                slowest = max(slowest, took or 0.0)
        for (state, way, prefs), tally in sorted(counts.items()):
            self.note("%-8s through %-14s%-22s %3d closes: %d crashes, %d other failures" %
                      (state, way, ", Preferences open" if prefs else "", tally["closes"], tally["crashes"],
                       tally["failed"]))
        total = sum(t["closes"] for t in counts.values())
        crashes = sum(t["crashes"] for t in counts.values())
        self.note("%d closes (%d in each state), %d crashes, %d other failures; "
                  "the slowest window went in %.2f s" % (total, closes, crashes, len(failures) - crashes, slowest))
        self.check(not failures, "%d of %d closes failed; the first: %s" % (len(failures), total,
                                                                          failures[0] if failures else ""))

    def start_with_preferences(self):
        """start_playing, then the Preferences window open on the plug-in's row (clicked). Gives
        the player, the plug-in's window, the Preferences window, the row and the extent of
        the row's text, which reads "(enabled)"."""
        player, top = self.start_playing("playing")
        window = self.host.open_vis_preferences()
        row = self.host.plugin_row()
        return player, top, window, row, self.host.select_vis_row(window, row)

    def wait_row_off(self, window, row, enabled, why):
        """The plug-in's row no longer reads "(enabled)" (Host.vis_row_off)."""
        wait_for(lambda: self.host.vis_row_off(window, row, enabled), PROMPT_S,
                 "%s: the plug-in's row still reads enabled" % why)

    def tick_again(self, window, row, enabled, why):
        """"Enable plugin" ticked for the plug-in's row: its window comes up (raised over the
        Preferences, for its pictures) and the row reads enabled again. Gives the window."""
        host = self.host
        host.toggle_enable(window)
        top = wait_for(host.plugin_windows, PROMPT_S, "%s, ticked again: the window" % why)[0]
        wait_for(lambda: host.vis_row_on(window, row, enabled), PROMPT_S,
                 lambda: "%s, ticked again: the plug-in's row reads enabled (%r, was %r)" %
                 (why, enabled, host.vis_row_reading(window, row, selected=True)))
        host.activate(top)
        return top

    def reenable(self, closes):
        """The Preferences window open on the plug-in's row for a whole session: closes closes,
        in each state and through each way in turn, and after each the plug-in ticked again
        ("Enable plugin"): its row reads off after the close and enabled again after the tick,
        the window comes back with the picture of the player's state, the player plays on. At
        quit the config enables the plug-in, and the next start shows its window."""
        host = self.host
        player, top, window, row, enabled = self.start_with_preferences()
        for i in range(closes):
            state = STATES[i % len(STATES)]
            way = CLOSE_WAYS[(i // len(STATES)) % len(CLOSE_WAYS)]
            why = "close %d, through %s while %s" % (i, way, state)
            self.bring_to(state, why + ": before")
            self.request_close(top, way)
            self.wait_gone(why)
            self.check(player.alive(), "%s: the player ended" % why)
            self.wait_row_off(window, row, enabled, why)
            self.wait_state(state, why)
            top = self.tick_again(window, row, enabled, why)
            self.wait_state(state, why + ", ticked again")
            if state == "stopped":
                self.wait_logo(why + ", ticked again")
                host.remote("-p")
            elif state == "paused":
                self.wait_frozen(why + ", ticked again")  # the empty grid: no block since
                host.remote("-u")
            self.wait_moving_scope(why + ", ticked again, playing")
        self.no_plugin_lines(player)
        self.quit_cleanly(player, "quit")
        self.check(session.PLUGIN_FILE in host.enabled_plugins(),
                   "ticked again, the saved config does not enable the plug-in: %s" % host.enabled_plugins())
        self.note("%d closes through %s while %s, each ticked again in the Preferences: the window back, "
                  "the row right, the player on" % (closes, " and ".join(CLOSE_WAYS), ", ".join(STATES)))
        player = host.start_player([self.wav])
        self.window_is_right()
        self.quit_cleanly(player, "quit after the next start")
        self.no_plugin_lines(player)
        self.note("the next start: the window up")

    # -- a start-up that fails while the player starts --------------------------------------
    def startfail(self, expected):
        """The plug-in enabled where its start-up cannot succeed: the player starts and plays
        on, the error line comes once, the player shows the plug-in off, the saved config no
        longer enables it, and the next start is clean."""
        host = self.host
        host.configure(with_plugin=True)
        player = host.start_player([self.wav], window=False)
        self.wait_playing_on("the failed start-up")
        wanted = "%s %s: %s" % (session.CAPTION, self.version, expected)
        wait_for(lambda: player.plugin_lines(), PROMPT_S, "the plug-in's error line")
        self.check(player.plugin_lines() == [wanted], "the plug-in's lines %r, not once %r" %
                   (player.plugin_lines(), wanted))
        self.check(not host.plugin_windows(), "a plug-in window is up")
        window = host.open_vis_preferences()
        failed = host.vis_row_reading(window, host.plugin_row(), selected=False)
        self.wait_playing_on("with the Preferences open")
        self.check(player.plugin_lines() == [wanted], "more lines from the plug-in: %r" % player.plugin_lines())
        self.quit_cleanly(player, "quit after the failed start-up")
        self.check(not player.crashed(), "the player crashed: %s" % player.crashed())
        self.check(session.PLUGIN_FILE not in host.enabled_plugins(),
                   "the saved config still enables the plug-in: %s" % host.enabled_plugins())
        self.note("failed start-up: the player plays on, %r once, the config no longer enables the plug-in" %
                  wanted)

        # The next start: nothing from the plug-in, and the list reads as it did (off). Started
        # enabled and working, the same row reads longer ("(enabled)"): see the close case.
        player = host.start_player([self.wav], window=False)
        self.wait_playing_on("the next start")
        window = host.open_vis_preferences()
        clean = host.vis_row_reading(window, host.plugin_row(), selected=False)
        self.check(failed == clean, "the plug-in's row read %r after the failed start-up, %r when off" %
                   (failed, clean))
        self.no_plugin_lines(player)
        self.check(not host.plugin_windows(), "a plug-in window is up at the next start")
        self.quit_cleanly(player, "quit after the next start")
        self.check(not player.crashed(), "the player crashed at the next start: %s" % player.crashed())
        self.note("the next start: clean, the plug-in shown off in the Preferences as after the failure")

    # -- expose -----------------------------------------------------------------------------
    def expose(self):
        """Covered, iconified and restored, unmapped and mapped, moved off the screen and back:
        stopped and paused the window shows the same picture as before; playing, the scope
        moves on."""
        host = self.host
        player, top = self.start_playing("playing")
        for state in ("stopped", "paused", "playing"):
            if state == "paused":
                host.remote("-p")
                self.wait_moving_scope("playing before the pause")
            if state == "playing":
                host.remote("-u")
                self.wait_moving_scope("resumed")
            self.bring_to(state, state)
            before = self.shot() if state != "playing" else None
            for name, disturb in EXPOSE_ACTIONS:
                why = "%s, %s" % (state, name)
                disturb(self, top)
                if before is None:
                    self.wait_moving_scope(why)
                    continue
                wait_for(lambda: self.shot().rows == before.rows, PROMPT_S,
                         lambda: "%s: the picture from before (now: %s)" % (why, self.describe()))
            self.note("%s: %s: %s" % (state, ", ".join(n for n, _ in EXPOSE_ACTIONS),
                                      "the moving scope" if before is None else "the same picture as before"))
        self.quit_cleanly(player, "quit")
        self.no_plugin_lines(player)

    def covered(self, top):
        _, area = self.host.plugin_window()
        x, y = self.host.x.on_root(area)
        cover = self.host.x.cover(x - 10, y - 10, pictures.WIDTH + 20, pictures.HEIGHT + 20)
        # The window's own dump reads black under the cover: the screen shows what covers it.
        def shown():
            rows = self.host.shot(self.host.x.root).rows[y:y + pictures.HEIGHT]
            return all(min(p) >= preferences.WHITE for row in rows for p in row[x:x + pictures.WIDTH])
        wait_for(shown, PROMPT_S, "the cover on the screen")
        self.host.x.uncover(cover)

    def iconified(self, top):
        self.host.tool("xdotool", "windowminimize", "--sync", str(top))
        wait_for(lambda: not self.host.x.viewable(top), PROMPT_S, "the window iconified")
        self.host.activate(top)

    def remapped(self, top):
        self.host.tool("xdotool", "windowunmap", "--sync", str(top))
        self.host.tool("xdotool", "windowmap", "--sync", str(top))
        wait_for(lambda: self.host.x.viewable(top), PROMPT_S, "the window mapped again")

    def moved(self, top):
        x, y = self.host.x.on_root(top)
        self.host.tool("xdotool", "windowmove", "--sync", str(top), str(-pictures.WIDTH // 2), str(y))
        wait_for(lambda: self.host.x.on_root(top)[0] < 0, PROMPT_S, "the window half off the screen")
        self.host.tool("xdotool", "windowmove", "--sync", str(top), str(x), str(y))
        wait_for(lambda: self.host.x.on_root(top)[0] >= 0, PROMPT_S, "the window back on the screen")

    # -- the X server going away ------------------------------------------------------------
    def xkill(self, rounds):
        """The X server ended (SIGTERM, as at a session's end) under the playing player, rounds
        times, and a quarter as often stopped: each time the player ends as it does without
        the plug-in, with no crash, no core, and within XKILL_LIMIT_S."""
        host = self.host
        plans = [(False, "playing")] * BASELINE_ROUNDS + [(True, "playing")] * rounds + \
            [(True, "stopped")] * max(1, rounds // 4)
        ends = {}
        failures = []
        for i, (with_plugin, state) in enumerate(plans):
            if i:
                host.start_x()
            host.configure(with_plugin=with_plugin)
            player = host.start_player([self.wav], window=with_plugin)
            if with_plugin:
                self.wait_moving_scope("before the X server ends")
                if state == "stopped":
                    self.bring_to("stopped", "before the X server ends")
            else:
                self.wait_playing_on("before the X server ends")
            host.stop_x()
            status, _ = player.wait_exit(XKILL_LIMIT_S)
            if status is None:
                player.proc.kill()
                player.proc.wait()
            crashed = player.crashed()
            ends.setdefault((with_plugin, state), []).append(status)
            if with_plugin and (status is None or crashed):
                failures.append("round %d (%s): %s" % (i, state, "still running after %.0f s" % XKILL_LIMIT_S
                                                      if status is None else ", ".join(crashed)))
                self.note("FAILED: " + failures[-1] + "; its output:\n" + player.stderr())
        baseline = set(ends[(False, "playing")])
        self.check(len(baseline) == 1 and None not in baseline,
                   "without the plug-in the player ended with %s" % ends[(False, "playing")])
        without = baseline.pop()
        for (with_plugin, state), statuses in sorted(ends.items()):
            counted = {s: statuses.count(s) for s in statuses}
            self.note("%s, %s: %d times the X server ended; exit statuses %s" %
                      ("with the plug-in" if with_plugin else "without the plug-in", state, len(statuses),
                       ", ".join("%s: %d" % (s, n) for s, n in sorted(counted.items(), key=str))))
            failures += ["%s: status %s, without the plug-in %s" % (state, s, without)
                         for s in statuses if s != without]
        self.check(not failures, "%d failures; the first: %s" % (len(failures), failures[0] if failures else ""))

    # -- keys -------------------------------------------------------------------------------
    def keys(self):
        """z x c v b in the plug-in's window are previous, play, pause, stop and next, as in the
        player's own windows; Escape closes the window as the close button does."""
        host = self.host
        host.configure(with_plugin=True)
        tracks = []
        for name in ("one", "two", "three"):
            tracks.append(os.path.join(host.dir, name + ".wav"))
            os.symlink(self.wav, tracks[-1])
        player = host.start_player(tracks)
        top = self.window_is_right()
        self.wait_moving_scope("playing")
        control = host.control()
        for key, state, position in KEY_TABLE:
            why = "key %s" % key
            self.press(top, key)
            self.wait_state(state, why)
            wait_for(lambda: control.xmms_remote_get_playlist_pos(0) == position, PROMPT_S,
                     lambda: "%s: track %d (at %d)" % (why, position, control.xmms_remote_get_playlist_pos(0)))
            self.check(host.plugin_windows() == [top], "%s: the window went" % why)
            self.note("%s: the player %s at track %d" % (key, state, position))
        self.press(top, "Escape")
        took = self.wait_gone("Escape")
        self.wait_playing_on("after Escape")
        self.check(player.alive(), "the player ended after Escape")
        self.no_plugin_lines(player)
        self.quit_cleanly(player, "quit after Escape")
        self.check(session.PLUGIN_FILE not in host.enabled_plugins(), "still enabled after Escape")
        self.note("Escape: the window gone in %.2f s, the player playing on, the plug-in disabled" % took)

    # -- the plug-in's own X connection killed ------------------------------------------------
    def kill_window(self, top, why):
        """XKillClient on the plug-in's window, as xkill and a window manager's "kill" do: the X
        server ends the plug-in's own connection (SDL's); the player's lives on."""
        self.check(self.host.x.name(top) == session.CAPTION, "%s: window %d is not the plug-in's" % (why, top))
        self.host.tool("xdotool", "windowkill", str(top))
        wait_for(lambda: not self.host.plugin_windows(), PROMPT_S, "%s: the window goes" % why)

    def wait_plays_on_after_kill(self, player, state, why):
        """The player outlives the kill: it stays in its state (stopped: until xmms -p), then plays
        and its output time runs on for PLAY_ON_MS; no plug-in window comes back meanwhile."""
        host = self.host
        if state == "stopped":
            self.wait_state("stopped", why)
            host.remote("-p")
        self.wait_state("playing", why)
        t0 = host.output_time()
        wait_for(lambda: not player.alive() or host.output_time() >= t0 + PLAY_ON_MS, PLAY_ON_LIMIT_S,
                 "%s: the output time running on for %d ms" % (why, PLAY_ON_MS))
        self.check(player.alive(), "%s: the player ended with status %s" % (why, player.proc.returncode))
        self.check(not host.plugin_windows(), "%s: a plug-in window came back by itself" % why)

    def wait_loss_lines(self, player, count, why):
        """The plug-in has said count lines in its own form ("CAPTION VERSION: ..."), one for
        each lost connection."""
        form = "%s %s: " % (session.CAPTION, self.version)
        wait_for(lambda: len(player.plugin_lines()) >= count, PROMPT_S, "%s: the plug-in's line" % why)
        lines = player.plugin_lines()
        self.check(len(lines) == count and all(l.startswith(form) and len(l) > len(form) for l in lines),
                   "%s: the plug-in's lines %r, not %d in the form %r" % (why, lines, count, form + "..."))
        return lines[-1]

    def one_windowkill(self, state):
        """A fresh player with the plug-in enabled, brought to that state, its window killed:
        it plays on, the plug-in says so once, quit gives status 0 and the saved config no
        longer enables the plug-in. Gives the plug-in's line."""
        host = self.host
        why = "window killed while %s" % state
        player, top = self.start_playing(why + ": before")
        self.bring_to(state, why + ": before")
        self.kill_window(top, why)
        self.wait_plays_on_after_kill(player, state, why)
        line = self.wait_loss_lines(player, 1, why)
        self.quit_cleanly(player, why + ": quit")
        self.check(not player.crashed(), "%s: the player crashed: %s" % (why, player.crashed()))
        self.check(session.PLUGIN_FILE not in host.enabled_plugins(),
                   "%s: the saved config still enables the plug-in: %s" % (why, host.enabled_plugins()))
        return line

    def windowkill(self, rounds):
        """rounds kills in each of KILL_STATES, each in a fresh player; every kill runs, whatever
        the ones before gave, and the counts are printed before the verdict."""
        counts = {}
        failures = []
        lines = set()
        for _ in range(rounds):
            for state in KILL_STATES:
                tally = counts.setdefault(state, {"kills": 0, "crashes": 0, "failed": 0})
                tally["kills"] += 1
                line = self.counted(tally, failures, lambda: self.one_windowkill(state))
                if line is not None:
                    lines.add(line)
        for state, tally in sorted(counts.items()):
            self.note("%-8s %3d window kills: %d played on, %d crashes, %d other failures" %
                      (state, tally["kills"], tally["kills"] - tally["crashes"] - tally["failed"], tally["crashes"],
                       tally["failed"]))
        if lines:
            self.note("the plug-in's line: %s" % " | ".join(sorted(lines)))
        total = sum(t["kills"] for t in counts.values())
        self.check(not failures, "%d of %d window kills failed; the first: %s" %
                   (len(failures), total, failures[0] if failures else ""))

    def windowkill_reenable(self, rounds):
        """One session with the Preferences window on the plug-in's row: rounds kills of the
        window, playing and stopped in turn; after each the player plays on, the row reads off,
        and the plug-in ticked again opens a new window that draws (the logo while stopped, the
        moving scope while playing). At quit the config enables the plug-in."""
        host = self.host
        player, top, window, row, enabled = self.start_with_preferences()
        for i in range(rounds):
            state = KILL_STATES[i % len(KILL_STATES)]
            why = "kill %d, while %s" % (i, state)
            self.bring_to(state, why + ": before")
            self.kill_window(top, why)
            self.wait_plays_on_after_kill(player, state, why)
            self.wait_loss_lines(player, i + 1, why)
            self.wait_row_off(window, row, enabled, why)
            if state == "stopped":
                host.remote("-s")
                self.wait_state("stopped", why + ": stopped again")
            top = self.tick_again(window, row, enabled, why)
            self.window_is_right()
            if state == "stopped":
                self.wait_logo(why + ", ticked again")
                host.remote("-p")
            self.wait_moving_scope(why + ", ticked again, playing")
        self.quit_cleanly(player, "quit")
        self.check(not player.crashed(), "the player crashed: %s" % player.crashed())
        self.check(session.PLUGIN_FILE in host.enabled_plugins(),
                   "ticked again, the saved config does not enable the plug-in: %s" % host.enabled_plugins())
        self.note("%d kills of the window while %s, each ticked again in the Preferences: the player "
                  "played on, a new window drew" % (rounds, " and ".join(KILL_STATES)))

    # -- About ------------------------------------------------------------------------------
    def about(self):
        """About in the Preferences on the plug-in's row, playing: the player's message box
        comes up, titled with the plug-in's name, its text naming the plug-in and its version
        and each of the window's keys; its button closes it; the plug-in draws on throughout."""
        host = self.host
        player, top = self.start_playing("playing")
        window = host.open_vis_preferences()
        host.select_vis_row(window, host.plugin_row())
        before = set(host.player_windows())
        host.click_label(window, "About")
        boxes = wait_for(lambda: [w for w in host.player_windows() if w not in before and host.x.viewable(w)],
                         ABOUT_LIMIT_S, "the About box")
        self.check(len(boxes) == 1, "%d new windows after About" % len(boxes))
        box = boxes[0]
        title = host.x.name(box) or ""
        labels = wait_for(lambda: host.labels(box), PROMPT_S, "the About box's labels")
        self.check(len(labels) == 2, "the About box's labels: %r (a text and a button's)" % (labels,))
        text, button = labels[0][4], labels[1][4]
        self.note("About box: title %r, button %r, text:\n%s" % (title, button, text))
        name = session.CAPTION.split(" - ")[0]
        self.check(name in title, "the About box's title %r does not name %r" % (title, name))
        self.check(name in text and self.version in text,
                   "the About box's text does not name %r and version %s: %r" % (name, self.version, text))
        words = set(re.findall(r"[A-Za-z]+", text))
        missing = [k for k in ABOUT_KEYS if k not in words]
        self.check(not missing, "the About box's text does not name the keys %s: %r" % (missing, text))
        self.check(len(text.splitlines()) >= 1 + len(ABOUT_KEYS) // 2, "the About box's text: %r" % text)
        host.activate(top)  # over the box and the Preferences, for its pictures
        self.wait_moving_scope("with the About box up")
        host.click_label(box, button)
        wait_for(lambda: box not in host.player_windows(), PROMPT_S, "the About box closes")
        self.check(host.plugin_windows() == [top], "the plug-in's window went with the About box")
        host.activate(top)
        self.wait_moving_scope("the About box closed")
        self.no_plugin_lines(player)
        self.quit_cleanly(player, "quit after About")
        self.check(session.PLUGIN_FILE in host.enabled_plugins(), "the plug-in off after About")
        self.note("About: the box up and closed, the plug-in drawing on")


# What is done to the window, and how it is undone.
EXPOSE_ACTIONS = (("covered by another window", Case.covered), ("iconified and restored", Case.iconified),
                  ("unmapped and mapped", Case.remapped), ("moved half off the screen and back", Case.moved))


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
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--host", choices=sorted(session.BUILDS), default="gtk2",
                        help="the build of the player in --prefix (tests/xmms/build-player.sh --host)")
    parser.add_argument("--sdl-lib", help="directory put first on the player's LD_LIBRARY_PATH")
    parser.add_argument("--allocator", choices=("default", "always-malloc"), default="default",
                        help="GLib's allocator in the player: always-malloc frees list nodes at once")
    parser.add_argument("--closes", type=int, default=4,
                        help="close: closes in each state; reenable: closes in all")
    parser.add_argument("--rounds", type=int, default=20,
                        help="xkill: X server ends under the playing player; windowkill: kills of the window "
                             "in each state; windowkill_reenable: kills in all")
    parser.add_argument("--start-failure", choices=sorted(START_FAILURES), default="driver",
                        help="startfail: a bogus SDL video driver, or a display depth SDL cannot open")
    parser.add_argument("--strict", action="store_true",
                        help="close: hold each close to %.1f s, as on an idle machine" % CLOSE_LIMIT_S)
    parser.add_argument("case", choices=("pictures", "events", "close", "reenable", "startfail", "expose",
                                         "xkill", "keys", "windowkill", "windowkill_reenable", "about"))
    args = parser.parse_args()
    # The players run in directories of their own (where a crash leaves its core).
    for name in ("prefix", "plugin", "logo", "sdl_lib"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))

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
    player_env = {}
    if args.allocator != "default":
        player_env["G_SLICE"] = args.allocator
    case_args = {"close": (args.closes,), "reenable": (args.closes,), "xkill": (args.rounds,),
                 "windowkill": (args.rounds,), "windowkill_reenable": (args.rounds,)}.get(args.case, ())
    if args.case == "startfail":
        env, line = START_FAILURES[args.start_failure]
        player_env.update(env)
        case_args = (line,)
    # openbox cannot draw at 8 bits (it ends on "image bit depth (8) is currently unhandled").
    host = session.Host(args.prefix, args.plugin, args.depth, args.sdl_lib,
                        wm=args.case in WM_CASES and args.depth != 8, player_env=player_env,
                        labels=args.case == "about", build=args.host)
    status = 1
    try:
        host.start()
        wav = os.path.join(host.dir, "stereo.wav")
        write_wav(wav)
        case = Case(host, pictures.logo_screen(pictures.read_xpm(args.logo)), wav, args.version, args.strict)
        library = "sdl12-compat" if args.sdl_lib else "SDL 1.2"
        print("%s in %s at %d bits on %s%s%s%s" % (args.case, host.build.title, args.depth, library,
                                                   ", under openbox" if host.wm else "",
                                             ", GLib's allocator " + args.allocator,
                                             "".join(", %s=%s" % kv for kv in sorted(player_env.items())
                                                     if kv[0] != "G_SLICE")), flush=True)
        getattr(case, args.case)(*case_args)
        print("passed: %d checks; start-ups and tool runs retried for a refused X connection: %d%s" %
              (case.checks, host.startup_retries,
               "; quits that ended in the player's own crash: %d" % case.own_faults if host.build.quit_fault else ""),
              flush=True)
        status = 0
    except AssertionError as e:
        print("FAILED: %s" % e, flush=True)
        for player in host.players[-1:]:
            print("--- the last player's stderr:\n" + player.stderr(), flush=True)
    finally:
        left = host.close()
        if left:
            print("FAILED: at the end: %s" % ", ".join(left), flush=True)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
