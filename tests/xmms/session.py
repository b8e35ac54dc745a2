# SPDX-License-Identifier: GPL-2.0-or-later
"""The real player under test: a private X server (and, when asked, a window manager on it), a
private sound server that paces playback in real time, a private HOME whose config enables (or
leaves out) the built plug-in, and the player processes started in it, of one of the builds of
the player that users run (BUILDS). Everything started here is ended by Host.close(), also on
failure: the players killed, the servers ended with SIGTERM and waited for, so that no X socket or
lock file stays behind."""

import collections
import ctypes
import glob
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time

import preferences
import xlib
import xwd

CAPTION = "Vendrake Pairglass - vpgls"
MAIN_CAPTION = "XMMS - "  # the player's main window, followed by the track's title; "XMMS" stopped
MAIN_SIZE = (275, 116)  # the main window's, in GTK pixels (its skin's)
MAIN_VIS_POINT = (50, 50)  # in the main window's own visualisation, in GTK pixels
VIS_MENU_ITEM = "Visualization plugins"  # in the menu a right click there opens
PREFERENCES = "Preferences"
PLUGIN_FILE = "libvpgls.so"
BODY_FILE = "libvpgls-body.so.0"  # beside the plug-in, which loads it at start-up
STARTUP_RETRIES = 3
SHOT_ATTEMPTS = 3
# What the player (GTK) and the plug-in (SDL) say when the X server refused their connection.
REFUSED_CONNECTION = ("Unable to open display", "cannot open display", "Unable to initialize SDL.")
TOOL_REFUSED = ("Can't open display", "Cannot open display")  # xdotool's, wmctrl's

# The GTK module that publishes what the player's windows say (labels_module.c), and the X
# properties it writes their labels and their lists' rows to.
LABELS_MODULE_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "labels_module.c")
LABELS_PROPERTY = "VPGLS_LABELS"
ROWS_PROPERTY = "VPGLS_ROWS"
ENABLE_PLUGIN = "Enable plugin"  # the check box under the plug-in list

SERVER_STOP_S = 5.0
# How long something that follows at once (a window mapped, a picture shown, a line printed, a
# state reached) may take before a test calls it missing. Long, for a busy machine: a wait ends
# as soon as its condition holds, so only what never comes costs the whole of it.
PROMPT_S = 20.0
WM_COMMAND = ["openbox", "--sm-disable"]

# A build of the player, and what it does by design that a test meets:
#   lib: where its libxmms is, under the prefix; on LD_LIBRARY_PATH when the build sets no rpath.
#   folder: the user's plug-in folder it reads this plug-in from, under HOME.
#   own_plugins: its own plug-ins (under lib/xmms) linked into that folder, where it reads no
#     other; own_vis: it reads its own visualisation plug-ins, which share the Preferences list.
#   output: its output plug-in (the ALSA one through the private sound server, or its own
#     PulseAudio one), under the prefix, or under HOME when linked there.
#   gtk: the GTK it is built on (the labels module is built for it); scale: device pixels per
#     GTK pixel of its windows; screen: the Xvfb screen, large enough for its windows.
#   paused_blocks: it hands the newest block to render_pcm again on every tick while paused.
#   quit_fault: the stack of its own crash at quit (a fault of the player, seen with and without
#     any visualisation plug-in), or None: (reader, timer, callees), the fault in reader or in
#     one of callees it calls (or an address in no function), reader called from timer.
#   prefs_key: the main window's key that opens the Preferences on the Visualization Plugins
#     page, or None where only its menu does (a right click on the main window's visualisation).
Build = collections.namedtuple("Build", "name title lib ld_path folder own_plugins own_vis output gtk scale "
                                        "screen paused_blocks quit_fault prefs_key")
