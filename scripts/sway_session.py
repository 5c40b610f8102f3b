"""A private Wayland desktop for scripts/desktop_check.py: a session bus, sway on its headless
backend with XWayland, Waybar with a tray, a pointer to click with, screenshots and what they
show. Every wait has a deadline. Python standard library only (pyatspi, Debian's, for reading
Waybar's labels).
"""

import json
import os
import re
import select
import socket
import struct
import subprocess
import time
from pathlib import Path

# Tall enough for the popover with both providers' cards between the two bars.
WIDTH, HEIGHT = 1280, 1024
BAR = 30  # each bar's height, in pixels
DEADLINE = 20  # seconds any one thing may take to appear


class CannotStart(Exception):
    """The desktop itself cannot run here: the check is skipped with this reason."""


def wait_for(what, seconds=DEADLINE, every=0.1):
    """what() until it gives something true, at most `seconds`; its last answer."""
    end = time.monotonic() + seconds
    while True:
        value = what()
        if value or time.monotonic() > end:
            return value
        time.sleep(every)


def tail(path, lines=15):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:]).rstrip()
    except OSError:
        return "(nothing)"


# --- the pointer ---------------------------------------------------------------------------

class VirtualPointer:
    """A pointer device on sway's seat for as long as this lives, made through wlroots'
    virtual-pointer protocol. sway's `seat - cursor` commands move and click the seat's cursor,
    but a headless seat has no pointer, so no client would get pointer events at all; Debian 12
    packages no tool that holds one (wlrctl is not in bookworm), hence these few requests on the
    Wayland socket itself."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(DEADLINE)
        self.sock.connect(str(path))
        self.buffer = b""
        self.next_id = 2  # 1 is the display
        registry = self._new_id()
        self._send(1, 1, struct.pack("=I", registry))  # wl_display.get_registry
        found = {}
        for obj, opcode, body in self._until_synced():
            if obj == registry and opcode == 0:  # wl_registry.global
                name, length = struct.unpack_from("=II", body)
                found[body[8:8 + length - 1].decode()] = name
        manager_name = found.get("zwlr_virtual_pointer_manager_v1")
        if manager_name is None:
            raise CannotStart("sway offers no virtual pointer (zwlr_virtual_pointer_manager_v1)")
        manager = self._new_id()
        interface = b"zwlr_virtual_pointer_manager_v1\0"
        self._send(registry, 0, struct.pack("=II", manager_name, len(interface)) +
                   interface + b"\0" * (-len(interface) % 4) + struct.pack("=II", 1, manager))
        # create_virtual_pointer on the default seat
        self._send(manager, 0, struct.pack("=II", 0, self._new_id()))
        for obj, opcode, body in self._until_synced():
            pass

    def _new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def _send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("=II", obj, (8 + len(payload)) << 16 | opcode) + payload)

    def _until_synced(self):
        """The events up to a wl_display.sync's answer; a protocol error ends the pointer."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("=I", callback))
        while True:
            while len(self.buffer) >= 8:
                obj, word = struct.unpack_from("=II", self.buffer)
                size = word >> 16
                if size < 8 or len(self.buffer) < size:
                    break
                body, self.buffer = self.buffer[8:size], self.buffer[size:]
                if obj == callback:
                    return
                if obj == 1 and word & 0xFFFF == 0:  # wl_display.error
                    raise CannotStart("sway refused the virtual pointer: %r" % body[12:])
                yield obj, word & 0xFFFF, body
            chunk = self.sock.recv(65536)
            if not chunk:
                raise CannotStart("sway closed the virtual pointer's connection")
            self.buffer += chunk

    def close(self):
        self.sock.close()


# --- pictures ------------------------------------------------------------------------------

class Picture:
    """An RGB screenshot (grim's PPM)."""

    def __init__(self, data):
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit PPM picture")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1:at + 1 + self.width * self.height * 3]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region(self, left, top, right, bottom):
        """(x, y, colour) of every pixel in the rectangle, right and bottom excluded."""
        for y in range(max(0, top), min(self.height, bottom)):
            for x in range(max(0, left), min(self.width, right)):
                yield x, y, self.at(x, y)


def luminance(colour):
    """WCAG's relative luminance of an sRGB colour."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    """WCAG's contrast ratio of two opaque colours, 1 to 21."""
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5


# --- the session ---------------------------------------------------------------------------

