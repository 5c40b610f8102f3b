"""The desktop app as a user and a screen reader meet it: nuvro-link on a private X server
(Xvfb) with an accessibility bus, nuvro-sim as the device and a loopback server as both
providers. Run inside `dbus-run-session`; NUVRO_TEST_BIN names the folder of the programs."""

import glob
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import with_display  # noqa: E402  (the one way the UI tests start a private X server)
from loopback_providers import Providers  # noqa: E402

BIN = os.environ["NUVRO_TEST_BIN"]
DEADLINE = 30  # seconds any one thing may take to appear
SCREEN = "1280x1024"


def wait_for(what, timeout=DEADLINE, every=0.2):
    end = time.monotonic() + timeout
    while True:
        value = what()
        if value:
            return value
        if time.monotonic() > end:
            return value
        time.sleep(every)


class Display:
    """A private X server with an accessibility bus; optionally a tray host on it."""

    def __init__(self):
        # Tall enough for the popover with both providers below a panel.
        started, why = with_display.start_xvfb(SCREEN)
        if started is None:
            raise RuntimeError("Xvfb did not start: " + why)
        self.xvfb, self.name = started
        os.environ["DISPLAY"] = self.name
        self.atspi = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                      stderr=subprocess.DEVNULL)
        self.tray = None

    def start_tray(self, edge="top"):
        # trayer takes the tray selection when its panel is mapped. On a cold, busy machine its
        # first start can be slow or lose a race with the new X server, so a start that dies is
        # tried again, and a failure says what trayer printed.
        def panel_shown():
            return trayer_panel() is not None
        said = ""
        for _ in range(3):
            errors = tempfile.TemporaryFile(mode="w+")
            self.tray = subprocess.Popen(["trayer", "--edge", edge, "--align", "right",
                                          "--widthtype", "pixel", "--width", "200", "--height",
                                          "24"], stderr=errors, stdout=subprocess.DEVNULL)
            if wait_for(lambda: panel_shown() or self.tray.poll() is not None, DEADLINE, 0.1) \
                    and panel_shown():
                errors.close()
                time.sleep(0.3)
                return
            self.stop_tray()
            errors.seek(0)
            said = errors.read()[-2000:]
            errors.close()
        raise RuntimeError("trayer never showed its panel: " + (said or "(it printed nothing)"))

    def stop_tray(self):
        if self.tray:
            self.tray.kill()
            self.tray.wait()
            self.tray = None

    def close(self):
        self.stop_tray()
        for process in (self.atspi, self.xvfb):
            process.terminate()
            process.wait()


class Sim:
    def __init__(self, root):
        self.port = os.path.join(root, "port")
        self.transcript = os.path.join(root, "sim.txt")
        with open(self.transcript, "w") as out:
            self.process = subprocess.Popen(
                [os.path.join(BIN, "nuvro-sim"), "--link", self.port, "--battery", "1"],
                stdout=out, stderr=subprocess.STDOUT)
        assert wait_for(lambda: os.path.exists(self.port)), "nuvro-sim made no port"

    def heard(self, text):
        with open(self.transcript, errors="replace") as f:
            return text in f.read()

    def close(self):
        self.process.terminate()
        self.process.wait()