BUILDS = {
    "gtk2": Build("gtk2", "XMMS 1.2.13, GTK 2 port", "lib", False, ".xmms/Plugins/Visualization", (), True,
                  "lib/xmms/Output/libALSA.so", "gtk+-2.0", 1, None, False, None, "ctrl+v"),
    # It passes PLUGINSUBS=0: it reads ~/.xmms/Plugins itself and nothing else, its own output
    # and input plug-ins included.
    "fork": Build("fork", "XMMS 0.0.6, the maintained fork (GTK 2)", "lib/x86_64-linux-gnu", True, ".xmms/Plugins",
                  ("Output/libALSA.so", "Input/libwav.so"), False, "HOME/.xmms/Plugins/libALSA.so", "gtk+-2.0", 1,
                  None, False, None, "ctrl+v"),
    # It sets GDK_SCALE=2 for itself unless GDK_BACKEND is set (the tests leave both unset, as
    # a user does): its Preferences window is 1622 x 802.
    "gtk3": Build("gtk3", "XMMS 1.5.2, GTK 3 port", "lib", False, ".xmms/Plugins/Visualization", (), True,
                  "lib/xmms/Output/libpulseout.so", "gtk+-3.0", 2, (1920, 1080), True,
                  # Its main window's 10 ms timer reads the volume through the output and input
                  # plug-ins that the quit is freeing meanwhile (valgrind: a use after free).
                  ("read_volume", "idle_func", ("output_get_volume", "input_get_volume")),
                  # Its menus' accelerators do nothing: Ctrl+V opens nothing.
                  None),
}

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent(sig):
    # A test runner that kills this driver (time-out) takes its servers and players along; a
    # server gets SIGTERM, so that it still removes its socket and lock file.
    def arm():
        _libc.prctl(_PR_SET_PDEATHSIG, sig)
        # A player that crashes leaves its core in its directory, where the tests look for it.
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    return arm


def x_files(display):
    """The socket and the lock file of an X server's display that exist, each with what tells
    the file apart: another server may take the display number as soon as ours has ended, with
    files of its own, and the file system may give them the same inode numbers."""
    number = display.lstrip(":")
    found = {path: _identity(path) for path in ("/tmp/.X11-unix/X" + number, "/tmp/.X%s-lock" % number)}
    return {path: identity for path, identity in found.items() if identity is not None}


def left_over(files):
    """Those of the files (from x_files) that are still there, the same files."""
    return [path for path, identity in files.items() if _identity(path) == identity]


def _identity(path):
    try:
        status = os.stat(path)
    except FileNotFoundError:
        return None
    return status.st_dev, status.st_ino, status.st_ctime_ns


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


def _frame_function(frame):
    """The function of one of gdb's frame lines ("#1  0x... in read_volume (when=1) at ..."), ""
    for an address in none."""
    match = re.match(r"#\d+\s+(?:0x[0-9a-f]+ in )?(\S*)\s*\(", frame)
    name = match.group(1) if match else ""
    return "" if name == "??" else name


