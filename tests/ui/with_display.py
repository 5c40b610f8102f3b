#!/usr/bin/env python3
"""Runs a command on a private X server (Xvfb, on the first free display it finds).

Exits 77 (CTest's skip code) with a reason only when no X server can start here; otherwise with
the command's own exit code.
"""
import os
import shutil
import subprocess
import sys


def start_xvfb(size="1280x800"):
    if shutil.which("Xvfb") is None:
        return None, "Xvfb is not installed"
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24", "-nolisten", "tcp"],
        pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            os.close(read)
            xvfb.wait()
            return None, "Xvfb exited with code %s" % xvfb.returncode
        number += chunk
    os.close(read)
    return (xvfb, ":" + number.decode().strip()), None


def main():
    started, why = start_xvfb()
    if started is None:
        print("SKIP: no X display server can start here (%s)" % why, flush=True)
        return 77
    xvfb, display = started
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        return subprocess.call(sys.argv[1:], env=env)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
