#!/usr/bin/env python3
"""What the desktop costs, beside the headless program measured the same way in the same run.

Runs each build's nuvro-link on a private X server (Xvfb) with a tray host (trayer), nuvro-sim
as the device, loopback providers and a private session bus, each run in a home of its own, and
prints for every state the CPU (% of a core), the wakeups (context switches of every thread),
the processes and the memory (PSS, RSS) of the program and all its descendants (web-engine
children shown apart); then the time from a tray click to the popover being mapped and drawn,
cold and warm, and the memory after repeated open/close cycles.

  bench/desktop_cost.py --bin /work/before/bin [--bin build/release/bin]
                        [--settle 30] [--measure 150] [--runs 10] [--cycles 20]
                        [--parts table,latency,cycles,side-by-side]

PSS divides shared pages among every process that maps them, on the whole machine: another
program using the web engine's libraries at the same time lowers these figures; RSS does not
move with it.

With two builds every state is measured for one build and then the other, so load from the rest
of the machine falls on both alike, and a last table gives the second build's figures over the
first's. The side-by-side part (not run unless asked) runs every build's headless program and its
desktop at rest at once and gives the desktop's CPU over the headless program's: at rest the two
differ by hundredths of a percent of a core, less than the machine's load moves a figure from one
minute to the next. Needs Xvfb, trayer, xwininfo (x11-utils), dbus-daemon, libX11 and libXtst.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# The desktop tests' loopback providers: the same figures the tests read.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "ui"))
from loopback_providers import Providers  # noqa: E402

DEADLINE = 30  # seconds any one thing may take to appear
TWIN_WAIT = 15  # seconds a twin may take to start its web page
SCREEN = (1280, 800)
WEB_ENGINE = b"QtWebEngineProcess"


def log(*words):
    print("..", *words, file=sys.stderr, flush=True)


def wait_for(what, timeout=DEADLINE, every=0.1):
    end = time.monotonic() + timeout
    while True:
        value = what()
        if value or time.monotonic() > end:
            return value
        time.sleep(every)


# --- processes -------------------------------------------------------------------------------

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except (OSError, ValueError):
        return None


def stat_fields(path):
    """The fields of a /proc stat file after the command name (field 3 is index 0)."""
    text = read(path)
    return text.rsplit(")", 1)[1].split() if text else None


def parents():
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            fields = stat_fields("/proc/%s/stat" % name)
            if fields and fields[0] != "Z":
                table[int(name)] = int(fields[1])
    return table


def descendants(root, table=None):
    """`root` and every living process below it."""
    table = parents() if table is None else table
    children = {}
    for pid, parent in table.items():
        children.setdefault(parent, []).append(pid)
    found, stack = [], [root]
    while stack:
        pid = stack.pop()
        if pid in table or pid == root:
            found.append(pid)
            stack.extend(children.get(pid, ()))
    return [pid for pid in found if pid in table]


def cmdline(pid):
    return read("/proc/%d/cmdline" % pid, "rb") or b""


def web_engine_children(root):
    """The web engine's processes below `root`: known by their program's name alone, whoever
    started them (the program itself, or a helper of its own)."""
    return [pid for pid in descendants(root)[1:] if WEB_ENGINE in cmdline(pid)]


def renderers(root):
    return [pid for pid in web_engine_children(root) if b"--type=renderer" in cmdline(pid)]


def boot_ticks():
    return time.clock_gettime(time.CLOCK_BOOTTIME) * CLOCK_TICKS


def threads(pids):
    """{(tid, start tick): (CPU ns, context switches)} for every thread of `pids`."""
    found = {}
    for pid in pids:
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            base = "/proc/%d/task/%s/" % (pid, tid)
            fields = stat_fields(base + "stat")
            sched = read(base + "schedstat")
            status = read(base + "status")
            if not (fields and sched and status):
                continue
            switches = 0
            for line in status.splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
            found[(int(tid), int(fields[19]))] = (int(sched.split()[0]), switches)
    return found


def memory(pids):
    """(PSS, RSS) in KiB summed over `pids`."""
    pss = rss = 0
    for pid in pids:
        rollup = read("/proc/%d/smaps_rollup" % pid) or ""
        for line in rollup.splitlines():
            if line.startswith("Pss:"):
                pss += int(line.split()[1])
        status = read("/proc/%d/status" % pid) or ""
        for line in status.splitlines():
            if line.startswith("VmRSS:"):
                rss += int(line.split()[1])
    return pss, rss


def measure(root, seconds):
    """What `root` and its descendants cost over the next `seconds`."""
    return measure_together([root], seconds)[0]


def measure_together(roots, seconds):
    """What each of `roots` and its descendants cost over the same `seconds`. Threads are looked
    at every second, so one that starts or ends inside the window counts with what it ran while
    seen (one that lives less than a second between two looks is missed)."""
    start_tick = boot_ticks()
    first = [threads(descendants(root)) for root in roots]
    last = [dict(f) for f in first]
    started = time.monotonic()
    end = started + seconds
    while True:
        now = time.monotonic()
        if now >= end:
            break
        time.sleep(min(1.0, end - now))
        for root, seen, latest in zip(roots, first, last):
            for key, value in threads(descendants(root)).items():
                if key not in seen:
                    # Born inside the window: everything it ran counts. Seen late for another
                    # reason (its process joined the tree): from the first look.
                    seen[key] = (0, 0) if key[1] >= start_tick - 1 else value
                latest[key] = value
    elapsed = time.monotonic() - started
    found = []
    for root, seen, latest in zip(roots, first, last):
        cpu = sum(latest[k][0] - seen[k][0] for k in latest)
        switches = sum(latest[k][1] - seen[k][1] for k in latest)
        pids = descendants(root)
        web = [pid for pid in pids[1:] if WEB_ENGINE in cmdline(pid)]
        pss, rss = memory(pids)
        web_pss, _ = memory(web)
        found.append({"cpu": 100.0 * cpu / 1e9 / elapsed, "wakeups": switches / elapsed,
                      "processes": len(pids), "web": len(web), "pss": pss, "rss": rss,
                      "web_pss": web_pss})
    return found


# --- the X server ----------------------------------------------------------------------------

class X:
    """Just enough Xlib through ctypes: map events on the root window, window properties, a look
    at the screen, synthetic clicks and keys, and a close request as a window manager sends it."""

    MAP_NOTIFY, UNMAP_NOTIFY, CLIENT_MESSAGE = 19, 18, 33
    SUBSTRUCTURE_NOTIFY = 1 << 19

    def __init__(self, display):
        c = ctypes
        self.x = c.CDLL(c.util.find_library("X11") or "libX11.so.6")
        self.tst = c.CDLL(c.util.find_library("Xtst") or "libXtst.so.6")
        x = self.x
        x.XOpenDisplay.restype = c.c_void_p
        x.XOpenDisplay.argtypes = [c.c_char_p]
        x.XDefaultRootWindow.restype = c.c_ulong
        x.XDefaultRootWindow.argtypes = [c.c_void_p]
        x.XSelectInput.argtypes = [c.c_void_p, c.c_ulong, c.c_long]
        x.XPending.argtypes = [c.c_void_p]
        x.XNextEvent.argtypes = [c.c_void_p, c.c_void_p]
        x.XConnectionNumber.argtypes = [c.c_void_p]
        x.XInternAtom.restype = c.c_ulong
        x.XInternAtom.argtypes = [c.c_void_p, c.c_char_p, c.c_int]
        x.XGetWindowProperty.argtypes = [
            c.c_void_p, c.c_ulong, c.c_ulong, c.c_long, c.c_long, c.c_int, c.c_ulong,
            c.POINTER(c.c_ulong), c.POINTER(c.c_int), c.POINTER(c.c_ulong),
            c.POINTER(c.c_ulong), c.POINTER(c.c_void_p)]
        x.XFree.argtypes = [c.c_void_p]
        x.XGetGeometry.argtypes = [c.c_void_p, c.c_ulong, c.POINTER(c.c_ulong)] + \
            [c.POINTER(c.c_int)] * 2 + [c.POINTER(c.c_uint)] * 4
        x.XGetImage.restype = c.c_void_p
        x.XGetImage.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_int, c.c_uint, c.c_uint,
                                c.c_ulong, c.c_int]
        x.XSendEvent.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_long, c.c_void_p]
        x.XFlush.argtypes = [c.c_void_p]
        x.XSync.argtypes = [c.c_void_p, c.c_int]
        x.XCloseDisplay.argtypes = [c.c_void_p]
        x.XWarpPointer.argtypes = [c.c_void_p, c.c_ulong, c.c_ulong] + [c.c_int] * 2 + \
            [c.c_uint] * 2 + [c.c_int] * 2
        x.XKeysymToKeycode.restype = c.c_ubyte
        x.XKeysymToKeycode.argtypes = [c.c_void_p, c.c_ulong]
        self.tst.XTestFakeButtonEvent.argtypes = [c.c_void_p, c.c_uint, c.c_int, c.c_ulong]
        self.tst.XTestFakeKeyEvent.argtypes = [c.c_void_p, c.c_uint, c.c_int, c.c_ulong]
        # A window can go between an event and a question about it: Xlib's own handler would
        # end this program for that.
        self._on_error = c.CFUNCTYPE(c.c_int, c.c_void_p, c.c_void_p)(lambda *_: 0)
        x.XSetErrorHandler.argtypes = [c.c_void_p]
        x.XSetErrorHandler(self._on_error)
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open the display " + display)
        self.root = x.XDefaultRootWindow(self.dpy)
        x.XSelectInput(self.dpy, self.root, self.SUBSTRUCTURE_NOTIFY)
        x.XSync(self.dpy, 0)
        self.fd = x.XConnectionNumber(self.dpy)
        self.pid_atom = self.atom("_NET_WM_PID")
        self.mapped = set()

    def atom(self, name):
        return self.x.XInternAtom(self.dpy, name.encode(), 0)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def events(self, timeout):
        """The structure events that come within `timeout` s, as (type, window, when)."""
        end = time.monotonic() + timeout
        event = (ctypes.c_long * 24)()
        while True:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, event)
                when = time.monotonic()
                kind = ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0]
                window = event[5] & 0xFFFFFFFF
                if kind == self.MAP_NOTIFY:
                    self.mapped.add(window)
                elif kind == self.UNMAP_NOTIFY:
                    self.mapped.discard(window)
                yield kind, window, when
            left = end - time.monotonic()
            if left <= 0:
                return
            select.select([self.fd], [], [], left)

    def drain(self):
        self.x.XSync(self.dpy, 0)
        for _ in self.events(0):
            pass

    def window_pid(self, window):
        c = ctypes
        kind, fmt, count, after = c.c_ulong(), c.c_int(), c.c_ulong(), c.c_ulong()
        data = c.c_void_p()
        if self.x.XGetWindowProperty(self.dpy, window, self.pid_atom, 0, 1, 0, 6, c.byref(kind),
                                     c.byref(fmt), c.byref(count), c.byref(after),
                                     c.byref(data)) != 0 or not data.value:
            return None
        pid = c.cast(data, c.POINTER(c.c_ulong))[0] if count.value else None
        self.x.XFree(data)
        return pid

    def geometry(self, window):
        c = ctypes
        root, values = c.c_ulong(), [c.c_int(), c.c_int()] + [c.c_uint() for _ in range(4)]
        if not self.x.XGetGeometry(self.dpy, window, c.byref(root),
                                   *[c.byref(v) for v in values]):
            return None
        return tuple(v.value for v in values[:4])

    def wait_map(self, pid, timeout, min_size=100):
        """The first window of `pid` mapped within `timeout` (of at least `min_size` a side), as
        (window, time), or (None, None)."""
        for kind, window, when in self.events(timeout):
            if kind == self.MAP_NOTIFY and self.window_pid(window) == pid:
                box = self.geometry(window)
                if box and box[2] >= min_size and box[3] >= min_size:
                    return window, when
        return None, None

    def wait_unmap(self, window, timeout):
        if window not in self.mapped:
            return True
        for kind, seen, _ in self.events(timeout):
            if kind == self.UNMAP_NOTIFY and seen == window:
                return True
        return window not in self.mapped

    def uniform(self, box):
        """True when the screen's area `box` (x, y, w, h) is one colour."""
        x0, y0 = max(0, box[0]), max(0, box[1])
        w, h = min(box[2], SCREEN[0] - x0), min(box[3], SCREEN[1] - y0)
        if w <= 0 or h <= 0:
            return True
        image = self.x.XGetImage(self.dpy, self.root, x0, y0, w, h, 0xFFFFFFFF, 2)
        if not image:
            return True
        fields = ctypes.cast(image, ctypes.POINTER(ctypes.c_int))
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        per_line, bits = fields[11], fields[12]
        pixels = ctypes.string_at(data, per_line * h)
        self.x.XFree(data)
        self.x.XFree(image)
        step = bits // 8
        if per_line != w * step:
            pixels = b"".join(pixels[i * per_line:i * per_line + w * step] for i in range(h))
        return pixels == pixels[:step] * (len(pixels) // step)

    def wait_drawn(self, window, timeout):
        """When the window's area first shows more than one colour (the screen under it is
        black), or None."""
        box = self.geometry(window)
        end = time.monotonic() + timeout
        while box and time.monotonic() < end:
            if not self.uniform(box):
                return time.monotonic()
            time.sleep(0.002)
        return None

    def click(self, window, x=8, y=8):
        """Moves the pointer onto `window`, then presses and releases the first button; the
        time just before the press."""
        self.x.XWarpPointer(self.dpy, 0, window, 0, 0, 0, 0, x, y)
        self.x.XSync(self.dpy, 0)
        time.sleep(0.05)
        self.drain()
        when = time.monotonic()
        self.tst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.tst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x.XFlush(self.dpy)
        return when

    def key(self, keysym):
        code = self.x.XKeysymToKeycode(self.dpy, keysym)
        self.tst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.tst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x.XFlush(self.dpy)

    def escape(self):
        self.key(0xFF1B)

    def ask_to_close(self, window):
        """WM_DELETE_WINDOW, as a window manager sends it when its close button is clicked."""
        event = (ctypes.c_long * 24)()
        ints = ctypes.cast(event, ctypes.POINTER(ctypes.c_int))
        ints[0] = self.CLIENT_MESSAGE
        event[4] = window
        event[5] = self.atom("WM_PROTOCOLS")
        ints[12] = 32
        event[7] = self.atom("WM_DELETE_WINDOW")
        self.x.XSendEvent(self.dpy, window, 0, 0, event)
        self.x.XFlush(self.dpy)


# --- what runs around the program ------------------------------------------------------------

class Bench:
    """The X server, the tray host, the session bus and the loopback providers for the whole
    run; a fresh home, device and program for each measurement."""

    def __init__(self):
        # Orphans (a web-engine process whose parent went first) come to this process, so the
        # clean-up finds everything that was started, however it was started.
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
        self.root = tempfile.mkdtemp(prefix="nuvro-desktop-cost-")
        self.started = []
        self.providers = None
        self.x = None

    def spawn(self, argv, **kw):
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, **kw)
        self.started.append(process)
        return process

    def start(self):
        read_end, write_end = os.pipe()
        self.xvfb = self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                "%dx%dx24" % SCREEN, "-nolisten", "tcp", "-br"],
                               pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        ready = time.monotonic() + DEADLINE
        while not number.endswith(b"\n") and time.monotonic() < ready:
            if not select.select([read_end], [], [], 1)[0]:
                continue
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.endswith(b"\n"):
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address"],
                         stdout=subprocess.PIPE)
        if not select.select([bus.stdout], [], [], DEADLINE)[0]:
            raise RuntimeError("the session bus did not start")
        self.bus = bus.stdout.readline().decode().strip()
        self.x = X(self.display)
        self.start_tray()
        self.providers = Providers()
        self.providers.routes.pop("/link/mac.json", None)  # no update on offer while measuring

    def start_tray(self):
        # trayer's first start on a fresh server can lose a race with it: tried again.
        env = dict(os.environ, DISPLAY=self.display)
        for _ in range(3):
            tray = self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                               "pixel", "--width", "200", "--height", "24"], env=env)
            if wait_for(lambda: self.tray_panel() or tray.poll() is not None) and \
                    self.tray_panel():
                time.sleep(0.3)
                return
            self.stop(tray)
        raise RuntimeError("trayer never showed its panel")

    def xwininfo_tree(self):
        return subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                              env=dict(os.environ, DISPLAY=self.display),
                              timeout=DEADLINE).stdout

    def tray_panel(self):
        return '"panel": ("panel" "trayer")' in self.xwininfo_tree()

    def tray_icon(self):
        """The window of the app's icon in trayer's panel, or None."""
        inside = False
        for line in self.xwininfo_tree().splitlines():
            if '"panel": ("panel" "trayer")' in line:
                inside = True
            elif inside and '("nuvro-link"' in line:
                return int(line.split()[0], 16)
        return None

    def stop(self, process, grace=10):
        """Ends `process` and everything below it: asked first, then killed."""
        if process.poll() is None:
            below = descendants(process.pid)
            process.terminate()
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                pass
            for pid in below:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            if process.poll() is None:
                process.kill()
            process.wait()
        self.reap()

    def reap(self):
        """Waits for the orphans that came here and ended."""
        ours = {p.pid for p in self.started}
        for pid, parent in list(parents_all().items()):
            if parent == os.getpid() and pid not in ours:
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass

    def close(self):
        if self.x:
            self.x.close()
        for process in reversed(self.started):
            try:
                self.stop(process, grace=3)
            except Exception:
                pass
        # Anything else below this process: orphans that never ended on their own.
        for pid in descendants(os.getpid())[1:]:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.reap()
        if self.providers:
            self.providers.shutdown()
            self.providers.server_close()
        shutil.rmtree(self.root, ignore_errors=True)