class Player:
    def __init__(self, host, proc, err_path, cwd):
        self.host = host
        self.proc = proc
        self.err_path = err_path
        self.cwd = cwd

    def cores(self):
        return glob.glob(os.path.join(self.cwd, "core*"))

    def crashed(self):
        """What shows the player crashed: its own "Segmentation fault" line (its SIGSEGV handler
        prints it and exits 1), an end by a signal, or a core. The player's own fault at quit
        (own_fault) is none."""
        if self.own_fault():
            return []
        signs = []
        if "Segmentation fault" in self.stderr():
            signs.append('"Segmentation fault"')
        if self.proc.returncode is not None and self.proc.returncode < 0:
            signs.append("killed by %s" % signal.Signals(-self.proc.returncode).name)
        signs += ["core %s" % os.path.basename(c) for c in self.cores()]
        return signs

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
        """xmms -q; gives (exit status, seconds). In a build with a crash of its own at quit, the
        quit runs under gdb, which records the stack of a SIGSEGV before the player's handler
        sees it; own_fault() then tells whether it was the player's own."""
        watch = self.host.build.quit_fault and self.watch_crash()
        start = time.monotonic()
        self.host.remote("-q")
        status, _ = self.wait_exit(timeout)
        took = time.monotonic() - start
        if watch:
            try:
                watch.wait(PROMPT_S)
            except subprocess.TimeoutExpired:
                watch.kill()
                watch.wait()
        return status, took

    def watch_crash(self):
        """gdb attached to the player, continuing it; stops at a SIGSEGV, writes the faulting
        thread's stack to the log and passes the signal on."""
        log = self.err_path + ".gdb"
        self.gdb_log = log
        proc = self.host._spawn(["gdb", "-nx", "-q", "-batch", "-p", str(self.proc.pid), "-ex", "handle SIGSEGV stop",
                                 "-ex", "echo --- attached\\n", "-ex", "continue", "-ex", "echo \\n--- stack at the fault\\n", "-ex", "bt 40",
                                 "-ex", "signal SIGSEGV"], os.path.basename(log), env=self.host.env())
        wait_for(lambda: "--- attached" in self._read(log) or proc.poll() is not None, PROMPT_S, "gdb on the player")
        if proc.poll() is not None:
            raise AssertionError("gdb could not attach to the player:\n" + self._read(log))
        return proc

    def fault_stack(self):
        """The stack gdb recorded at a SIGSEGV at quit, or None."""
        text = self._read(getattr(self, "gdb_log", None))
        if "--- stack at the fault" not in text or "SIGSEGV" not in text:
            return None
        return text.split("--- stack at the fault", 1)[1].strip()

    def own_fault(self):
        """The player's own crash at quit: a "Segmentation fault" whose stack is the build's known
        quit fault (Build.quit_fault) and holds no frame of this plug-in. Gives the stack's first
        lines, or None."""
        fault = self.host.build.quit_fault
        stack = self.fault_stack()
        if not fault or stack is None or "Segmentation fault" not in self.stderr():
            return None
        frames = [l for l in stack.splitlines() if l.startswith("#")]
        if any(PLUGIN_FILE in f for f in frames):
            return None
        names = [_frame_function(f) for f in frames]
        reader, timer, callees = fault
        if reader not in names[:3]:
            return None
        at = names.index(reader)
        # Above the reader only what it calls, or an address in no function (a freed pointer).
        if names[at + 1:at + 2] != [timer] or any(n and n not in callees for n in names[:at]):
            return None
        return "\n".join(frames[:at + 2])

    @staticmethod
    def _read(path):
        if not path:
            return ""
        try:
            with open(path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def rss_kb(self):
        return rss_kb(self.proc.pid)


class Host:
    def __init__(self, prefix, plugin, depth, sdl_lib=None, wm=False, player_env=None, labels=False, build="gtk2"):
        """player_env: variables set for the player only (G_SLICE, SDL_VIDEODRIVER); labels: the
        player loads the labels module (see labels()); build: the player's, a key of BUILDS."""
        self.build = BUILDS[build]
        self.prefix = prefix
        self.plugin = plugin
        self.depth = depth
        self.sdl_lib = sdl_lib
        self.wm = wm
        self.extra_env = dict(player_env or {})
        self.dir = tempfile.mkdtemp(prefix="vpgls-xmms-")
        self.home = os.path.join(self.dir, "home")
        self.tmp = os.path.join(self.dir, "tmp")  # the player's control socket lives here
        self.runtime = os.path.join(self.dir, "runtime")
        for d in (self.home, self.tmp, self.runtime):
            os.makedirs(d, mode=0o700)
        self.procs = []
        self.servers = []
        self.display = None
        self.display_files = {}
        self.xserver = None
        self.window_manager = None
        self.x = None
        self.players = []
        self.left_behind = []
        self.lists = {}  # Preferences window -> its plug-in list, read while no row was selected
        self.startup_retries = 0
        self._remote = None
        # Where only a menu opens the Preferences, the test finds its item by its label.
        self.with_labels = labels or self.build.prefs_key is None
        # With the module loaded the plug-in list is read from its rows as published, not from
        # a screenshot (which finds it only as the GTK 2 builds draw it: black on white, unscaled).
        self.rows_published = self.with_labels

    def _build_labels_module(self):
        path = os.path.join(self.dir, "vpgls-labels.so")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", self.build.gtk], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=60)
        if flags.returncode != 0:
            raise RuntimeError("pkg-config %s: %s" % (self.build.gtk, flags.stdout.decode(errors="replace")))
        built = subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-Wno-deprecated-declarations", "-o", path,
                                LABELS_MODULE_SOURCE] + flags.stdout.decode().split(),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if built.returncode != 0:
            raise RuntimeError("building the labels module: " + built.stdout.decode(errors="replace"))
        return path

    # -- servers -------------------------------------------------------------------------
    def _spawn(self, argv, log, env=None, pass_fds=(), server=False, cwd=None):
        out = open(os.path.join(self.dir, log), "ab")
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=env,
                                pass_fds=pass_fds, cwd=cwd,
                                preexec_fn=_die_with_parent(signal.SIGTERM if server else signal.SIGKILL))
        out.close()
        (self.servers if server else self.procs).append(proc)
        return proc

    def start(self):
        if self.with_labels:
            self.extra_env["GTK_MODULES"] = self._build_labels_module()
        self.start_x()
        self.start_sound()

    def start_x(self):
        """A fresh X server (and the window manager on it when asked), with the tests' own
        connection to it."""
        read_end, write_end = os.pipe()
        self.xserver = self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                    "%dx%dx%d" % (self.screen() + (self.depth,)), "-nolisten", "tcp", "-noreset"],
                                   "xvfb.log", pass_fds=(write_end,), server=True)
        os.close(write_end)
        # -displayfd: a free display number, written once the server accepts clients.
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start:\n" + self.log("xvfb.log"))
        self.display = ":" + number
        self.x = xlib.Display(self.display)
        self.display_files = x_files(self.display)
        if self.wm:
            self.window_manager = self._spawn(WM_COMMAND, "openbox.log", env=self.env(), server=True)
            wait_for(lambda: self.x.wm_running() or self.window_manager.poll() is not None, 10,
                     "the window manager")
            if self.window_manager.poll() is not None:
                raise RuntimeError("openbox did not start:\n" + self.log("openbox.log"))

    def screen(self):
        """Without a window manager the plug-in's window opens at the top left (SDL 1.2) or in the
        middle (sdl12-compat) of 640 x 480, clear of the player's main window at the bottom left;
        a window manager puts it, framed, in the middle, which is clear of it on 800 x 600. A
        build whose windows are scaled up has a screen of its own."""
        if self.build.screen:
            return self.build.screen
        return (800, 600) if self.wm else (640, 480)

    def stop_x(self):
        """Ends the X server (and the window manager) with SIGTERM, as a session's end does, and
        waits for it; gives the seconds the server took to end."""
        self.x.close()
        self.x = None
        start = time.monotonic()
        for proc in (self.window_manager, self.xserver):
            if proc is not None:
                self._stop_server(proc)
        self.window_manager = None
        self.xserver = None
        took = time.monotonic() - start
        self.left_behind += left_over(self.display_files)
        self.display_files = {}
        return took

    def _stop_server(self, proc):
        if proc.poll() is not None and proc.returncode != 0:
            self.left_behind.append("%s ended by itself with status %d" % (proc.args[0], proc.returncode))
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(SERVER_STOP_S)
            except subprocess.TimeoutExpired:
                self.left_behind.append("%s (pid %d) still running %.0f s after SIGTERM" %
                                        (proc.args[0], proc.pid, SERVER_STOP_S))
                proc.kill()
                proc.wait()
        if proc in self.servers:
            self.servers.remove(proc)

    def start_sound(self):
        sound = self._spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                             "--use-pid-file=no", "-L", "module-null-sink sink_name=nul rate=44100",
                             "-L", "module-native-protocol-unix"], "pulseaudio.log", env=self.env(),
                            server=True)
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
        # GDK_BACKEND and GDK_SCALE as a user has them: unset (the GTK 3 port then scales itself).
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("SDL_", "XDG_", "PULSE_")) and k not in ("GDK_BACKEND", "GDK_SCALE")}
        env.update(HOME=self.home, TMPDIR=self.tmp, XDG_RUNTIME_DIR=self.runtime, DISPLAY=self.display,
                   SDL_VIDEODRIVER="x11", LANG="C", LC_ALL="C")
        return env

    def player_env(self):
        env = self.env()
        env.update(self.extra_env)
        paths = [self.sdl_lib] if self.sdl_lib else []
        if self.build.ld_path:
            paths.append(self.libdir())
        if env.get("LD_LIBRARY_PATH"):
            paths.append(env["LD_LIBRARY_PATH"])
        if paths:
            env["LD_LIBRARY_PATH"] = ":".join(paths)
        return env

    def libdir(self):
        return os.path.join(self.prefix, self.build.lib)

    def close(self):
        """Ends everything; gives what stayed behind (X sockets, lock files, servers that did not
        end on SIGTERM), which the caller reports as a failure."""
        if self.x is not None:
            self.x.close()
            self.x = None
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        self.procs = []
        for proc in reversed(list(self.servers)):
            self._stop_server(proc)
        self.left_behind += left_over(self.display_files)
        shutil.rmtree(self.dir, ignore_errors=True)
        return sorted(set(self.left_behind))

    # -- the player ----------------------------------------------------------------------
    def configure(self, with_plugin, enabled=True):
        """Writes the player's config: output through the sound server, the main window clear of
        the plug-in's (see screen()), and the plug-in installed in the build's user folder and
        enabled (or not there at all)."""
        plugins = self.plugin_folder()
        os.makedirs(plugins, exist_ok=True)
        for own in self.build.own_plugins:
            link = os.path.join(plugins, os.path.basename(own))
            if not os.path.lexists(link):
                os.symlink(os.path.join(self.libdir(), "xmms", own), link)
        # The plug-in's body goes with it; an earlier build made of one file has none.
        body = os.path.join(os.path.dirname(self.plugin), BODY_FILE)
        for name, source in ((PLUGIN_FILE, self.plugin), (BODY_FILE, body)):
            installed = os.path.join(plugins, name)
            if with_plugin and (name == PLUGIN_FILE or os.path.exists(body)):
                shutil.copyfile(source, installed)
            elif os.path.exists(installed):
                os.remove(installed)
        output = self.build.output
        output = os.path.join(self.home, output[5:]) if output.startswith("HOME/") else os.path.join(self.prefix, output)
        lines = ["[xmms]", "output_plugin=" + output,
                 "save_window_positions=TRUE", "player_x=0", "player_y=364", "repeat=FALSE"]
        if with_plugin and enabled:
            lines.append("enabled_vplugins=" + PLUGIN_FILE)
        with open(self.config_path(), "w") as f:
            f.write("\n".join(lines) + "\n")

    def plugin_folder(self):
        return os.path.join(self.home, self.build.folder)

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
            self._remote = ctypes.CDLL(os.path.join(self.libdir(), "libxmms.so.1"))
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
            name = "xmms-%d" % len(self.players)
            cwd = os.path.join(self.dir, name)
            os.makedirs(cwd)
            proc = self._spawn([self.xmms()] + list(args), name + ".err", env=self.player_env(), cwd=cwd)
            player = Player(self, proc, os.path.join(self.dir, name + ".err"), cwd)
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

    # -- the desktop: window manager, keys, the player's own windows -------------------------
    def tool(self, *argv):
        """Runs xdotool or wmctrl against the display; fails the test when it fails. A run the X
        server refused to connect (nothing done yet) is retried, as the player's start-up is."""
        for attempt in range(STARTUP_RETRIES + 1):
            done = subprocess.run(list(argv), env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=10)
            err = done.stderr.decode(errors="replace").strip()
            if done.returncode == 0:
                return done.stdout.decode(errors="replace")
            if not any(m in err for m in TOOL_REFUSED) or attempt == STARTUP_RETRIES:
                raise AssertionError("%s: status %d: %s" % (" ".join(argv), done.returncode, err))
            self.startup_retries += 1
        raise AssertionError("unreachable")

    def activate(self, window):
        """Raises and focuses the window (through the window manager when there is one), and
        waits until it has the focus (the focus may sit on a child of it)."""
        if self.wm:
            self.tool("xdotool", "windowactivate", "--sync", str(window))
        else:
            self.tool("xdotool", "windowraise", str(window), "windowfocus", "--sync", str(window))
        wait_for(lambda: self.focus_in(window), PROMPT_S, "the focus on window %d" % window)

    def focus_in(self, window):
        focus = self.x.focus()
        return focus == window or focus in self.x.children(window)

    def main_window(self):
        """The player's main window, once it is up and captioned with the track."""
        # The GTK 3 port leaves the window it probes the window manager with mapped, captioned
        # "XMMS" too: the main window is the one of its skin's size.
        size = tuple(self.build.scale * n for n in MAIN_SIZE)
        tops = wait_for(lambda: [w for w in self.x.top_levels(lambda n: n == "XMMS" or n.startswith(MAIN_CAPTION))
                                 if self.x.viewable(w) and (self.x.geometry(w) or (0,) * 5)[2:4] == size],
                        PROMPT_S, "the player's main window")
        if len(tops) != 1:
            raise AssertionError("%d windows of the player captioned %r...: %s" % (
                len(tops), MAIN_CAPTION, ", ".join("%r %s" % (self.x.name(w), self.x.geometry(w)) for w in tops)))
        return tops[0]

    def open_vis_preferences(self):
        """The player's Preferences window on its Visualization Plugins page, opened as a user
        does: Ctrl+V in the main window. Gives the window."""
        main = self.main_window()
        if self.build.prefs_key:
            self.activate(main)
            self.tool("xdotool", "key", self.build.prefs_key)
        else:
            self.click(main, *(self.build.scale * n for n in MAIN_VIS_POINT), button=3)
            menu = wait_for(lambda: [w for w in self.player_windows() if self.x.viewable(w) and
                                     any(l[4] == VIS_MENU_ITEM for l in self.labels(w) or [])], PROMPT_S,
                            "the menu with %r" % VIS_MENU_ITEM)[0]
            self.click_label(menu, VIS_MENU_ITEM, activate=False)
        window = wait_for(lambda: [w for w in self.x.top_levels_named(PREFERENCES) if self.x.viewable(w)], PROMPT_S,
                          "the Preferences window")[0]
        # The page is drawn after the window comes up: read its list once it shows every plug-in.
        want = len(self.vis_plugins())

        def complete():
            area = self.vis_rows(window, quiet=True)
            if area is not None and len(area.lines) != want:
                del self.lists[window]
                return False
            return area is not None
        wait_for(complete, PROMPT_S,
                 "the Visualization Plugins list with %d rows" % want)
        return window

    def vis_plugins(self):
        """The player's own visualisation plug-ins it reads and, when installed, this one."""
        found = glob.glob(os.path.join(self.libdir(), "xmms", "Visualization", "*.so")) if self.build.own_vis else []
        return found + glob.glob(os.path.join(self.plugin_folder(), PLUGIN_FILE))

    def plugin_row(self):
        """The plug-in's row in the list, which the player sorts by description: its own
        plug-ins ("Blur Scope", "OpenGL Spectrum analyzer", "Simple spectrum analyzer") come
        before "Vendrake Pairglass"."""
        return len(self.vis_plugins()) - 1

    def vis_rows(self, window, quiet=False):
        """The Visualization Plugins list as drawn (preferences.List); None (quiet) while not
        drawn. Read once per window, while no row is selected (published: whenever)."""
        if window not in self.lists:
            if self.rows_published:
                area = preferences.published_list(self.published_rows(window))
            else:
                area = preferences.vis_list(self.preferences_shot(window))
            if area is None:
                if quiet:
                    return None
                raise AssertionError("no plug-in list in the Preferences window")
            self.lists[window] = area
        return self.lists[window]

    def published_rows(self, window):
        """The rows of the Visualization Plugins list as the labels module publishes them."""
        return preferences.published_rows(self.x.text_property(window, ROWS_PROPERTY))

    def select_vis_row(self, window, index):
        """Clicks the index-th row of the Visualization Plugins list and waits until it shows
        selected; gives how the row reads (vis_row_reading)."""
        area = self.vis_rows(window)
        y0, y1 = area.lines[index]
        self.click(window, area.span[0] + 8, (y0 + y1) // 2)
        reading = wait_for(lambda: self.vis_row_reading(window, index, selected=True), PROMPT_S,
                           "the plug-in's row selected")
        # Published, the row's text tells whether it is the plug-in's ("DESCRIPTION   [FILE]").
        if self.rows_published and index == self.plugin_row() and "[%s]" % PLUGIN_FILE not in reading:
            raise AssertionError("row %d of the plug-in list reads %r, not the plug-in's" % (index, reading))
        return reading

    def preferences_shot(self, window):
        """The Preferences window, raised first: where a window of another visual (SDL's) lies
        over it, xwd dumps it in a form of its own, which xwd.decode does not read."""
        self.activate(window)
        return self.shot(window)

    def vis_row_reading(self, window, index, selected):
        """How row index reads: on a screenshot the last x of its text (longer when it reads
        "(enabled)"), published its text; with selected, None unless it, and only it, shows
        selected."""
        if self.rows_published:
            rows = self.published_rows(window)
            if index >= len(rows):
                return None
            return preferences.selected_text(rows, index) if selected else rows[index].text
        area = self.vis_rows(window)
        image = self.preferences_shot(window)
        if selected:
            return preferences.selected_extent(image, area.span, area.lines, index)
        return preferences.text_extent(image, area.span, area.lines[index])

    def vis_row_off(self, window, index, enabled):
        """Row index, selected, no longer reads "(enabled)"; enabled: how it read when it did."""
        reading = self.vis_row_reading(window, index, selected=True)
        if self.rows_published:
            return reading is not None and reading + preferences.ENABLED == enabled
        return (reading or enabled) < enabled

    def vis_row_on(self, window, index, enabled):
        """Row index, selected, reads as it did when enabled."""
        return self.vis_row_reading(window, index, selected=True) == enabled

    def toggle_enable(self, window):
        """Clicks the "Enable plugin" check box under the list (for the selected row)."""
        if self.rows_published:
            self.click_label(window, ENABLE_PLUGIN)
            return
        point = preferences.check_box(self.preferences_shot(window), self.vis_rows(window))
        if point is None:
            raise AssertionError("no check box under the plug-in list")
        self.click(window, *point)

    # -- what the player's windows say (with the labels module loaded) ---------------------
    def labels(self, window):
        """The mapped labels of one of the player's top-level windows, as its GTK widgets hold
        them: [(x, y, width, height, text)] in the window's coordinates, in widget order; None
        while the module has not published the window (or it is not the player's)."""
        published = self.x.text_property(window, LABELS_PROPERTY)
        if published is None:
            return None
        found = []
        for line in published.splitlines():
            place, text = line.split("\t", 1)
            found.append(tuple(int(v) for v in place.split()) + (text.replace("\\n", "\n"),))
        return found

    def player_windows(self):
        """The player's top-level windows that the labels module has published."""
        return [w for w in self.x.top_levels(lambda n: True) if self.labels(w) is not None]

    def click_label(self, window, text, activate=True):
        """Clicks the middle of the one mapped label reading exactly text (a button's, a menu
        item's: activate False, for a menu holds the pointer and keyboard)."""
        matches = [l for l in self.labels(window) or [] if l[4] == text]
        if len(matches) != 1:
            raise AssertionError("%d labels %r in window %d: %s" % (len(matches), text, window, self.labels(window)))
        x, y, w, h, _ = matches[0]
        self.click(window, x + w // 2, y + h // 2, activate=activate)

    def click(self, window, x, y, button=1, activate=True):
        if activate:
            self.activate(window)
        self.tool("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", str(button))
