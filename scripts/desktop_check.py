#!/usr/bin/env python3
"""NUVRO Link on a real Wayland desktop (`make desktop-check`; CI runs it).

sway on its headless backend (1280x1024, XWayland on) with Waybar: a dark 30 px bar at the top
with its tray and the README's `custom/nuvro` module, and a light one at the bottom with a tray
only; a private session bus, runtime folder and home; nuvro-sim as the device and loopback
providers for the figures. Then, one line each:

  tray     the app (under XWayland, as on any sway desktop) registers its item and Waybar draws
           it; the icon's strongest pixel against each bar's background is at least 3:1 (WCAG)
  popover  a click on the icon through Waybar opens the popover below the bar and under the icon,
           and it stays open
  module   Waybar's module shows the text `nuvro-link status --format waybar` gives, in its
           class's colour, and follows a change of the figures
  native   with QT_QPA_PLATFORM=wayland the item works the same and the popover opens as a small
           floating window of its own size

Skips (exit 0, saying why) where sway or Waybar cannot start; `--require` makes that a failure.
sway refuses to run as root, so as root the whole desktop runs as the user "nobody". Exits 1
when a check fails and keeps the folder with the logs and screenshots then. Run it with
/usr/bin/python3 (Debian's pyatspi reads Waybar's labels).
"""

import argparse
import html
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # no caches left in the tree, root's or nobody's
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests/ui"))
from sway_session import (BAR, DEADLINE, HEIGHT, WIDTH, BusMonitor, CannotStart,  # noqa: E402
                          Session, contrast, distance, tail, wait_for)

CHECKS = ("tray", "popover", "module", "native")
PROGRAMS = ("nuvro-link", "nuvro-link-desktop", "nuvro-link-twin", "nuvro-sim")
TOOLS = ("sway", "swaymsg", "waybar", "grim", "Xwayland", "dbus-daemon", "dbus-send",
         "dbus-monitor", "xdotool", "xwininfo")
SKIPPED = 77  # the inner run's word for "the desktop cannot start here"
TOTAL_SECONDS = 170  # the whole run, well past a healthy one's (under a minute)
POPOVER_WIDTH = 384  # the popover's width in the app

DARK, LIGHT = (0x1E, 0x1E, 0x1E), (0xF0, 0xF0, 0xF0)
# A colour per level for Waybar's module, told apart in a screenshot.
LEVEL_COLOURS = {"calm": (0x33, 0xCC, 0x33), "amber": (0xFF, 0xAA, 0x00),
                 "red": (0xFF, 0x33, 0x33), "limit": (0xCC, 0x44, 0xFF),
                 "unknown": (0x33, 0x99, 0xFF)}
MIN_CONTRAST = 3.0


def hex_colour(colour):
    return "#%02x%02x%02x" % tuple(colour)


def waybar_config(program):
    tray = {"icon-size": 18, "spacing": 8}
    return [
        {"name": "dark", "layer": "top", "position": "top", "height": BAR,
         "modules-left": ["custom/nuvro"], "modules-right": ["tray"], "tray": tray,
         # The README's module, with this build's program.
         "custom/nuvro": {"exec": "%s status --format waybar --watch" % program,
                          "return-type": "json", "restart-interval": 30,
                          "on-click": "%s refresh" % program}},
        {"name": "light", "layer": "top", "position": "bottom", "height": BAR,
         "modules-right": ["tray"], "tray": tray},
    ]


def waybar_style():
    rules = ["* { border: none; border-radius: 0; min-height: 0; font-size: 13px; }",
             "window#waybar.dark { background: %s; color: #ffffff; }" % hex_colour(DARK),
             "window#waybar.light { background: %s; color: #000000; }" % hex_colour(LIGHT),
             "#custom-nuvro { padding: 0 8px; }"]
    rules += ["#custom-nuvro.%s { color: %s; }" % (level, hex_colour(colour))
              for level, colour in LEVEL_COLOURS.items()]
    return "\n".join(rules) + "\n"


def bar_rows(name):
    """The rows of the bar called `name`: (top, bottom)."""
    return (0, BAR) if name == "dark" else (HEIGHT - BAR, HEIGHT)


def set_figures(providers, claude_five):
    """Both providers' answers: Claude's 5-hour window at `claude_five` %, the rest calm, no
    update on offer."""
    providers.restart_clock(claude_five=claude_five, openai_five=20, offered="0.0.1")


