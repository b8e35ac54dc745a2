# SPDX-License-Identifier: GPL-2.0-or-later
"""The real player under test: a private X server, a private sound server that paces playback in
real time, a private HOME whose config enables (or leaves out) the built plug-in, and the player
processes started in it. Everything started here is ended by Host.close(), also on failure."""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

import xlib
import xwd

CAPTION = "Vendrake Pairglass - vpgls"
PLUGIN_FILE = "libvpgls.so"
STARTUP_RETRIES = 3
SHOT_ATTEMPTS = 3
# What the player (GTK) and the plug-in (SDL) say when the X server refused their connection.
REFUSED_CONNECTION = ("Unable to open display", "cannot open display", "Unable to initialize SDL.")

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A test runner that kills this driver (time-out) takes its servers and players along.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def wait_for(predicate, timeout, what, interval=0.05):
    """Polls until predicate() gives a true value and returns it; raises after timeout seconds.
    what names the awaited thing: a string, or a function giving one at the time-out."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %.1f s" % (what() if callable(what) else what, timeout))
        time.sleep(interval)


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


class Player:
    def __init__(self, host, proc, err_path):
        self.host = host
        self.proc = proc
        self.err_path = err_path

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def plugin_lines(self):
        return [l for l in self.stderr().splitlines() if "Vendrake Pairglass" in l]

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout):
        """(exit status, seconds); status None when the player was still running at timeout."""
        start = time.monotonic()
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None, timeout
        return self.proc.returncode, time.monotonic() - start

    def quit(self, timeout=5.0):
        start = time.monotonic()
        self.host.remote("-q")
        status, _ = self.wait_exit(timeout)
        return status, time.monotonic() - start

    def rss_kb(self):
        return rss_kb(self.proc.pid)


class Host:
    def __init__(self, prefix, plugin, depth, sdl_lib=None, preload=None):
        self.prefix = prefix
        self.preload = preload
        self.plugin = plugin
        self.depth = depth
        self.sdl_lib = sdl_lib
        self.dir = tempfile.mkdtemp(prefix="vpgls-xmms-")
        self.home = os.path.join(self.dir, "home")
        self.tmp = os.path.join(self.dir, "tmp")  # the player's control socket lives here
        self.runtime = os.path.join(self.dir, "runtime")
        for d in (self.home, self.tmp, self.runtime):
            os.makedirs(d, mode=0o700)
        self.procs = []
        self.display = None
        self.xserver = None
        self.x = None
        self.players = []
        self.startup_retries = 0
        self._remote = None

    # -- servers -------------------------------------------------------------------------
    def _spawn(self, argv, log, env=None, pass_fds=()):
        out = open(os.path.join(self.dir, log), "ab")
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=env,
                                pass_fds=pass_fds, preexec_fn=_die_with_parent)
        out.close()
        self.procs.append(proc)
        return proc

    def start(self):
        read_end, write_end = os.pipe()
        self.xserver = self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                    "640x480x%d" % self.depth, "-nolisten", "tcp", "-noreset"],
                                   "xvfb.log", pass_fds=(write_end,))
        os.close(write_end)
        # -displayfd: a free display number, written once the server accepts clients.
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start:\n" + self.log("xvfb.log"))
        self.display = ":" + number
        self.x = xlib.Display(self.display)
        sound = self._spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                             "--use-pid-file=no", "-L", "module-null-sink sink_name=nul rate=44100",
                             "-L", "module-native-protocol-unix"], "pulseaudio.log", env=self.env())
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, "pulse", "native")) or sound.poll() is not None,
                 10, "the sound server's socket")
        if sound.poll() is not None:
            raise RuntimeError("pulseaudio did not start:\n" + self.log("pulseaudio.log"))
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")

    def log(self, name):
        try:
            with open(os.path.join(self.dir, name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("SDL_", "XDG_", "PULSE_"))}
        env.update(HOME=self.home, TMPDIR=self.tmp, XDG_RUNTIME_DIR=self.runtime, DISPLAY=self.display,
                   SDL_VIDEODRIVER="x11", LANG="C", LC_ALL="C")
        return env

    def player_env(self):
        env = self.env()
        if self.preload:
            # GLib's plain allocator: a read of a freed list node in the player crashes it at once.
            env.update(LD_PRELOAD=self.preload, G_SLICE="always-malloc")
        if self.sdl_lib:
            env["LD_LIBRARY_PATH"] = self.sdl_lib + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
        return env

    def close(self):
        if self.x is not None:
            self.x.close()
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        self.procs = []
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- the player ----------------------------------------------------------------------
    def configure(self, with_plugin, enabled=True):
        """Writes the player's config: ALSA output through the sound server, the main window
        clear of the plug-in's (at 0,0 on SDL 1.2, centred on sdl12-compat), and the plug-in installed and enabled (or not there at all)."""
        plugins = os.path.join(self.home, ".xmms", "Plugins", "Visualization")
        os.makedirs(plugins, exist_ok=True)
        installed = os.path.join(plugins, PLUGIN_FILE)
        if with_plugin:
            shutil.copyfile(self.plugin, installed)
        elif os.path.exists(installed):
            os.remove(installed)
        lines = ["[xmms]", "output_plugin=%s/lib/xmms/Output/libALSA.so" % self.prefix,
                 "save_window_positions=TRUE", "player_x=0", "player_y=364", "repeat=FALSE"]
        if with_plugin and enabled:
            lines.append("enabled_vplugins=" + PLUGIN_FILE)
        with open(self.config_path(), "w") as f:
            f.write("\n".join(lines) + "\n")

    def config_path(self):
        return os.path.join(self.home, ".xmms", "config")

    def enabled_plugins(self):
        with open(self.config_path()) as f:
            for line in f:
                if line.startswith("enabled_vplugins="):
                    return line.strip().split("=", 1)[1].split(",")
        return []

    def xmms(self):
        return os.path.join(self.prefix, "bin", "xmms")

    def remote(self, *args):
        subprocess.run([self.xmms()] + list(args), env=self.player_env(), check=True, timeout=10,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def control(self):
        """libxmms, for the player's own word on its state."""
        if self._remote is None:
            os.environ["TMPDIR"] = self.tmp  # libxmms finds the control socket through it
            self._remote = ctypes.CDLL(os.path.join(self.prefix, "lib", "libxmms.so.1"))
        return self._remote

    def state(self):
        c = self.control()
        if not c.xmms_remote_is_running(0):
            return "gone"
        if c.xmms_remote_is_paused(0):
            return "paused"
        return "playing" if c.xmms_remote_is_playing(0) else "stopped"

    def output_time(self):
        return self.control().xmms_remote_get_output_time(0)

    def start_player(self, args, window=True):
        """Starts the player and waits until it answers (and, with window, until the plug-in's
        window is up). The X server on these machines refuses a few connections; a start-up
        that failed only for that is retried and counted."""
        for attempt in range(STARTUP_RETRIES + 1):
            name = "xmms-%d.err" % len(self.players)
            proc = self._spawn([self.xmms()] + list(args), name, env=self.player_env())
            player = Player(self, proc, os.path.join(self.dir, name))
            self.players.append(player)
            try:
                wait_for(lambda: not player.alive() or (self.state() != "gone" and
                                                        (not window or self.plugin_windows())),
                         20, "the player's start-up")
            except AssertionError:
                names = [self.x.name(w) for w in self.x.children(self.x.root)]
                raise AssertionError("the player did not come up with a window captioned exactly %r "
                                     "(windows: %s); its stderr:\n%s" % (CAPTION, names, player.stderr()))
            if player.alive():
                return player
            refused = any(m in player.stderr() for m in REFUSED_CONNECTION)
            if not refused or attempt == STARTUP_RETRIES:
                raise AssertionError("the player exited with %s during start-up:\n%s" %
                                     (proc.returncode, player.stderr()))
            self.startup_retries += 1
        raise AssertionError("unreachable")

    # -- the plug-in's window --------------------------------------------------------------
    def plugin_windows(self):
        """The top-level windows captioned exactly as the plug-in's."""
        return self.x.top_levels_named(CAPTION)

    def plugin_window(self):
        """(top-level, drawing area) of the one plug-in window."""
        tops = self.plugin_windows()
        if len(tops) != 1:
            raise AssertionError("%d windows captioned %r" % (len(tops), CAPTION))
        kids = [k for k in self.x.children(tops[0]) if (self.x.geometry(k) or (0,) * 5)[2:4] == (240, 240)]
        return tops[0], (kids[0] if kids else tops[0])

    def shot(self, window):
        # With several visuals on the screen xwd looks at every window on it, and gives up when
        # one of them (the player's own, during its start-up) goes meanwhile: then once more,
        # as long as the plug-in's window itself is there.
        for _ in range(SHOT_ATTEMPTS):
            dump = subprocess.run(["xwd", "-id", str(window), "-silent"], env=self.env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
            if dump.returncode == 0:
                return xwd.decode(dump.stdout)
            if self.x.geometry(window) is None:
                break
        raise AssertionError("xwd -id %d: %s" % (window, dump.stderr.decode(errors="replace")))