class Home:
    """A private home with both sign-ins and every host pointed at the loopback server."""

    def __init__(self, providers, welcome_done=True):
        self.root = tempfile.mkdtemp(prefix="nuvro-desktop-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.state = os.path.join(self.home, ".local/state")
        self.run = os.path.join(self.root, "run")
        os.makedirs(self.run, mode=0o700)
        settings = {"claudeAPIHost": providers.url, "claudeAuthHost": providers.url,
                    "chatGPTHost": providers.url, "makerHost": providers.url}
        if welcome_done:
            settings["welcomeDone"] = True
        self.write(".config/nuvro-link/settings.json", json.dumps(settings))
        now = time.time()
        self.write(".claude/.credentials.json", json.dumps({"claudeAiOauth": {
            "accessToken": "sk-ant-oat01-desktop", "refreshToken": "refresh-desktop",
            "expiresAt": (now + 86400) * 1000, "rateLimitTier": "default_claude_max_20x"}}))
        self.write(".codex/auth.json", json.dumps(
            {"tokens": {"access_token": "codex-desktop", "account_id": "acct-1"}}))

    def write(self, relative, text):
        path = os.path.join(self.home, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    @property
    def log(self):
        try:
            with open(os.path.join(self.state, "nuvro-link/NUVRO-Link.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def settings(self):
        with open(os.path.join(self.config, "nuvro-link/settings.json")) as f:
            return json.load(f)

    def env(self, sim, extra=None):
        env = {
            "HOME": self.home, "XDG_CONFIG_HOME": self.config, "XDG_STATE_HOME": self.state,
            "XDG_RUNTIME_DIR": self.run, "PATH": "/usr/bin:/bin", "TZ": "UTC",
            "DISPLAY": os.environ["DISPLAY"],
            "DBUS_SESSION_BUS_ADDRESS": os.environ.get("DBUS_SESSION_BUS_ADDRESS", ""),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_QUICK_BACKEND": "software",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        }
        if sim:
            env["NUVRO_PORT"] = sim.port
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra or {})
        return env

    def start(self, sim=None, args=(), extra_env=None):
        with open(os.path.join(self.root, "out-%d.txt" % time.monotonic_ns()), "w") as out:
            return subprocess.Popen([os.path.join(BIN, "nuvro-link"), *args],
                                    env=self.env(sim, extra_env), stdout=out,
                                    stderr=subprocess.STDOUT)

    def snapshot(self, caches=False):
        """Every file under the home (but caches unless asked for), with its modification time and
        content."""
        files = {}
        for folder, dirs, names in os.walk(self.home):
            dirs[:] = [d for d in dirs if caches or
                       os.path.join(folder, d) != os.path.join(self.home, ".cache")]
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, self.home)] = (os.stat(path).st_mtime_ns, f.read())
        return files


# --- accessibility -------------------------------------------------------------------------

# The copy under test: the bus may still list copies of earlier tests for a while.
CURRENT_PID = None


def accessible_app():
    import pyatspi
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.name in ("nuvro-link", "NUVRO Link") and \
                    app.get_process_id() == CURRENT_PID:
                return app
        except Exception:
            continue
    return None


def nodes(root):
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        try:
            stack.extend(reversed([node.getChildAtIndex(i) for i in range(node.childCount)]))
        except Exception:
            pass


def find(name=None, role=None, within=None):
    """The first showing node with that name (and role name), or None."""
    import pyatspi
    root = within or accessible_app()
    if root is None:
        return None
    for node in nodes(root):
        try:
            if name is not None and node.name != name:
                continue
            if role is not None and node.getRoleName() != role:
                continue
            if not node.getState().contains(pyatspi.STATE_SHOWING) and node.getRoleName() not in (
                    "frame", "window", "application"):
                continue
            return node
        except Exception:
            continue
    return None


def names(within=None):
    root = within or accessible_app()
    result = []
    for node in nodes(root) if root else []:
        try:
            result.append((node.getRoleName(), node.name))
        except Exception:
            pass
    return result


def do_action(node, wanted=("press", "toggle", "click", "activate")):
    action = node.queryAction()
    index = 0
    for i in range(action.nActions):
        if action.getName(i).lower() in wanted:
            index = i
            break
    try:
        return action.doAction(index)
    except Exception:
        # An action that closes its own window takes its object with it before the reply.
        return None


TRAYER_PANEL = '"panel": ("panel" "trayer")'


def x_windows():
    """The lines of `xwininfo -root -tree`: every X window, children after their parent."""
    return subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                          text=True).stdout.splitlines()


def tray_icon():
    """The X window of the app's icon in trayer's panel (hex id), or None."""
    inside = False
    for line in x_windows():
        if TRAYER_PANEL in line:
            inside = True
        elif inside and '("nuvro-link"' in line:
            return line.split()[0]
    return None


def geometry(window):
    """The X window's rectangle on the screen: (left, top, width, height)."""
    said = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True,
                          timeout=DEADLINE).stdout
    values = {}
    for line in said.splitlines():
        name, _, value = line.strip().partition(":")
        values[name] = value.strip()
    return tuple(int(values[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y",
                                              "Width", "Height"))


def trayer_panel():
    """trayer's panel window (hex id) once it is mapped, or None."""
    for line in x_windows():
        if TRAYER_PANEL in line:
            return line.split()[0]
    return None


def popover_window():
    """The popover's X window while it is mapped, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^NUVRO Link$"],
                           capture_output=True, text=True, timeout=DEADLINE).stdout.split()
    return hex(int(found[0])) if found else None


def xdotool(*args):
    subprocess.run(["xdotool"] + list(args), check=True, timeout=DEADLINE)


def showing(name):
    """True when a node of that name is on screen (not merely kept in a hidden window)."""
    import pyatspi
    node = find(name)
    return node is not None and node.getState().contains(pyatspi.STATE_SHOWING) and \
        node.getState().contains(pyatspi.STATE_VISIBLE)


class WindowManager:
    """openbox on the private display, for as long as the `with` lasts."""

    def __enter__(self):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        def managing():
            said = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                  capture_output=True, text=True).stdout
            return "window id" in said
        if not wait_for(managing):
            raise RuntimeError("openbox never took the display")
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()


def ask_to_close(window):
    """Sends the X window `window` (hex id) WM_DELETE_WINDOW, as a window manager does when its
    close button is clicked."""
    import ctypes
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(os.environ["DISPLAY"].encode())
    # An XClientMessageEvent: type, window at the fifth long, the message type, format 32, then
    # the protocol's atom as the first long of its data.
    event = (ctypes.c_long * 24)()
    fields = ctypes.cast(event, ctypes.POINTER(ctypes.c_int))
    fields[0] = 33  # ClientMessage
    event[4] = int(window, 0)
    event[5] = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    fields[12] = 32
    event[7] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, event[4], 0, 0, event)
    x.XCloseDisplay(display)  # flushes the request


def checked(node):
    import pyatspi
    return node.getState().contains(pyatspi.STATE_CHECKED)


def focus_claims(within):
    """What says it has the keyboard focus under `within`: {object path: (role name, name,
    on screen)}. The control Tab reached is one of them."""
    import pyatspi
    claims = {}
    for node in nodes(within):
        try:
            state = node.getState()
            if state.contains(pyatspi.STATE_FOCUSED):
                claims[node.path] = (node.getRoleName(), node.name,
                                     state.contains(pyatspi.STATE_SHOWING))
        except Exception:
            continue
    return claims


def active(window):
    import pyatspi
    return window.getState().contains(pyatspi.STATE_ACTIVE)


def descendants(pid):
    """{process id: command line} of every living process below `pid`."""
    parents = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if fields[0] != "Z":
                parents[int(stat.split("/")[2])] = int(fields[1])
        except (OSError, IndexError, ValueError):
            continue
    found = {}
    for child in parents:
        ancestor = parents.get(child)
        while ancestor and ancestor != pid:
            ancestor = parents.get(ancestor)
        if ancestor == pid:
            try:
                with open("/proc/%d/cmdline" % child, "rb") as f:
                    found[child] = f.read()
            except OSError:
                continue
    return found


def web_renderer(pid):
    """True when a web page renders for the process `pid` (a renderer among its descendants)."""
    return any(b"--type=renderer" in line for line in descendants(pid).values())


def web_engine_processes(pid):
    """The web engine's processes below `pid`, whoever of them started them: {process id: command
    line}."""
    return {child: line for child, line in descendants(pid).items()
            if b"QtWebEngineProcess" in line}


# --- tests ---------------------------------------------------------------------------------

class DesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        cls.providers = Providers()

    @classmethod
    def tearDownClass(cls):
        cls.providers.shutdown()
        cls.providers.server_close()
        cls.display.close()

    def setUp(self):
        self.processes = []
        self.sim = None
        self.providers.restart_clock()

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        if self.sim:
            self.sim.close()
        self.display.stop_tray()

    def launch(self, home, sim=None, args=(), extra_env=None):
        global CURRENT_PID
        process = home.start(sim, args, extra_env)
        if not self.processes:
            CURRENT_PID = process.pid
        self.processes.append(process)
        return process

    def test_without_a_tray_the_popover_opens_as_a_window_a_screen_reader_can_read_and_drive(self):
        home = Home(self.providers)
        self.sim = Sim(home.root)
        self.launch(home, self.sim)
        self.assertTrue(wait_for(lambda: "no system tray found" in home.log), home.log)

        # The figures, reset texts and buttons, by name.
        self.assertTrue(wait_for(lambda: find("42%")), names())
        for name in ("17%", "80%", "30%", "Resets in 2h 04m", "NUVRO", "Settings\u2026", "Help",
                     "Quit", "Update to 9.9.9"):
            if name == "Resets in 2h 04m":
                self.assertTrue(wait_for(lambda: find("Resets in 2h 04m") or
                                         find("Resets in 2h 05m")), names())
                continue
            self.assertTrue(wait_for(lambda: find(name)), (name, names()))

        # Settings… opens the settings window on Your NUVRO; General is one press away.
        do_action(find("Settings\u2026"))
        self.assertTrue(wait_for(lambda: find("NUVRO Link Settings", "frame")), names())
        general = wait_for(lambda: find("General"))
        self.assertTrue(general, names())
        do_action(general)
        self.assertTrue(wait_for(lambda: find("How NUVRO Link behaves.")), names())

        # The login switch, named by what it switches, is on (registered at start) and turns off
        # through the bus.
        switch = wait_for(lambda: find("Open at login", "check box"))
        self.assertTrue(switch, names())
        self.assertTrue(checked(switch))
        autostart = os.path.join(home.config, "autostart/nuvro-link.desktop")
        self.assertTrue(os.path.exists(autostart))
        do_action(switch)
        self.assertTrue(wait_for(lambda: not checked(find("Open at login", "check box"))),
                        names())
        self.assertTrue(wait_for(lambda: not os.path.exists(autostart)))
        self.assertEqual(home.settings().get("openAtLogin"), False)

        if os.geteuid() == 0:
            # As root the web engine's sandbox cannot start: the twins keep their picture, the
            # log says why once however many windows opened, and all else above worked.
            self.assertEqual(home.log.count("3D NUVRO cannot show (the picture stays): "
                                            "the web engine's sandbox does not run"), 1, home.log)

    def test_the_tray_opens_a_popover_a_screen_reader_reads_and_escape_or_a_click_closes(self):
        self.display.start_tray()
        home = Home(self.providers)
        self.sim = Sim(home.root)
        self.launch(home, self.sim)
        self.assertTrue(wait_for(lambda: accessible_app() is not None), "the app never showed")
        icon = wait_for(tray_icon)
        self.assertTrue(icon, "no icon in the tray")
        for manager in ("none", "openbox"):
            with self.subTest(window_manager=manager):
                context = WindowManager() if manager == "openbox" else None
                if context:
                    context.__enter__()
                try:
                    # A click on the icon: the figures and buttons are there for a screen reader.
                    xdotool("mousemove", "--window", icon, "8", "8", "click", "1")
                    self.assertTrue(wait_for(lambda: showing("42%")), names())
                    for name in ("17%", "Settings\u2026", "Help", "Quit"):
                        self.assertTrue(wait_for(lambda: showing(name)), (name, names()))
                    # Escape closes it.
                    xdotool("key", "Escape")
                    self.assertTrue(wait_for(lambda: not showing("42%")), names())
                    time.sleep(0.5)  # past the guard against a click that closed it reopening it
                    # Open again; a click elsewhere on the screen closes it.
                    xdotool("mousemove", "--window", icon, "8", "8", "click", "1")
                    self.assertTrue(wait_for(lambda: showing("42%")), names())
                    xdotool("mousemove", "100", "600", "click", "1")
                    self.assertTrue(wait_for(lambda: not showing("42%")), names())
                    time.sleep(0.5)
                finally:
                    if context:
                        context.__exit__(None, None, None)

    def popover_beside_the_panel(self, edge):
        """Opens the popover from a trayer panel at `edge`: it does not cover the panel, its
        horizontal extent takes in the icon, and it stays on the screen."""
        screen_width, screen_height = (int(n) for n in SCREEN.split("x"))
        self.display.start_tray(edge)
        home = Home(self.providers)
        self.launch(home)
        self.assertTrue(wait_for(lambda: accessible_app() is not None), "the app never showed")
        icon = wait_for(tray_icon)
        self.assertTrue(icon, "no icon in the tray")
        xdotool("mousemove", "--window", icon, "8", "8", "click", "1")
        self.assertTrue(wait_for(lambda: showing("42%")), names())
        popover = wait_for(popover_window)
        self.assertTrue(popover, "the popover has no window")
        left, top, width, height = geometry(popover)
        icon_left, _, icon_width, _ = geometry(icon)
        _, panel_top, _, panel_height = geometry(trayer_panel())
        said = "%s panel at y %d+%d, icon at x %d, popover %dx%d at %d,%d" % (
            edge, panel_top, panel_height, icon_left, width, height, left, top)
        print(said)
        if edge == "top":
            self.assertGreaterEqual(top, panel_top + panel_height, said)
        else:
            self.assertLessEqual(top + height, panel_top, said)
        self.assertLessEqual(left, icon_left + icon_width / 2, said)
        self.assertGreaterEqual(left + width, icon_left + icon_width / 2, said)
        self.assertLessEqual(left + width, screen_width, said)
        self.assertLessEqual(top + height, screen_height, said)

    def test_the_popover_opens_under_a_top_panels_icon(self):
        self.popover_beside_the_panel("top")

    def test_the_popover_opens_over_a_bottom_panels_icon(self):
        self.popover_beside_the_panel("bottom")

    def test_the_device_and_accounts_pages_read_and_drive_through_the_accessibility_bus(self):
        self.display.start_tray()
        home = Home(self.providers)
        self.sim = Sim(home.root)
        first = self.launch(home, self.sim)
        # Seen here: a copy first asked over the bus only after its window opened exposed no
        # windows at all; asking once it runs, as a screen reader does, avoids that.
        self.assertTrue(wait_for(lambda: accessible_app() is not None), "the app never showed")
        self.assertTrue(wait_for(lambda: self.sim.heard('"t":"st"')), "no status from the device")
        # A second start opens the settings window on Your NUVRO.
        self.assertEqual(self.launch(home).wait(timeout=DEADLINE), 0)
        self.assertTrue(wait_for(lambda: find("NUVRO Link Settings", "frame")), names())
        self.assertTrue(wait_for(lambda: find("NUVRO, plugged in.")), names())
        for name in ("87%", "sim-1.0"):
            self.assertTrue(wait_for(lambda: find(name)), (name, names()))

        # The brightness slider takes a value from the bus and sends it once it rests.
        slider = wait_for(lambda: find(role="slider"))
        self.assertTrue(slider, names())
        slider.queryValue().currentValue = 180.0
        self.assertTrue(wait_for(lambda: self.sim.heard("< bright 180")), "no bright line")
        time.sleep(1.0)
        with open(self.sim.transcript, errors="replace") as f:
            self.assertEqual(f.read().count("< bright 180"), 1)

        # The Accounts page names where each provider's figures come from.
        do_action(find("Accounts"))
        for name in ("Connected \u00b7 Max 20\u00d7 \u00b7 via Claude Code",
                     "Connected \u00b7 Plus \u00b7 via Codex"):
            self.assertTrue(wait_for(lambda: find(name)), (name, names()))
        self.assertIsNone(first.poll())

    def test_bring_it_back_hands_the_device_to_the_old_helper(self):
        self.display.start_tray()
        home = Home(self.providers)
        unit = os.path.join(home.config, "systemd/user/app.nuvro.helper.service")
        home.write(".config/systemd/user/app.nuvro.helper.service", "[Service]\n")
        self.sim = Sim(home.root)
        first = self.launch(home, self.sim)
        self.assertTrue(wait_for(lambda: accessible_app() is not None), "the app never showed")
        self.assertTrue(wait_for(lambda: not os.path.exists(unit)), "the old helper was not parked")
        self.assertTrue(wait_for(lambda: self.sim.heard('"t":"hello"')))

        self.assertEqual(self.launch(home).wait(timeout=DEADLINE), 0)
        self.assertTrue(wait_for(lambda: find("NUVRO Link Settings", "frame")), names())
        do_action(wait_for(lambda: find("About")))
        button = wait_for(lambda: find("Bring it back", "push button"))
        self.assertTrue(button, names())
        do_action(button)
        self.assertTrue(wait_for(lambda: os.path.exists(unit)), "the old helper is not back")
        self.assertTrue(wait_for(lambda: self.sim.heard('< {"t":"bye"}')), "the port was kept")
        self.assertTrue(wait_for(lambda: find("Bring it back", "push button") is None))
        self.assertIsNone(first.poll())

    def test_a_second_copy_opens_the_running_copys_settings_and_quits(self):
        self.display.start_tray()
        home = Home(self.providers)
        first = self.launch(home)
        self.assertTrue(wait_for(lambda: accessible_app() is not None), "the app never showed")
        self.assertIsNone(find("NUVRO Link Settings", "frame"))
        second = self.launch(home)
        self.assertEqual(second.wait(timeout=DEADLINE), 0)
        self.assertIn("another NUVRO Link is already running - this copy quits", home.log)
        self.assertTrue(wait_for(lambda: find("NUVRO Link Settings", "frame")),
                        (names(), home.log))
        self.assertNotIn("no system tray found", home.log)
        self.assertIsNone(first.poll())

    def test_a_second_start_opens_settings_and_the_keyboard_alone_walks_every_control(self):
        # What Tab meets in the settings window, in reading order: the sidebar's tabs (the
        # window's first controls), then every control of the page shown, then round again. The
        # names are what a screen reader says; the pages are as they show with the device
        # answering in night mode, both sign-ins connected and the update feed offering 9.9.9.
        sidebar = [("page tab", "General"), ("page tab", "Your NUVRO"), ("page tab", "Accounts"),
                   ("page tab", "History"), ("page tab", "About")]
        pages = {
            # The twin's picture beside the title is no stop; the firmware card is hidden.
            "Your NUVRO": [
                ("panel", "Edition"), ("push button", "Terracotta"), ("push button", "Ember"),
                ("push button", "Graphite"), ("push button", "Match"), ("slider", "Brightness"),
                ("push button", "23:00"), ("push button", "07:00"), ("check box", "Night mode"),
                ("panel", "Personality"), ("check box", "Sounds"),
                ("check box", "Sleep when face down"), ("push button", "Say hi"),
                ("push button", "Send icons again"), ("push button", "Restart NUVRO")],
            "General": [
                ("check box", "Open at login"), ("panel", "Menu bar shows"),
                ("push button", "Closest to a limit"), ("check box", "Warn at 75 %"),
                ("check box", "Warn at 90 %"), ("check box", "Tell me at the limit"),
                ("check box", "Tell me when it resets"),
                ("check box", "Warn when the pace will reach a limit before it resets")],
            # Codex renews its own sign-in: OpenAI's card has no button while connected.
            "Accounts": [
                ("push button", "Reconnect"), ("check box", "Show Claude on NUVRO"),
                ("check box", "Show OpenAI on NUVRO")],
            # No history is kept yet: the span picker alone, no charts.
            # A chart's name is its summary, which says when the figures were read: the part
            # before the colon names it.
            "History": [("panel", "Show the last"), ("chart", "Claude, last 7 days"),
                        ("chart", "OpenAI, last 7 days")],
            # No parked helper: no "Bring it back".
            "About": [
                ("push button", "Download"), ("push button", "Open"), ("push button", "Open"),
                ("push button", "Show")],
        }
        # What says each page is as the table has it.
        ready = {
            "Your NUVRO": [("label", "87%")],
            "General": [("label", "How NUVRO Link behaves.")],
            "Accounts": [("label", "Connected \u00b7 Max 20\u00d7 \u00b7 via Claude Code"),
                         ("label", "Connected \u00b7 Plus \u00b7 via Codex")],
            # The app has kept the loopback providers' figures since it started.
            "History": [("chart", None)],
            "About": [("label", "NUVRO Link 9.9.9 is ready")],
        }

        self.display.start_tray()
        home = Home(self.providers)
        self.sim = Sim(home.root)
        # As root the web engine runs only without its sandbox: the twin's web view must be on
        # the page for the walk to show that Tab passes it by.
        web = {"QTWEBENGINE_DISABLE_SANDBOX": "1"} if os.geteuid() == 0 else None
        first = self.launch(home, self.sim, extra_env=web)
        self.assertTrue(wait_for(lambda: accessible_app() is not None), "the app never showed")
        self.assertTrue(wait_for(lambda: self.sim.heard('"t":"st"')), "no status from the device")
        self.assertEqual(self.launch(home, extra_env=web).wait(timeout=DEADLINE), 0)
        window = wait_for(lambda: find("NUVRO Link Settings", "frame"))
        self.assertTrue(window, names())
        self.assertTrue(wait_for(lambda: active(window)), "the settings window never took keys")

        # Told after the order of every page: controls that had the focus out of view, and
        # objects that said they had it beside the control Tab reached.
        out_of_view = []
        second_claims = {}

        def press(key):
            """Presses `key`; what took the focus, as (object path, role name, name)."""
            before = focus_claims(window)
            xdotool("key", key)
            after = wait_for(lambda: (lambda now: now.keys() != before.keys() and now)(
                focus_claims(window)))
            if not after:
                self.fail("%s left the focus on %s: it never moves on" %
                          (key, list(before.values())))
            taken = [path for path in after if path not in before]
            self.assertEqual(len(taken), 1, "after %s the focus is on %s" %
                             (key, list(after.values())))
            role, name, on_screen = after[taken[0]]
            self.assertTrue(name, "%s reached a %s without a name" % (key, role))
            if not on_screen:
                out_of_view.append(name)
            for path, (other_role, other_name, _) in after.items():
                if path != taken[0]:
                    second_claims.setdefault((other_role, other_name), name)
            return taken[0], role, name

        def stop_name(stop):
            role, name = stop
            return (role, name.split(":")[0]) if role == "chart" else (role, name)

        def round_from(start):
            """Tab from `start` until it has the focus again: every stop, from `start` on."""
            stops = [stop_name(start[1:])]
            for _ in range(60):
                stop = press("Tab")
                if stop[0] == start[0]:
                    return stops
                stops.append(stop_name(stop[1:]))
            self.fail("Tab never came back to %s: %s" % (start[1:], stops))

        def wait_ready(page):
            for role, name in ready[page]:
                self.assertTrue(wait_for(lambda: find(name, role, window)),
                                (page, name, names(window)))

        # A second start opens Your NUVRO; the first Tab reaches the window's first control.
        wait_ready("Your NUVRO")
        self.assertTrue(wait_for(lambda: web_renderer(first.pid)), "the twin's page never loaded")
        here = press("Tab")
        self.assertEqual(here[1:], sidebar[0])
        walks = {"Your NUVRO": round_from(here)}
        # The only other keys: one Space per page change, on that page's tab. Down from the tab
        # before would do as well; no change of page takes fewer than one key.
        for page in ("General", "Accounts", "History", "About"):
            while here[1:] != ("page tab", page):
                here = press("Tab")
                self.assertIn(here[1:], sidebar)
            xdotool("key", "space")
            self.assertTrue(wait_for(lambda: checked(find(page, "page tab", window))),
                            "Space did not open " + page)
            wait_ready(page)
            walks[page] = round_from(here)

        self.maxDiff = None
        for page, controls in pages.items():
            with self.subTest(page=page):
                cycle = sidebar + controls
                at = cycle.index(walks[page][0])
                self.assertEqual(walks[page], cycle[at:] + cycle[:at])
        with self.subTest("the page scrolls to the control with the focus"):
            self.assertEqual(out_of_view, [], "had the focus out of the window's view")
        with self.subTest("only the control Tab reached says it has the focus"):
            self.assertEqual(second_claims, {}, "said they had the focus, each first seen beside "
                             "the control named")
        self.assertIsNone(first.poll())

    def test_no_web_engine_process_stays_after_the_twin_windows_close(self):
        # A twin's web view goes about 30 s after its window closes; what the web engine started
        # for it must go too, or the app at rest keeps paying for a picture nobody sees.
        self.display.start_tray()
        home = Home(self.providers)
        self.sim = Sim(home.root)
        web = {"QTWEBENGINE_CHROMIUM_FLAGS": "--ignore-gpu-blocklist"}
        if os.geteuid() == 0:
            web["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        first = self.launch(home, self.sim, extra_env=web)
        self.assertTrue(wait_for(lambda: accessible_app() is not None), "the app never showed")
        icon = wait_for(tray_icon)
        self.assertTrue(icon, "no icon in the tray")

        def twin_started():
            # The web engine runs for it, or the stand-in picture shows and the log says why.
            return web_engine_processes(first.pid) or "3D NUVRO cannot show" in home.log

        def settings_windows():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                    "^NUVRO Link Settings$"], capture_output=True, text=True,
                                   timeout=DEADLINE)
            return found.stdout.split()

        # No window manager: the settings window is asked to close as one would ask it, and the
        # popover is unmanaged and closes on Escape either way.
        for _ in range(3):
            xdotool("mousemove", "--window", icon, "8", "8", "click", "1")
            self.assertTrue(wait_for(lambda: showing("42%")), names())
            self.assertTrue(wait_for(twin_started), "the popover's twin never started")
            xdotool("key", "Escape")
            self.assertTrue(wait_for(lambda: not showing("42%")), names())
            time.sleep(0.5)  # past the guard against a click that closed it reopening it

            self.assertEqual(self.launch(home, extra_env=web).wait(timeout=DEADLINE), 0)
            window = wait_for(settings_windows)
            self.assertTrue(window, "the settings window never showed")
            self.assertTrue(wait_for(twin_started), "the settings window's twin never started")
            ask_to_close(window[0])
            self.assertTrue(wait_for(lambda: not settings_windows()),
                            "the settings window did not close")
        closed = time.monotonic()

        # Polled until then, so a program that lets them go sooner is done sooner.
        left = wait_for(lambda: not web_engine_processes(first.pid),
                        35 - (time.monotonic() - closed), 1.0)
        stayed = web_engine_processes(first.pid)
        self.assertTrue(left, "35 s after the last close these still run below the app: %s" % [
            line.replace(b"\0", b" ")[:160].decode(errors="replace")
            for line in stayed.values()])
        self.assertIsNone(first.poll())

    def test_sigterm_ends_through_the_normal_path_and_the_device_hears_goodbye(self):
        self.display.start_tray()
        home = Home(self.providers)
        self.sim = Sim(home.root)
        app = self.launch(home, self.sim)
        self.assertTrue(wait_for(lambda: self.sim.heard('"t":"hello"')))
        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(timeout=DEADLINE), 0)
        self.assertTrue(wait_for(lambda: self.sim.heard('< {"t":"bye"}'), 5))
        self.assertIn("stopped", home.log)

    def test_the_first_start_opens_the_welcome_and_closing_it_finishes_it(self):
        self.display.start_tray()
        home = Home(self.providers, welcome_done=False)
        self.launch(home)
        self.assertTrue(wait_for(lambda: find("Welcome to NUVRO", "frame")), names())
        do_action(find("Done", "push button"))
        self.assertTrue(wait_for(lambda: home.settings().get("welcomeDone") is True))

    def test_the_demo_runs_without_device_or_accounts_and_leaves_the_users_files_alone(self):
        home = Home(self.providers)
        # A real device on NUVRO_PORT, which the demo must not take.
        self.sim = Sim(home.root)
        tmp = os.path.join(home.root, "tmp")
        os.makedirs(tmp)
        # A cache the user's own runs made: the demo must neither touch nor add to it.
        home.write(".cache/NUVRO Link/qmlcache/kept.qmlc", "the user's")
        before = home.snapshot(caches=True)
        asked = len(self.providers.requests)
        app = self.launch(home, self.sim, args=["--demo"], extra_env={"TMPDIR": tmp})

        self.assertTrue(wait_for(lambda: find("Demo")), names())
        figure = re.compile(r"^\d+%$")
        self.assertTrue(wait_for(lambda: [n for r, n in names() if figure.match(n or "")]),
                        names())
        folders = glob.glob(os.path.join(tmp, "nuvro-link-demo-*"))
        self.assertEqual(len(folders), 1, folders)
        demo_log = os.path.join(folders[0], ".local/state/nuvro-link/NUVRO-Link.log")
        connected = "connected to " + os.path.join(folders[0], "port")
        self.assertTrue(wait_for(lambda: os.path.exists(demo_log) and
                                 connected in open(demo_log, errors="replace").read()))
        with open(demo_log, errors="replace") as f:
            log = f.read()
        self.assertIn("Demo: sample figures and a simulated NUVRO", log)
        self.assertIn('"t":"usage"', log)
        # A status bar beside the demo shows the demo's figures (once: a direct read would ask
        # the providers, which the demo must not lead to).
        status = subprocess.run([os.path.join(BIN, "nuvro-link"), "status", "--json"],
                                env=home.env(None), capture_output=True, text=True,
                                timeout=DEADLINE)
        self.assertEqual(status.returncode, 0, status.stderr)
        report = json.loads(status.stdout)
        self.assertEqual((report["source"], report["claude"]["source"],
                          report["openai"]["source"]), ("app", "demo", "demo"), report)
        self.assertEqual(report["device"]["firmware"], "demo-1.0", report)

        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(timeout=DEADLINE), 0)
        self.assertEqual(glob.glob(os.path.join(tmp, "nuvro-link-demo-*")), [])
        after = home.snapshot(caches=True)
        self.assertEqual(sorted(after), sorted(before))
        for name in before:
            self.assertEqual(after[name], before[name], name)
        self.assertEqual(self.providers.requests[asked:], [])
        self.assertFalse(self.sim.heard(" < "), "the demo talked to the real device")


if __name__ == "__main__":
    import warnings
    warnings.simplefilter("ignore", DeprecationWarning)  # pyatspi's own, not ours
    warnings.simplefilter("ignore", ImportWarning)
    unittest.main(verbosity=2)
