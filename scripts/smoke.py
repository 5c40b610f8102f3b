#!/usr/bin/env python3
"""Smoke run of the optimised program as users get it (CI runs it after `make build`).

`nuvro-link --version`; then `nuvro-link --headless` in a private home against `nuvro-sim` on a
pseudo-terminal and loopback Claude and OpenAI endpoints: the greeting is answered and both
providers' usage lines reach the device; `nuvro-link status --json` answers through the running
copy; `nuvro-statusline` prints Claude Code's figures and the running copy shows them; SIGTERM ends the program with status 0 and the device hears goodbye. Any failed step ends
the run with a non-zero status and says which. Python standard library only.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from soak import SECRETS, Providers, Sim, check_secrets, log_lines, private_home

STEP_SECONDS = 30  # generous for a cold, busy machine; a healthy run takes a few seconds


class Failed(Exception):
    pass


def wait_for(what, check, seconds=STEP_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.1)
    raise Failed("%s (waited %g s)" % (what, seconds))


def step(name):
    print("smoke: %s" % name, flush=True)


def heard(sim, prefix):
    return any(d == "<" and x.startswith(prefix) for _, d, x in sim.lines)


def main():
    here = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", type=Path, default=here / "build/release/bin")
    args = parser.parse_args()
    program, simulator = args.bin / "nuvro-link", args.bin / "nuvro-sim"
    statusline = args.bin / "nuvro-statusline"

    root = Path(tempfile.mkdtemp(prefix="nuvro-smoke-"))
    providers = Providers(moods=("good",))
    sim = None
    app = None
    try:
        for path in (program, simulator, statusline):
            if not os.access(path, os.X_OK):
                raise Failed("%s is missing (make build builds it)" % path)

        step("nuvro-link --version")
        version = subprocess.run([str(program), "--version"], capture_output=True, text=True,
                                 timeout=STEP_SECONDS)
        if version.returncode != 0 or not version.stdout.startswith("nuvro-link "):
            raise Failed("--version gave status %d and %r" % (version.returncode, version.stdout))
        print("  %s" % version.stdout.strip())

        env, state_dir = private_home(root, providers)
        sim = Sim(str(simulator), root / "port", "smoke", [], 600)
        if not sim.port_seen.wait(STEP_SECONDS):
            raise Failed("the simulator never opened its port")

        step("nuvro-link --headless against nuvro-sim")
        stderr_path = root / "stderr.txt"
        with open(stderr_path, "wb") as err:
            app = subprocess.Popen([str(program), "--headless"], env=env, stdout=err,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        wait_for("the device never heard the greeting", lambda: heard(sim, '{"t":"hello"'))
        wait_for("the device never answered", lambda: any(
            d == ">" and '"t":"hi"' in x for _, d, x in sim.lines))
        for provider in ("claude", "openai"):
            wait_for("no %s usage line reached the device" % provider,
                     lambda: heard(sim, '{"p":"%s"' % provider))
        if app.poll() is not None:
            raise Failed("the program ended by itself (status %s)" % app.returncode)

        step("nuvro-link status --json through the running copy")
        status = subprocess.run([str(program), "status", "--json"], env=env, capture_output=True,
                                text=True, timeout=STEP_SECONDS)
        if status.returncode != 0:
            raise Failed("status gave status %d: %s" % (status.returncode, status.stderr))
        report = json.loads(status.stdout)
        if report.get("source") != "app":
            raise Failed("status did not reach the running copy: %s" % status.stdout)
        if not (report.get("device") or {}).get("answering"):
            raise Failed("status says the device is not answering: %s" % status.stdout)
        for provider in ("claude", "openai"):
            if (report.get(provider) or {}).get("five") is None:
                raise Failed("status has no %s figures: %s" % (provider, status.stdout))
        print("  %s" % status.stdout.strip())

        step("nuvro-statusline hands Claude Code's figures to the running copy")
        given = {"rate_limits": {"five_hour": {"used_percentage": 61.5},
                                 "seven_day": {"used_percentage": 23}}}
        line = subprocess.run([str(statusline)], input=json.dumps(given), env=env,
                              capture_output=True, text=True, timeout=STEP_SECONDS)
        if line.returncode != 0 or line.stdout != "NUVRO 5h 62% \u00b7 wk 23%\n":
            raise Failed("nuvro-statusline gave status %d and %r (%s)" % (
                line.returncode, line.stdout, line.stderr.strip()))

        def claude_five():
            shown = subprocess.run([str(program), "status", "--json"], env=env,
                                   capture_output=True, text=True, timeout=STEP_SECONDS)
            return json.loads(shown.stdout)["claude"]["five"]["percent"] if shown.stdout else None
        wait_for("the running copy never showed the handed-over figures",
                 lambda: claude_five() == 61.5)
        print("  %s" % line.stdout.strip())

        step("SIGTERM")
        app.send_signal(signal.SIGTERM)
        try:
            code = app.wait(STEP_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failed("the program did not end within %d s of SIGTERM" % STEP_SECONDS)
        if code != 0:
            raise Failed("the program ended with status %d" % code)
        wait_for("the device never heard goodbye", lambda: heard(sim, '{"t":"bye"}'), 5)

        failures = []
        texts = [("the log", "\n".join(log_lines(state_dir))),
                 ("stderr", stderr_path.read_text("utf-8", "replace")),
                 ("the transcript", "\n".join(x for _, _, x in sim.lines))]
        check_secrets(texts, failures)
        if providers.unexpected:
            failures.append("unexpected requests: %s" % ", ".join(sorted(providers.unexpected)))
        if failures:
            raise Failed("; ".join(failures))
    except Failed as failure:
        print("FAIL: %s" % failure)
        for name in ("stderr.txt",):
            path = root / name
            if path.exists():
                print("--- %s\n%s" % (name, path.read_text("utf-8", "replace")[-4000:]))
        if sim:
            print("--- transcript\n%s" % "\n".join("%s %s" % (d, x) for _, d, x in sim.lines[-40:]))
        print("smoke: FAILED")
        return 1
    finally:
        if app and app.poll() is None:
            os.killpg(app.pid, signal.SIGKILL)
            app.wait(10)
        if sim:
            sim.kill()
        providers.stop()
        shutil.rmtree(root, ignore_errors=True)
    print("smoke: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