def parents_all():
    """Like `parents`, with zombies too."""
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            fields = stat_fields("/proc/%s/stat" % name)
            if fields:
                table[int(name)] = int(fields[1])
    return table


class Run:
    """One build's program in a home of its own, with a device of its own."""

    def __init__(self, bench, bin_dir, args=()):
        self.bench, self.bin = bench, bin_dir
        self.home = tempfile.mkdtemp(prefix="home-", dir=bench.root)
        self.port = os.path.join(self.home, "port")
        run = os.path.join(self.home, "run")
        tmp = os.path.join(self.home, "tmp")
        os.makedirs(run, mode=0o700)
        os.makedirs(tmp)
        url = bench.providers.url
        self.write(".config/nuvro-link/settings.json", json.dumps({
            "welcomeDone": True, "openAtLogin": False, "claudeAPIHost": url,
            "claudeAuthHost": url, "chatGPTHost": url, "makerHost": url}))
        self.write(".claude/.credentials.json", json.dumps({"claudeAiOauth": {
            "accessToken": "sk-ant-oat01-bench", "refreshToken": "refresh-bench",
            "expiresAt": (time.time() + 86400) * 1000, "rateLimitTier": "default_claude_max_20x"}}))
        self.write(".codex/auth.json", json.dumps(
            {"tokens": {"access_token": "codex-bench", "account_id": "acct-1"}}))
        self.env = {
            "HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local/state"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"), "XDG_RUNTIME_DIR": run,
            "TMPDIR": tmp, "PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C.UTF-8",
            "DISPLAY": bench.display, "DBUS_SESSION_BUS_ADDRESS": bench.bus,
            "NUVRO_PORT": self.port,
            # WebGL on the software renderer; as root the web engine runs only without its
            # sandbox.
            "QTWEBENGINE_CHROMIUM_FLAGS": "--ignore-gpu-blocklist",
        }
        if os.geteuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        self.sim = bench.spawn([os.path.join(bin_dir, "nuvro-sim"), "--link", self.port])
        if not wait_for(lambda: os.path.exists(self.port)):
            raise RuntimeError("nuvro-sim made no port")
        self.out = open(os.path.join(self.home, "out.txt"), "w")
        self.app = bench.spawn([os.path.join(bin_dir, "nuvro-link"), *args], env=self.env,
                               stdout=self.out, stderr=subprocess.STDOUT)
        self.pid = self.app.pid

    def write(self, relative, text):
        path = os.path.join(self.home, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def alive(self):
        if self.app.poll() is not None:
            raise RuntimeError("nuvro-link ended (%s); it said:\n%s" % (
                self.app.returncode, (read(self.out.name) or "")[-3000:]))
        return True

    def tray_icon(self):
        icon = wait_for(lambda: self.alive() and self.bench.tray_icon())
        if not icon:
            raise RuntimeError("no icon in the tray")
        return icon

    def open_popover(self, icon):
        """Clicks the tray icon: (window, seconds to mapped, seconds to drawn)."""
        x = self.bench.x
        clicked = x.click(icon)
        window, mapped = x.wait_map(self.pid, DEADLINE)
        if window is None:
            self.alive()
            raise RuntimeError("the popover never mapped")
        drawn = x.wait_drawn(window, DEADLINE)
        return window, mapped - clicked, (drawn - clicked) if drawn else None

    def close_popover(self, window):
        self.bench.x.escape()
        if not self.bench.x.wait_unmap(window, DEADLINE):
            raise RuntimeError("Escape did not close the popover")
        time.sleep(0.5)  # past the guard against a click that closed it reopening it

    def open_settings(self):
        """A second start opens the running copy's settings window: its window."""
        self.bench.x.drain()
        second = subprocess.run([os.path.join(self.bin, "nuvro-link")], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                timeout=DEADLINE)
        if second.returncode != 0:
            raise RuntimeError("the second start ended with %d" % second.returncode)
        window, _ = self.bench.x.wait_map(self.pid, DEADLINE)
        if window is None:
            self.alive()
            raise RuntimeError("the settings window never mapped")
        return window

    def close_settings(self, window):
        self.bench.x.ask_to_close(window)
        if not self.bench.x.wait_unmap(window, DEADLINE):
            raise RuntimeError("the settings window did not close when asked")

    def wait_twin(self, before=()):
        """Until a web renderer not in `before` runs below the program, or TWIN_WAIT s."""
        return wait_for(lambda: set(renderers(self.pid)) - set(before), TWIN_WAIT, 0.2)

    def close(self):
        self.bench.stop(self.app)
        self.bench.stop(self.sim)
        self.out.close()


# --- what is measured ------------------------------------------------------------------------

STATES = [
    ("headless", "headless"),
    ("rest", "desktop at rest, no window opened"),
    ("rest_after", "desktop at rest, after the twin showed"),
    ("popover", "popover open"),
    ("settings", "settings window open"),
    ("demo", "demo, popover open"),
]


def measure_states(bench, bin_dir, wanted, settle, seconds, release_wait):
    """{state: figures} for one build."""
    found = {}

    def take(state, run):
        log("%s: %s, measuring %d s" % (bin_dir, state, seconds))
        run.alive()
        found[state] = measure(run.pid, seconds)
        run.alive()

    if "headless" in wanted:
        run = Run(bench, bin_dir, ["--headless"])
        try:
            time.sleep(settle)
            take("headless", run)
        finally:
            run.close()

    if "rest" in wanted or "rest_after" in wanted:
        run = Run(bench, bin_dir)
        try:
            icon = run.tray_icon()
            time.sleep(settle)
            if "rest" in wanted:
                take("rest", run)
            if "rest_after" in wanted:
                window, _, _ = run.open_popover(icon)
                run.wait_twin()
                run.close_popover(window)
                window = run.open_settings()
                run.wait_twin(renderers(run.pid))
                run.close_settings(window)
                time.sleep(release_wait)
                take("rest_after", run)
        finally:
            run.close()

    for state, args in (("popover", []), ("demo", ["--demo"])):
        if state in wanted:
            run = Run(bench, bin_dir, args)
            try:
                icon = run.tray_icon()
                time.sleep(2)
                window, _, _ = run.open_popover(icon)
                run.wait_twin()
                time.sleep(settle)
                take(state, run)
                bench.x.drain()
                if window not in bench.x.mapped:
                    found[state]["note"] = "the popover closed by itself while measured"
            finally:
                run.close()

    if "settings" in wanted:
        run = Run(bench, bin_dir)
        try:
            run.tray_icon()
            time.sleep(2)
            window = run.open_settings()
            run.wait_twin()
            time.sleep(settle)
            take("settings", run)
            bench.x.drain()
            if window not in bench.x.mapped:
                found["settings"]["note"] = "the settings window closed by itself"
        finally:
            run.close()
    return found


def measure_side_by_side(bench, bins, settle, seconds):
    """[(headless, rest)] per build, all programs running and measured at once on one display:
    a gap of hundredths of a percent is smaller than what the machine's load moves a figure
    between two windows of time, but that load falls on programs measured together alike."""
    runs = []
    try:
        for b in bins:
            runs.append(Run(bench, b, ["--headless"]))
            runs.append(Run(bench, b))
            runs[-1].tray_icon()
        time.sleep(settle)
        log("%d programs side by side, measuring %d s" % (len(runs), seconds))
        for run in runs:
            run.alive()
        found = measure_together([run.pid for run in runs], seconds)
        for run in runs:
            run.alive()
    finally:
        for run in runs:
            run.close()
    return [(found[i], found[i + 1]) for i in range(0, len(found), 2)]


def print_side_by_side(bins, pairs, seconds):
    print("\nheadless and at rest (no window opened), every build's two at once over %d s" %
          seconds)
    rows = [("build", "headless %core", "at rest %core", "gap %core", "headless wakeups/s",
             "at rest wakeups/s")]
    for b, (headless, rest) in zip(bins, pairs):
        rows.append((b, "%.4f" % headless["cpu"], "%.4f" % rest["cpu"],
                     "%+.4f" % (rest["cpu"] - headless["cpu"]), "%.2f" % headless["wakeups"],
                     "%.2f" % rest["wakeups"]))
    print_rows(rows)


def measure_latency(bench, bin_dir):
    """One fresh program: (cold map, cold drawn, warm map, warm drawn) in ms."""
    run = Run(bench, bin_dir)
    try:
        icon = run.tray_icon()
        time.sleep(3)  # start-up's first polls and the device's greeting are over
        window, cold_map, cold_drawn = run.open_popover(icon)
        time.sleep(1)
        run.close_popover(window)
        time.sleep(1)
        window, warm_map, warm_drawn = run.open_popover(icon)
        run.close_popover(window)
        ms = lambda s: None if s is None else s * 1000
        return ms(cold_map), ms(cold_drawn), ms(warm_map), ms(warm_drawn)
    finally:
        run.close()


def measure_cycles(bench, bin_dir, cycles, release_wait):
    """Closed-state (PSS, RSS) KiB after each popover cycle, then after each settings cycle, and
    each list's figure `release_wait` s after its last close."""
    run = Run(bench, bin_dir)
    result = {}
    try:
        icon = run.tray_icon()
        time.sleep(3)
        for kind in ("popover", "settings"):
            after = []
            for i in range(cycles):
                if kind == "popover":
                    window, _, _ = run.open_popover(icon)
                else:
                    window = run.open_settings()
                run.wait_twin() if i == 0 else wait_for(lambda: renderers(run.pid), TWIN_WAIT)
                time.sleep(1)
                if kind == "popover":
                    run.close_popover(window)
                else:
                    run.close_settings(window)
                time.sleep(1)
                after.append(memory(descendants(run.pid)))
                log("%s: %s cycle %d: PSS %.1f MiB" % (bin_dir, kind, i + 1, after[-1][0] / 1024))
            time.sleep(release_wait)
            pids = descendants(run.pid)
            later = memory(pids)
            web = sum(1 for pid in pids[1:] if WEB_ENGINE in cmdline(pid))
            result[kind] = (after, later, web)
    finally:
        run.close()
    return result


# --- printing --------------------------------------------------------------------------------

def mib(kib):
    return "%.1f" % (kib / 1024)


def ratio(a, b):
    return "%.2f×" % (a / b) if b else "-"


def print_table(bin_dir, found):
    print("\n%s" % bin_dir)
    head = ("state", "CPU %core", "× headless", "wakeups/s", "procs", "web", "PSS MiB",
            "web PSS", "RSS MiB")
    rows = [head]
    base = found.get("headless")
    notes = []
    for state, title in STATES:
        f = found.get(state)
        if not f:
            continue
        rows.append((title, "%.3f" % f["cpu"], ratio(f["cpu"], base["cpu"]) if base else "-",
                     "%.1f" % f["wakeups"], str(f["processes"]), str(f["web"]), mib(f["pss"]),
                     mib(f["web_pss"]), mib(f["rss"])))
        if "note" in f:
            notes.append("%s: %s" % (title, f["note"]))
    print_rows(rows)
    for note in notes:
        print("  note: " + note)


def print_rows(rows):
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for n, row in enumerate(rows):
        print("| " + " | ".join(c.ljust(w) if i == 0 else c.rjust(w)
                                for i, (c, w) in enumerate(zip(row, widths))) + " |")
        if n == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")


def print_comparison(bins, tables):
    print("\n%s over %s" % (bins[1], bins[0]))
    rows = [("state", "CPU", "wakeups", "procs", "PSS", "RSS")]
    for state, title in STATES:
        a, b = tables[0].get(state), tables[1].get(state)
        if a and b:
            rows.append((title, ratio(b["cpu"], a["cpu"]), ratio(b["wakeups"], a["wakeups"]),
                         "%+d" % (b["processes"] - a["processes"]), ratio(b["pss"], a["pss"]),
                         ratio(b["rss"], a["rss"])))
    print_rows(rows)


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return "%.0f / %.0f / %.0f" % (min(values), statistics.median(values), max(values))


def print_latency(bin_dir, runs):
    print("\n%s: tray click to popover, ms (min / median / max over %d fresh programs)" %
          (bin_dir, len(runs)))
    missed = sum(1 for r in runs for v in r if v is None)
    rows = [("open", "mapped", "drawn")]
    rows.append(("first", spread(r[0] for r in runs), spread(r[1] for r in runs)))
    rows.append(("second", spread(r[2] for r in runs), spread(r[3] for r in runs)))
    print_rows(rows)
    if missed:
        print("  note: %d times nothing was seen drawn within %d s" % (missed, DEADLINE))


def slope(values):
    n = len(values)
    if n < 2:
        return 0.0
    mean_x, mean_y = (n - 1) / 2, sum(values) / n
    return sum((i - mean_x) * (v - mean_y) for i, v in enumerate(values)) / \
        sum((i - mean_x) ** 2 for i in range(n))


def print_cycles(bin_dir, result, release_wait):
    print("\n%s: closed-state memory after open/close cycles, MiB" % bin_dir)
    rows = [("cycles of", "n", "PSS first", "PSS last", "PSS /cycle", "RSS first", "RSS last",
             "RSS /cycle", "PSS later", "RSS later", "web later")]
    for kind, (after, later, web) in result.items():
        pss, rss = [a[0] for a in after], [a[1] for a in after]
        per_cycle = lambda values: "%+.2f" % (slope(values) / 1024)
        rows.append((kind, str(len(after)), mib(pss[0]), mib(pss[-1]), per_cycle(pss),
                     mib(rss[0]), mib(rss[-1]), per_cycle(rss), mib(later[0]), mib(later[1]),
                     str(web)))
    print_rows(rows)
    print("  (slope: least squares over the cycles; later: %d s after the last close)" %
          release_wait)


# --- the run ---------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", action="append", required=True,
                        help="a build's bin folder (once or twice)")
    parser.add_argument("--settle", type=float, default=30, help="seconds before measuring")
    parser.add_argument("--measure", type=float, default=150, help="seconds measured")
    parser.add_argument("--release-wait", type=float, default=35,
                        help="seconds after the last window closed before measuring the rest")
    parser.add_argument("--runs", type=int, default=10, help="fresh programs for the latency")
    parser.add_argument("--cycles", type=int, default=20, help="open/close cycles")
    parser.add_argument("--parts", default="table,latency,cycles")
    parser.add_argument("--states", default=",".join(s for s, _ in STATES))
    options = parser.parse_args()
    if len(options.bin) > 2:
        parser.error("one or two --bin")
    bins = [os.path.abspath(b) for b in options.bin]
    for b in bins:
        for program in ("nuvro-link", "nuvro-sim"):
            if not os.access(os.path.join(b, program), os.X_OK):
                parser.error("no %s in %s" % (program, b))
    parts = options.parts.split(",")
    wanted = options.states.split(",")

    def stop(signum, _frame):
        raise KeyboardInterrupt("signal %d" % signum)
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)

    bench = Bench()
    try:
        bench.start()
        if "table" in parts:
            tables = [{} for _ in bins]
            # State by state, each build in turn: the machine's other load falls on both.
            for state, _ in STATES:
                if state in wanted:
                    for i, b in enumerate(bins):
                        tables[i].update(measure_states(bench, b, [state], options.settle,
                                                        options.measure, options.release_wait))
            for b, table in zip(bins, tables):
                print_table(b, table)
            if len(bins) == 2:
                print_comparison(bins, tables)
            sys.stdout.flush()
        if "side-by-side" in parts:
            print_side_by_side(bins, measure_side_by_side(bench, bins, options.settle,
                                                          options.measure), options.measure)
            sys.stdout.flush()
        if "latency" in parts:
            runs = [[] for _ in bins]
            for n in range(options.runs):
                for i, b in enumerate(bins):
                    runs[i].append(measure_latency(bench, b))
                    log("%s: open %d: %s" % (b, n + 1, runs[i][-1]))
            for b, r in zip(bins, runs):
                print_latency(b, r)
            sys.stdout.flush()
        if "cycles" in parts:
            for b in bins:
                print_cycles(b, measure_cycles(bench, b, options.cycles, options.release_wait),
                             options.release_wait)
        return 0
    except KeyboardInterrupt as why:
        print("stopped (%s); cleaning up" % (why or "Ctrl-C"), file=sys.stderr)
        return 130
    finally:
        bench.close()


if __name__ == "__main__":
    sys.exit(main())