def write_home(home, providers):
    """Both sign-ins and every host pointed at the loopback server, the welcome done."""
    def write(relative, value):
        path = home / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(value))
    write(".config/nuvro-link/settings.json", {
        "claudeAPIHost": providers.url, "claudeAuthHost": providers.url,
        "chatGPTHost": providers.url, "makerHost": providers.url, "welcomeDone": True})
    write(".claude/.credentials.json", {"claudeAiOauth": {
        "accessToken": "sk-ant-oat01-desktop-check", "refreshToken": "refresh-desktop-check",
        "expiresAt": (time.time() + 86400) * 1000, "rateLimitTier": "default_claude_max_20x"}})
    write(".codex/auth.json", {"tokens": {"access_token": "codex-desktop-check",
                                          "account_id": "acct-1"}})


class Run:
    """The checks against one session, the results as they come."""

    def __init__(self, session, bin_dir, providers, port):
        self.session, self.bin, self.providers, self.port = session, bin_dir, providers, port
        self.results = []
        self.app = None
        self.icons = {}

    def report(self, number, name, passed, figures):
        self.results.append(passed)
        print("%s %d %s: %s" % ("PASS" if passed else "FAIL", number, name, figures), flush=True)

    def start_app(self, name, extra=None):
        env = dict(self.session.env, NUVRO_PORT=str(self.port), QT_QUICK_BACKEND="software",
                   LIBGL_ALWAYS_SOFTWARE="1", **(extra or {}))
        self.app = self.session.spawn("app-" + name, [str(self.bin / "nuvro-link")], env)

    def stop_app(self):
        self.app.send_signal(signal.SIGTERM)
        try:
            self.app.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()

    def status(self):
        """What `nuvro-link status --format waybar` says now, as Waybar gets it."""
        said = subprocess.run([str(self.bin / "nuvro-link"), "status", "--format", "waybar"],
                              env=self.session.env, capture_output=True, text=True,
                              timeout=DEADLINE)
        try:
            return json.loads(said.stdout)
        except ValueError:
            return None

    def find_icons(self):
        """{bar: (bounding box, background, [(x, y, colour)])} of the pixels in each bar's tray
        area (its right quarter: the tray is the only module there) that differ from the bar's
        background; None until every bar draws some."""
        picture = self.session.screenshot()
        found = {}
        for name in ("dark", "light"):
            top, bottom = bar_rows(name)
            background = picture.at(WIDTH // 2, (top + bottom) // 2)
            pixels = [(x, y, c) for x, y, c in picture.region(WIDTH * 3 // 4, top, WIDTH, bottom)
                      if distance(c, background) > 8]
            if not pixels:
                return None
            xs, ys = [p[0] for p in pixels], [p[1] for p in pixels]
            found[name] = ((min(xs), min(ys), max(xs), max(ys)), background, pixels)
        return found

    def icon_centre(self):
        (left, top, right, bottom), _, _ = self.icons["dark"]
        return (left + right) // 2, (top + bottom) // 2

    # --- 1 ---------------------------------------------------------------------------------

    def check_tray(self, asserted):
        items = wait_for(self.session.tray_items)
        self.icons = wait_for(self.find_icons) or {}
        if not asserted:
            return
        if not items or not self.icons:
            self.report(1, "tray", False, "item registered: %s; Waybar draws it: %s" % (
                items or "none", "yes" if self.icons else "no (no pixels in a tray area)"))
            return
        self.session.keep_screenshot("tray")
        # The best of a few pictures: a blink that closes the eyes takes a fifth of a second.
        looks = [self.icons]
        for _ in range(3):
            time.sleep(0.3)
            looks.append(self.find_icons())
        figures, passed = ["item %s" % ", ".join(items)], True
        for name, ((left, top, right, bottom), background, _) in self.icons.items():
            ratio, x, y, colour = max((contrast(c, background), x, y, c) for look in looks if look
                                      for x, y, c in look[name][2])
            passed = passed and ratio >= MIN_CONTRAST
            figures.append("%s bar %s: icon at x %d..%d y %d..%d (%dx%d px), strongest pixel %s "
                           "at (%d, %d), contrast %.2f:1" % (
                               name, hex_colour(background), left, right, top, bottom,
                               right - left + 1, bottom - top + 1, hex_colour(colour), x, y,
                               ratio))
        self.report(1, "tray", passed, "; ".join(figures) + " (at least %.0f:1)" % MIN_CONTRAST)

    # --- 2 ---------------------------------------------------------------------------------

    def popover_xwayland(self):
        """The popover under XWayland: (where found, x, y, width, height) or None. A managed
        window is in sway's tree; an unmanaged one only on the X display."""
        for node in self.session.tree_nodes():
            props = node.get("window_properties") or {}
            if node.get("visible") and props.get("instance") == "nuvro-link":
                r = node["rect"]
                return ("sway's tree (%s)" % ("floating" if node["floating"] else "tiled"),
                        r["x"], r["y"], r["width"], r["height"])
        for window, x, y, width, height, unmanaged in self.session.x11_windows("nuvro-link"):
            if width > 50 and height > 50:
                return ("X window %s (%s, not in sway's tree)" % (
                    window, "unmanaged" if unmanaged else "managed"), x, y, width, height)
        return None

    def check_popover(self):
        if not self.icons:
            self.report(2, "popover", False, "not run: Waybar shows no icon to click")
            return
        x, y = self.icon_centre()
        with BusMonitor(self.session, "interface='org.kde.StatusNotifierItem'") as monitor:
            self.session.click(x, y)
            seen = wait_for(self.popover_xwayland, DEADLINE, 0.02)
            if seen:
                self.session.keep_screenshot("popover-xwayland")
            activate = wait_for(lambda: monitor.calls("Activate"), 5)
        time.sleep(1.0)
        later = self.popover_xwayland()
        self.session.keep_screenshot("popover-xwayland-later")
        self.session.park_cursor()
        figures = "clicked (%d, %d); Waybar called Activate%s" % (
            x, y, tuple(activate[0]) if activate else " never")
        if not seen:
            self.report(2, "popover", False, figures + "; no popover appeared")
            return
        # Where it stays: on a server that takes the focus back from an unmanaged window the
        # app shows it again as a managed one, which the compositor places.
        where, left, top, width, height = later or seen
        if later and later[0] != seen[0]:
            where = "first %s at %d,%d, then %s" % (seen[0], seen[1], seen[2], later[0])
        below = top >= BAR
        under = left <= x < left + width
        # Older Waybar releases pass the click's position inside the icon, not on the screen
        # (fixed upstream in 2023): there no client can know where the icon is, so only the
        # bar is checked.
        on_screen = bool(activate) and abs(activate[0][0] - x) <= 2
        figures += ("; popover: %s at %d,%d %dx%d; its top %d against the bar's bottom %d; "
                    "its x %d..%d against the icon's %d%s; after 1 s %s" % (
                        where, left, top, width, height, top, BAR, left, left + width - 1, x,
                        "" if on_screen else
                        " (not checked: this Waybar passes the position inside the icon)",
                        "still open" if later else "gone"))
        self.report(2, "popover", below and (under or not on_screen) and bool(later), figures)

    # --- 3 ---------------------------------------------------------------------------------

    def module_look(self):
        """(what `status --format waybar` says, Waybar's labels, the level whose colour most of
        the module's pixels have, how many do, their bounding box)."""
        ours = self.status()
        labels = self.session.waybar_labels() or []
        picture = self.session.screenshot()
        pixels = {level: [] for level in LEVEL_COLOURS}
        for x, y, colour in picture.region(0, 0, WIDTH // 2, BAR):
            for level, wanted in LEVEL_COLOURS.items():
                if distance(colour, wanted) < 60:
                    pixels[level].append((x, y))
        level = max(pixels, key=lambda name: len(pixels[name]))
        found = pixels[level]
        if len(found) < 5:
            return ours, labels, None, len(found), None
        xs, ys = [x for x, _ in found], [y for _, y in found]
        return ours, labels, level, len(found), (min(xs), min(ys), max(xs), max(ys))

    def module_agrees(self):
        """The look once Waybar shows the text and class the command gives, else None."""
        self.last_look = look = self.module_look()
        ours, labels, level = look[:3]
        if ours and html.unescape(ours.get("text", "")) in labels and \
                (ours.get("class") or [None])[0] == level:
            return look
        return None

    def providers_quiet(self, seconds):
        """Waits until the providers heard no request for `seconds` (at most DEADLINE more)."""
        count, since = len(self.providers.requests), time.monotonic()
        end = since + seconds + DEADLINE
        while time.monotonic() < end:
            if len(self.providers.requests) != count:
                count, since = len(self.providers.requests), time.monotonic()
            elif time.monotonic() - since >= seconds:
                return True
            time.sleep(0.2)
        return False

    @staticmethod
    def told(look):
        ours, labels, level, count, _ = look
        ours = ours or {}
        return "`status --format waybar` says %s class %s; Waybar's labels %s, the module in " \
            "%s's colour (%d px)" % (json.dumps(ours.get("text"), ensure_ascii=False),
                                     ours.get("class"), json.dumps(labels, ensure_ascii=False),
                                     level, count)

    def check_module(self):
        before = wait_for(self.module_agrees)
        if not before:
            self.report(3, "module", False, "never agreed in %d s: %s" % (
                DEADLINE, self.told(self.last_look)))
            return
        # A refresh asks the providers 5 s after their last request at the soonest: past that,
        # a click on the module (its on-click runs `nuvro-link refresh`) asks them at once.
        self.providers_quiet(6)
        set_figures(self.providers, 95)
        left, top, right, bottom = before[4]
        clicked = time.monotonic()
        self.session.click((left + right) // 2, (top + bottom) // 2)
        self.session.park_cursor()

        def changed_and_shown():
            look = self.module_agrees()
            return look if look and look[0] != before[0] else None
        after = wait_for(changed_and_shown, 30)
        took = time.monotonic() - clicked
        self.session.keep_screenshot("module")
        figures = "before: %s; Claude's 5-hour window set to 95 %% and the module clicked at " \
            "(%d, %d)" % (self.told(before), (left + right) // 2, (top + bottom) // 2)
        if not after:
            self.report(3, "module", False, figures + "; 30 s later: " + self.told(self.last_look))
            return
        self.report(3, "module", True, figures + "; %.1f s later: %s" % (took, self.told(after)))

    # --- 4 ---------------------------------------------------------------------------------

    def check_native(self):
        old = set(self.session.tray_items())
        self.stop_app()
        self.start_app("wayland", {"QT_QPA_PLATFORM": "wayland"})
        items = wait_for(lambda: set(self.session.tray_items()) - old)
        self.icons = wait_for(self.find_icons) if items else None
        if not self.icons:
            self.report(4, "native", False, "item registered: %s; Waybar draws it: %s" % (
                sorted(items) or "none", "yes" if self.icons else "no"))
            return
        x, y = self.icon_centre()
        self.session.click(x, y)

        def popover():
            for node in self.session.tree_nodes():
                if node.get("app_id") == "nuvro-link" and node.get("visible"):
                    return node
            return None
        node = wait_for(popover, DEADLINE, 0.05)
        self.session.park_cursor()
        self.session.keep_screenshot("popover-wayland")
        figures = "item %s; clicked (%d, %d)" % (", ".join(sorted(items)), x, y)
        if not node:
            self.report(4, "native", False, figures + "; no window of the app in sway's tree")
            return
        r = node["rect"]
        small = POPOVER_WIDTH * 0.8 <= r["width"] <= POPOVER_WIDTH * 1.25 and \
            r["height"] < HEIGHT - 2 * BAR
        own = node.get("geometry") or {}
        figures += "; popover %r (%s) %s at %d,%d %dx%d (its own size %sx%s), wanted floating " \
            "about %d px wide" % (node.get("name"), node.get("shell"),
                                  "floating" if node["floating"] else "tiled", r["x"], r["y"],
                                  r["width"], r["height"], own.get("width"), own.get("height"),
                                  POPOVER_WIDTH)
        self.report(4, "native", node["floating"] and small, figures)


def inner(args):
    """The checks themselves, in the process session the outer run made (as nobody when that
    run is root's)."""
    root = Path(args.inner)
    from loopback_providers import Providers
    for program in PROGRAMS:
        if not os.access(args.bin / program, os.X_OK):
            raise CannotStart("%s cannot be run as %s" % (args.bin / program,
                                                          pwd.getpwuid(os.getuid()).pw_name))
    providers = Providers()
    set_figures(providers, 42)
    session = Session(root, waybar_config(args.bin / "nuvro-link"), waybar_style())
    with session:
        # pyatspi finds the accessibility bus through the session bus it is started with.
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=session.env["DBUS_SESSION_BUS_ADDRESS"],
                          HOME=str(session.home))
        write_home(session.home, providers)
        port = session.run / "port"
        session.spawn("sim", [str(args.bin / "nuvro-sim"), "--link", str(port), "--battery",
                              "1"], session.env)
        if not wait_for(port.exists):
            raise RuntimeError("nuvro-sim made no port: %s" % tail(root / "sim.log"))
        print("desktop-check: sway %s, Waybar, %dx%d, DISPLAY %s, in %s" % (
            session.sway_json("get_version").get("human_readable", "?"), WIDTH, HEIGHT,
            session.env["DISPLAY"], root), flush=True)
        run = Run(session, args.bin, providers, port)
        run.start_app("xwayland")
        run.check_tray("tray" in args.check)
        if "popover" in args.check:
            run.check_popover()
        if "module" in args.check:
            run.check_module()
        if "native" in args.check:
            run.check_native()
        run.stop_app()
    failed = run.results.count(False)
    print("desktop-check: %d passed, %d failed" % (len(run.results) - failed, failed), flush=True)
    return 1 if failed else 0


def end_session(sid):
    """Ends whatever is left of the process session `sid` (what the bus and sway started)."""
    for _ in range(50):
        left = []
        for stat in Path("/proc").glob("[0-9]*/stat"):
            try:
                fields = stat.read_text().rsplit(")", 1)[1].split()
            except (OSError, IndexError):
                continue
            if int(fields[3]) == sid and fields[0] != "Z":
                left.append(int(stat.parent.name))
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.1)


def skip(reason, required):
    print("SKIP desktop-check: %s" % reason, flush=True)
    if required:
        print("FAIL desktop-check: --require: it must run here", flush=True)
        return 1
    return 0


def outer(args):
    missing = [tool for tool in TOOLS if shutil.which(tool, path="/usr/bin:/bin") is None]
    if missing:
        return skip("not installed: %s (scripts/setup.sh installs them)" % ", ".join(missing),
                    args.require)
    for program in PROGRAMS:
        if not os.access(args.bin / program, os.X_OK):
            print("FAIL desktop-check: %s is missing (make build builds it)" % (
                args.bin / program), flush=True)
            return 1
    base = tempfile.gettempdir()
    if not re.fullmatch(r"[A-Za-z0-9/._-]+", base):
        base = "/tmp"  # the folder's name goes into sway's configuration unquoted
    root = Path(tempfile.mkdtemp(prefix="nuvro-desktop-check-", dir=base))
    script, bin_dir, become = Path(__file__).resolve(), args.bin.resolve(), []
    if os.geteuid() == 0:
        # sway will not run as root: the desktop, the app and the checks run as nobody.
        if shutil.which("setpriv") is None:
            shutil.rmtree(root)
            return skip("running as root, and setpriv (util-linux) is missing to leave it",
                        args.require)
        try:
            user = pwd.getpwnam("nobody")
        except KeyError:
            shutil.rmtree(root)
            return skip("running as root, and there is no user nobody to run sway as",
                        args.require)
        os.chown(root, user.pw_uid, user.pw_gid)
        # Copies nobody can read wherever the tree is (a clone under /root is not).
        copies = [(script, root / "code/scripts"),
                  (HERE / "sway_session.py", root / "code/scripts"),
                  (HERE.parent / "tests/ui/loopback_providers.py", root / "code/tests/ui")]
        copies += [(bin_dir / program, root / "bin") for program in PROGRAMS]
        for source, folder in copies:
            folder.mkdir(parents=True, exist_ok=True, mode=0o755)
            shutil.copy2(source, folder)
        script, bin_dir = root / "code/scripts" / script.name, root / "bin"
        become = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                  "--clear-groups", "--"]
    argv = become + [sys.executable, str(script), "--inner", str(root), "--bin", str(bin_dir)]
    argv += ["--check=" + check for check in args.check]
    argv += ["--require"] if args.require else []
    inner_run = subprocess.Popen(argv, start_new_session=True, stdin=subprocess.DEVNULL)
    try:
        code = inner_run.wait(timeout=TOTAL_SECONDS)
    except subprocess.TimeoutExpired:
        print("FAIL desktop-check: still running after %d s" % TOTAL_SECONDS, flush=True)
        code = 1
    finally:
        end_session(inner_run.pid)
    if code == SKIPPED:
        shutil.rmtree(root, ignore_errors=True)
        return 1 if args.require else 0
    if code != 0 or args.keep:
        print("desktop-check: logs and screenshots kept in %s" % root, flush=True)
    else:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if code else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", type=Path,
                        default=Path(os.environ.get("NUVRO_TEST_BIN",
                                                    HERE.parent / "build/release/bin")),
                        help="the folder of the programs (NUVRO_TEST_BIN; build/release/bin)")
    parser.add_argument("--check", action="append", choices=CHECKS,
                        help="run only this check (again for more); default: all")
    parser.add_argument("--require", action="store_true",
                        help="fail instead of skipping where the desktop cannot start")
    parser.add_argument("--keep", action="store_true", help="keep the folder of logs and "
                        "screenshots also when every check passed")
    parser.add_argument("--inner", help=argparse.SUPPRESS)
    args = parser.parse_args()
    sys.stdout.reconfigure(errors="backslashreplace")
    args.check = args.check or list(CHECKS)
    if not args.inner:
        return outer(args)
    try:
        return inner(args)
    except CannotStart as why:
        print("SKIP desktop-check: %s" % why, flush=True)
        if args.require:
            print("FAIL desktop-check: --require: it must run here", flush=True)
        return SKIPPED


if __name__ == "__main__":
    sys.exit(main())