class Session:
    """A session bus, sway (headless, XWayland on) and Waybar, all in `root`, for as long as the
    `with` lasts. `bars` is Waybar's configuration (a list of bars), `style` its CSS."""

    def __init__(self, root, bars, style):
        self.root = Path(root)
        self.run = self.root / "run"
        self.home = self.root / "home"
        self.processes = []
        self.bars, self.style = bars, style
        self.pointer = None

    # Each program the session starts logs to a file of its own under root.
    def spawn(self, name, argv, env):
        out = open(self.root / ("%s.log" % name), "w")
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT)
        out.close()
        self.processes.append(process)
        return process

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        self.run.mkdir(mode=0o700)
        self.home.mkdir()
        base = {"PATH": "/usr/bin:/bin", "HOME": str(self.home), "XDG_RUNTIME_DIR": str(self.run),
                "XDG_CONFIG_HOME": str(self.home / ".config"),
                "XDG_STATE_HOME": str(self.home / ".local/state"),
                "XDG_CACHE_HOME": str(self.home / ".cache"), "LANG": "C.UTF-8", "TZ": "UTC"}

        # A private session bus: the tray's watcher, the items and the accessibility bus live
        # on it and nowhere else.
        bus = self.spawn_bus(base)
        base["DBUS_SESSION_BUS_ADDRESS"] = bus

        config = self.root / "sway.conf"
        config.write_text(
            "output * resolution %dx%d position 0 0 scale 1\n"
            "swaybg_command -\n"
            "xwayland enable\n"
            "focus_follows_mouse no\n"
            # What sway gives its clients (WAYLAND_DISPLAY, DISPLAY, SWAYSOCK), for ours.
            "exec env > %s\n" % (WIDTH, HEIGHT, self.run / "sway.env"))
        sway_env = dict(base, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman", XDG_CURRENT_DESKTOP="sway")
        self.sway = self.spawn("sway", ["sway", "-c", str(config)], sway_env)
        said = wait_for(lambda: self._sway_env() or self.sway.poll() is not None)
        if not isinstance(said, dict):
            raise CannotStart("sway did not start: %s" % tail(self.root / "sway.log"))
        self.env = dict(base, XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="sway",
                        WAYLAND_DISPLAY=said["WAYLAND_DISPLAY"], SWAYSOCK=said["SWAYSOCK"],
                        DISPLAY=said.get("DISPLAY", ""))
        if not self.env["DISPLAY"]:
            raise CannotStart("sway started without XWayland (no DISPLAY)")
        if not wait_for(lambda: self.sway_json("get_version")):
            raise CannotStart("sway does not answer on %s" % self.env["SWAYSOCK"])

        (self.root / "waybar.json").write_text(json.dumps(self.bars, indent=2))
        (self.root / "waybar.css").write_text(self.style)
        self.waybar = self.spawn("waybar", ["waybar", "-c", str(self.root / "waybar.json"),
                                            "-s", str(self.root / "waybar.css")],
                                 dict(self.env, GDK_BACKEND="wayland"))
        # Each bar takes its height off the workspace once it is mapped.
        top = sum(1 for bar in self.bars if bar.get("position", "top") == "top")
        wanted = {"x": 0, "y": BAR * top, "width": WIDTH, "height": HEIGHT - BAR * len(self.bars)}
        if not wait_for(lambda: self.workspace_rect() == wanted or self.waybar.poll() is not None):
            raise CannotStart("Waybar did not show its bars (workspace %s, wanted %s): %s" % (
                self.workspace_rect(), wanted, tail(self.root / "waybar.log")))
        if self.waybar.poll() is not None:
            raise CannotStart("Waybar exited: %s" % tail(self.root / "waybar.log"))
        self.pointer = VirtualPointer(self.run / self.env["WAYLAND_DISPLAY"])
        if not wait_for(lambda: any(seat.get("capabilities", 0) & 1
                                    for seat in self.sway_json("get_seats") or [])):
            raise CannotStart("sway's seat never got the virtual pointer")
        self.park_cursor()

    def spawn_bus(self, env):
        read, write = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--print-address=%d" % write], env=env, pass_fds=(write,),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=open(self.root / "dbus.log", "w"))
        self.processes.append(bus)
        os.close(write)
        address, end = b"", time.monotonic() + DEADLINE
        while not address.endswith(b"\n"):
            ready, _, _ = select.select([read], [], [], max(0, end - time.monotonic()))
            chunk = os.read(read, 4096) if ready else b""
            if not chunk:  # the daemon died, or said nothing in time
                break
            address += chunk
        os.close(read)
        if not address.strip():
            raise CannotStart("dbus-daemon did not start: %s" % tail(self.root / "dbus.log"))
        return address.decode().strip()

    def _sway_env(self):
        try:
            text = (self.run / "sway.env").read_text()
        except OSError:
            return None
        values = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        return values if "SWAYSOCK" in values and "WAYLAND_DISPLAY" in values else None

    def close(self):
        if self.pointer:
            self.pointer.close()
            self.pointer = None
        # Waybar first (its children read the app), sway, then the bus; everything the bus
        # started stays in the check's process session, which the caller ends.
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []

    # --- sway ----------------------------------------------------------------------------

    def swaymsg(self, *args):
        return subprocess.run(["swaymsg", *args], env=self.env, capture_output=True, text=True,
                              timeout=DEADLINE)

    def sway_json(self, kind):
        said = self.swaymsg("-r", "-t", kind)
        try:
            return json.loads(said.stdout) if said.returncode == 0 else None
        except ValueError:
            return None

    def workspace_rect(self):
        for output in (self.sway_json("get_outputs") or []):
            if output.get("active"):
                for node in self.tree_nodes():
                    if node.get("type") == "workspace" and node.get("name") == \
                            output.get("current_workspace"):
                        return node.get("rect")
        return None

    def tree_nodes(self):
        """Every node of sway's tree, each with "floating" set when it floats."""
        stack = [(self.sway_json("get_tree") or {}, False)]
        while stack:
            node, floating = stack.pop()
            if not node:
                continue
            node = dict(node, floating=floating)
            yield node
            stack.extend((child, floating) for child in node.get("nodes", []))
            stack.extend((child, True) for child in node.get("floating_nodes", []))

    def click(self, x, y):
        """A left click of the seat's cursor at (x, y), as a user's."""
        for command in (("cursor", "set", str(x), str(y)), ("cursor", "press", "button1"),
                        ("cursor", "release", "button1")):
            said = self.swaymsg("-q", "seat", "-", *command)
            if said.returncode != 0:
                raise RuntimeError("swaymsg seat - %s: %s" % (" ".join(command), said.stderr))

    def park_cursor(self):
        # sway draws the cursor into the output, so screenshots would see it.
        self.swaymsg("-q", "seat", "-", "cursor", "set", str(WIDTH // 2), str(HEIGHT - BAR * 3))

    # --- what shows ----------------------------------------------------------------------

    def screenshot(self):
        return Picture(subprocess.run(["grim", "-t", "ppm", "-"], env=self.env,
                                      capture_output=True, timeout=DEADLINE, check=True).stdout)

    def keep_screenshot(self, name):
        """A PNG of the screen in the session's folder, for whoever reads a failure."""
        subprocess.run(["grim", str(self.root / ("%s.png" % name))], env=self.env,
                       capture_output=True, timeout=DEADLINE)

    def x11_windows(self, instance):
        """The viewable X windows on sway's XWayland whose instance name is `instance`:
        [(id, x, y, width, height, override-redirect)]. Unmanaged ones are in no sway tree."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname",
                                "^%s$" % re.escape(instance)], env=self.env,
                               capture_output=True, text=True, timeout=DEADLINE)
        windows = []
        for window in found.stdout.split():
            info = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True,
                                  text=True, timeout=DEADLINE).stdout
            fields = dict(re.findall(r"^\s+([A-Za-z -]+):\s+(\S+)", info, re.M))
            try:
                if fields.get("Map State") != "IsViewable":
                    continue
                windows.append((window, int(fields["Absolute upper-left X"]),
                                int(fields["Absolute upper-left Y"]), int(fields["Width"]),
                                int(fields["Height"]),
                                fields.get("Override Redirect State") == "yes"))
            except (KeyError, ValueError):
                continue
        return windows

    def tray_items(self):
        """The bus names of the items Waybar's watcher has registered."""
        said = subprocess.run(["dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                               "--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                               "org.freedesktop.DBus.Properties.Get",
                               "string:org.kde.StatusNotifierWatcher",
                               "string:RegisteredStatusNotifierItems"],
                              env=self.env, capture_output=True, text=True, timeout=DEADLINE)
        return re.findall(r'string "([^"]+)"', said.stdout)

    def waybar_labels(self):
        """The texts of Waybar's labels as its accessibility bus tells them, or None when it
        tells nothing yet."""
        import pyatspi
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is None or app.get_process_id() != self.waybar.pid:
                    continue
            except Exception:
                continue
            texts, stack = [], [app]
            while stack:
                node = stack.pop()
                try:
                    if node.getRoleName() == "label":
                        text = node.queryText()
                        texts.append(text.getText(0, text.characterCount))
                    stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
                except Exception:
                    continue
            return texts
        return None


class BusMonitor:
    """dbus-monitor on the session bus for one interface's traffic, while the `with` lasts."""

    def __init__(self, session, match):
        self.path = session.root / "dbus-monitor.log"
        self.session, self.match = session, match

    def __enter__(self):
        self.out = open(self.path, "w")
        self.process = subprocess.Popen(["dbus-monitor", "--session", self.match],
                                        env=self.session.env, stdout=self.out,
                                        stderr=subprocess.STDOUT)
        # It says it took its name once it listens.
        wait_for(lambda: "NameAcquired" in self.path.read_text(errors="replace"), 5, 0.05)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.out.close()

    def calls(self, member):
        """The int32 arguments of each call of `member` seen so far."""
        text = self.path.read_text(errors="replace")
        found = []
        for block in re.split(r"\n(?=\S)", text):
            if "member=%s" % member in block.splitlines()[0]:
                found.append([int(v) for v in re.findall(r"^\s+int32 (-?\d+)", block, re.M)])
        return found
