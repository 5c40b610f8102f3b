#!/usr/bin/env python3
"""Installs this build into a scratch DESTDIR and checks what lands there: the programs, the
desktop entry and metainfo (with desktop-file-validate and appstreamcli), the icon sizes, the
systemd user unit, the udev rule and the licences. Also writes the udev rule for a table of USB
IDs through the same CMake function a configure uses.

Every tool runs with a time limit. CTest passes the build's facts in the environment.
"""
import gzip
import os
import struct
import subprocess
import tempfile
import unittest

BUILD = os.environ["NUVRO_BUILD_DIR"]
CMAKE = os.environ["NUVRO_CMAKE"]
PREFIX = os.environ["NUVRO_INSTALL_PREFIX"]
UDEV_RULE = os.environ["NUVRO_UDEV_RULE_FILE"]
USB_IDS = os.environ["NUVRO_USB_IDS"]
ICON_SIZES = [int(s) for s in os.environ["NUVRO_ICON_SIZES"].split(",")]
VERSION = os.environ["NUVRO_VERSION"]
SOURCE = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL_SECONDS = 60

# Qt's xcb platform names every window's WM_CLASS class after the application name.
WM_CLASS = "NUVRO Link"
APPSTREAM_ID = "app.nuvro.link"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=TOOL_SECONDS, **kwargs)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def udev_rule_entries(text):
    """The rule lines of a udev rules file, each as a set of its `key op value` items."""
    rules = []
    for line in text.splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            rules.append({item.strip() for item in line.split(",")})
    return rules


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="nuvro_install_")
        cls.destdir = cls.scratch.name
        result = run([CMAKE, "--install", BUILD], env=dict(os.environ, DESTDIR=cls.destdir))
        if result.returncode != 0:
            cls.scratch.cleanup()
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.root = cls.destdir + PREFIX

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, relative):
        return os.path.join(self.root, relative)

    def read(self, relative):
        with open(self.path(relative), encoding="utf-8") as f:
            return f.read()

    def desktop_keys(self):
        keys = {}
        for line in self.read("share/applications/nuvro-link.desktop").splitlines():
            if "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
        return keys

    def test_the_installed_files_are_exactly_the_expected_ones(self):
        expected = {
            self.path("bin/nuvro-link"),
            self.path("bin/nuvro-statusline"),
            self.path("bin/nuvro-sim"),
            self.path("libexec/nuvro-link/nuvro-link-desktop"),
            self.path("libexec/nuvro-link/nuvro-link-twin"),
            self.path("share/applications/nuvro-link.desktop"),
            self.path("share/metainfo/%s.metainfo.xml" % APPSTREAM_ID),
            self.path("share/icons/hicolor/scalable/apps/nuvro-link.svg"),
            self.path("lib/systemd/user/nuvro-link.service"),
            self.destdir + UDEV_RULE,
        }
        expected |= {self.path("share/icons/hicolor/%dx%d/apps/nuvro-link.png" % (s, s))
                     for s in ICON_SIZES}
        expected |= {self.path("share/doc/nuvro-link/" + name) for name in (
            "copyright", "changelog.gz", "OFL-Inter.txt", "OFL-InterTight.txt", "OFL-DMMono.txt",
            "three.js-LICENSE")}
        found = set()
        for folder, _, files in os.walk(self.destdir):
            found |= {os.path.join(folder, name) for name in files}
        self.assertEqual(sorted(found - expected), [], "installed but not expected")
        self.assertEqual(sorted(expected - found), [], "expected but not installed")

    def test_the_installed_program_runs_and_names_the_project_version(self):
        for program in ("bin/nuvro-link", "bin/nuvro-sim", "libexec/nuvro-link/nuvro-link-desktop",
                        "libexec/nuvro-link/nuvro-link-twin"):
            self.assertTrue(os.access(self.path(program), os.X_OK), program)
        result = run([self.path("bin/nuvro-link"), "--version"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "nuvro-link " + VERSION)

    def test_the_changelog_names_this_version_in_debian_form(self):
        with gzip.open(self.path("share/doc/nuvro-link/changelog.gz"), "rt") as f:
            lines = f.read().splitlines()
        self.assertRegex(lines[0], r"^nuvro-link \(%s\) \w+; urgency=\w+$" % VERSION.replace(".", r"\."))
        self.assertRegex(lines[-1], r"^ -- .+ <.+@.+>  \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d [+-]\d{4}$")

    def test_the_desktop_entry_validates_and_starts_the_app_with_its_icon(self):
        entry = self.path("share/applications/nuvro-link.desktop")
        result = run(["desktop-file-validate", entry])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for level in ("error:", "warning:"):
            self.assertNotIn(level, result.stdout + result.stderr)
        keys = self.desktop_keys()
        self.assertEqual(keys["Name"], "NUVRO Link")
        self.assertEqual(keys["Exec"], "nuvro-link")
        self.assertEqual(keys["Icon"], "nuvro-link")
        self.assertEqual(keys["StartupWMClass"], WM_CLASS)
        self.assertEqual(keys["Terminal"], "false")

    def test_the_metainfo_validates_and_points_at_the_desktop_entry_and_programs(self):
        relative = "share/metainfo/%s.metainfo.xml" % APPSTREAM_ID
        result = run(["appstreamcli", "validate", "--no-net", self.path(relative)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        text = self.read(relative)
        self.assertIn("<id>%s</id>" % APPSTREAM_ID, text)
        self.assertIn('<launchable type="desktop-id">nuvro-link.desktop</launchable>', text)
        self.assertIn('<release version="%s" ' % VERSION, text)
        for program in ("nuvro-link", "nuvro-sim"):
            self.assertIn("<binary>%s</binary>" % program, text)
        self.assertNotIn("@", text, "a placeholder was left unfilled")

    def test_the_icon_comes_as_svg_and_as_a_png_of_each_size(self):
        with open(self.path("share/icons/hicolor/scalable/apps/nuvro-link.svg"), "rb") as f:
            self.assertIn(b"<svg", f.read(512))
        for size in ICON_SIZES:
            with self.subTest(size=size):
                png = self.path("share/icons/hicolor/%dx%d/apps/nuvro-link.png" % (size, size))
                self.assertEqual(png_size(png), (size, size))

    def test_the_user_unit_runs_the_installed_program_headless(self):
        unit = self.read("lib/systemd/user/nuvro-link.service")
        service = [line.strip() for line in unit.splitlines()]
        exec_lines = [line for line in service if line.startswith("ExecStart=")]
        self.assertEqual(exec_lines, ["ExecStart=%s/bin/nuvro-link --headless" % PREFIX])
        program = exec_lines[0].split("=", 1)[1].split()[0]
        self.assertTrue(os.access(self.destdir + program, os.X_OK), program)
        self.assertIn("Restart=on-failure", service)
        self.assertIn("WantedBy=default.target", service)

    def test_the_udev_rule_is_the_one_this_build_was_configured_for(self):
        with open(self.destdir + UDEV_RULE, encoding="utf-8") as f:
            rules = udev_rule_entries(f.read())
        self.assertEqual(len(rules), 1)
        vendor, product = USB_IDS.split(":")
        if vendor:
            self.assertIn('ATTRS{idVendor}=="%s"' % vendor.lower(), rules[0])
            self.assertIn('ATTRS{idProduct}=="%s"' % product.lower(), rules[0])
        else:
            self.assertFalse([item for item in rules[0] if item.startswith("ATTRS")])
        self.assertIn('TAG+="uaccess"', rules[0])

    def test_the_licences_of_what_is_built_in_are_installed(self):
        doc = "share/doc/nuvro-link/"
        self.assertIn("MIT License", self.read(doc + "three.js-LICENSE"))
        for font in ("Inter", "InterTight", "DMMono"):
            self.assertIn("SIL Open Font License", self.read(doc + "OFL-%s.txt" % font))
        copyright_text = self.read(doc + "copyright")
        self.assertIn("NUVRO Link " + VERSION, copyright_text)
        self.assertNotIn("@", copyright_text, "a placeholder was left unfilled")


class UdevRuleForUsbIds(unittest.TestCase):
    """The rule a configure writes for the USB IDs it was given, or the configure's refusal."""

    CASES = [
        # vendor, product, expected ATTRS items (None: the general rule), refusal text
        ("1A86", "55D4", {'ATTRS{idVendor}=="1a86"', 'ATTRS{idProduct}=="55d4"'}, None),
        ("cafe", "0001", {'ATTRS{idVendor}=="cafe"', 'ATTRS{idProduct}=="0001"'}, None),
        ("", "", None, None),
        ("1a8", "55d4", None, "NUVRO_USB_VENDOR must be a USB ID of 4 hex digits"),
        ("0x1a86", "55d4", None, "NUVRO_USB_VENDOR must be a USB ID of 4 hex digits"),
        ("1a86", "55g4", None, "NUVRO_USB_PRODUCT must be a USB ID of 4 hex digits"),
        ("1a86", "55d4a", None, "NUVRO_USB_PRODUCT must be a USB ID of 4 hex digits"),
        ("1a86", "", None, "set both NUVRO_USB_VENDOR and NUVRO_USB_PRODUCT, or neither"),
        ("", "55d4", None, "set both NUVRO_USB_VENDOR and NUVRO_USB_PRODUCT, or neither"),
    ]

    def write_rule(self, folder, vendor, product):
        output = os.path.join(folder, "70-nuvro.rules")
        result = run([CMAKE, "-DOUTPUT=" + output, "-DVENDOR=" + vendor,
                      "-DPRODUCT=" + product, "-P",
                      os.path.join(SOURCE, "tests", "install", "write_udev_rule.cmake")])
        return result, output

    def test_each_pair_of_usb_ids(self):
        with open(os.path.join(SOURCE, "resources", "linux", "70-nuvro.rules"),
                  encoding="utf-8") as f:
            general = f.read()
        for vendor, product, attrs, refusal in self.CASES:
            with self.subTest(vendor=vendor, product=product), \
                    tempfile.TemporaryDirectory(prefix="nuvro_udev_") as folder:
                result, output = self.write_rule(folder, vendor, product)
                if refusal:
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(refusal, " ".join(result.stderr.split()))
                    self.assertFalse(os.path.exists(output))
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(output, encoding="utf-8") as f:
                    text = f.read()
                if attrs is None:
                    self.assertEqual(text, general)
                    continue
                rules = udev_rule_entries(text)
                self.assertEqual(len(rules), 1, text)
                self.assertEqual(rules[0], {'SUBSYSTEM=="tty"', 'KERNEL=="ttyACM[0-9]*"',
                                            'TAG+="uaccess"'} | attrs)


if __name__ == "__main__":
    unittest.main(verbosity=2)
