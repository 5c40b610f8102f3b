#!/usr/bin/env python3
"""Real-time soak of the headless program (`make soak`).

Runs `nuvro-link --headless` in a private home against `nuvro-sim`, restarted with one fault set
after another on a stable link path, while loopback Claude and OpenAI endpoints answer each
request in the next mood of a cycle: good, slow, 429, 5xx with an HTML page, HTML, hanging past
the time-out, truncated. Afterwards it checks what the device heard, what the log says, that
memory, descriptors and threads stayed flat, and that no secret left the sign-ins; it prints a
short report and exits non-zero on any failure. Python standard library only.
"""

import argparse
import http.server
import json
import math
import os
import re
import shutil
import signal
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

CLAUDE_TOKEN = "sk-ant-oat01-SOAK-realtime-claude-access"
CLAUDE_REFRESH = "sk-ant-ort01-SOAK-realtime-claude-refresh"
CODEX_TOKEN = "SOAK-realtime-codex-access"
SECRETS = (CLAUDE_TOKEN, CLAUDE_REFRESH, CODEX_TOKEN)

# How the providers answer, one request after another (each provider keeps its own turn).
MOODS = ("good", "slow", "too_many", "server_error", "html", "hang", "truncated")
SLOW_SECONDS = 6  # well inside the request time-outs
HANG_SECONDS = 25  # past both time-outs (Claude 20 s, OpenAI 15 s)

# The device's fault sets, in turn: (name, nuvro-sim options, seconds).
DEVICE_FAULTS = (
    ("healthy", [], 75),
    ("chatty", ["--text-rate", "20"], 45),
    ("garbage", ["--garbage"], 45),
    ("unplug", ["--drop-after", "20", "--replug-after", "5"], 50),
    ("silence", ["--stop-after", "10"], 70),
    ("slow greeting", ["--hi-delay", "8"], 40),
    ("stalled writes", ["--no-read"], 50),
    ("never answers", ["--silent"], 30),
)

# Every kind of line the app's log may hold in this soak. Anything else fails the run.
LOG_KINDS = (
    ("start", r"NUVRO Link for (Linux|Mac) \S+ started"),
    ("stop", r"NUVRO Link for (Linux|Mac) stopped"),
    ("connected", r"connected to \S+"),
    ("cannot open", r"cannot open \S+: open\(\d+\)"),
    ("greeting", r'NUVRO says: \{.*"t":"hi".*'),
    ("device text", r"NUVRO: .*"),
    ("usage sent", r'sent \{"p":"(claude|openai)",("r5":\d+,)?("r7":\d+,)?"s5":[0-9.]+,'
                   r'("s7":[0-9.]+,)?"t":"usage"\}'),
    ("link dropped", r"link dropped: (io\(\d+\)|timeout|hangup|closed)"),
    ("went silent", r"NUVRO stopped answering"),
    ("no answer", r"NUVRO did not answer after connecting"),
    ("restart", r"restarting NUVRO to clear the connection \(same as unplugging it\)"),
    ("unplug advice", r"NUVRO is not answering over USB\. Unplug NUVRO and plug it back in - "
                      r"NUVRO Link carries on by itself\."),
    ("claude", r"Claude live usage: (connected|usage request refused \(HTTP \d+(, [\w .-]+)?\)"
               r"|usage request failed \((unreadable reply|timeout|connect|protocol|other)\))"),
    ("openai", r"OpenAI source: (live feed|nothing yet \(live feed (HTTP \d+|unavailable)\)"
               r"|Codex logs \(live feed (HTTP \d+|unavailable)\))"),
    ("update check", r"update check: .*"),
    ("launch at login", r"launch at login: .*"),
    ("sleep watcher", r"cannot follow sleep and wake: .*"),
    ("dropped log lines", r"\d+ log lines were dropped: the log could not keep up with them"),
)

LOG_PREFIX = re.compile(r"^\S+ \S+ \[app\] ")
TRANSCRIPT_LINE = re.compile(r"^\d\d:\d\d:\d\d\.\d{3} ([<>*]) (.*)$")


def now():
    return time.monotonic()


# ---------------------------------------------------------------------------------------------
# Loopback providers


class Providers:
    """Claude's and OpenAI's usage endpoints on 127.0.0.1, each request in the next mood."""

    def __init__(self, moods=MOODS):
        self.moods = moods
        self.lock = threading.Lock()
        # A provider is asked about every two minutes: starting OpenAI half way through the
        # cycle lets even a ten-minute run see every mood.
        self.turn = {"claude": 0, "openai": 3}
        self.served = {}  # (provider, mood) -> count
        self.unexpected = []  # requests nobody should make
        self.stopping = threading.Event()
        providers = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                providers.answer(self)

            def do_POST(self):
                providers.answer(self)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(10)

    def next_mood(self, provider):
        with self.lock:
            mood = self.moods[self.turn[provider] % len(self.moods)]
            self.turn[provider] += 1
            self.served[(provider, mood)] = self.served.get((provider, mood), 0) + 1
        return mood

    @staticmethod
    def good_body(provider):
        wall = time.time()
        minutes = math.floor(wall / 60)
        five = 1 + minutes % 97
        week = 10 + minutes % 53
        five_reset = int((math.floor(wall / 18000) + 1) * 18000)
        week_reset = int((math.floor(wall / 604800) + 1) * 604800)
        if provider == "openai":
            return json.dumps({
                "plan_type": "plus",
                "rate_limit": {
                    "primary_window": {"used_percent": five, "limit_window_seconds": 18000,
                                       "reset_at": five_reset},
                    "secondary_window": {"used_percent": week, "limit_window_seconds": 604800,
                                         "reset_at": week_reset},
                },
            })
        return json.dumps({"five_hour": {"utilization": five, "resets_at": five_reset},
                           "seven_day": {"utilization": week, "resets_at": week_reset}})

    def answer(self, handler):
        path = handler.path.split("?")[0]
        provider = {"/api/oauth/usage": "claude", "/backend-api/wham/usage": "openai"}.get(path)
        if provider is None or handler.command != "GET":
            if path != "/link/mac.json":  # the update check: no release on offer
                with self.lock:
                    self.unexpected.append("%s %s" % (handler.command, path))
            self.send(handler, 404, "{}")
            return
        mood = self.next_mood(provider)
        auth = handler.headers.get("Authorization", "")
        html = "text/html; charset=utf-8"
        try:
            if mood == "good":
                self.send(handler, 200, self.good_body(provider))
            elif mood == "slow":
                self.stopping.wait(SLOW_SECONDS)
                self.send(handler, 200, self.good_body(provider))
            elif mood == "too_many":
                self.send(handler, 429, '{"error":{"type":"rate_limit_error","message":"slow"}}',
                          headers={"Retry-After": "30"})
            elif mood == "server_error":
                # Some proxies echo the request into their error page: never to be logged.
                self.send(handler, 503, "<html><body><h1>503</h1><pre>Authorization: %s</pre>"
                          "</body></html>" % auth, content_type=html)
            elif mood == "html":
                self.send(handler, 200, "<!doctype html><html><body><form>token %s</form>"
                          "</body></html>" % auth, content_type=html)
            elif mood == "hang":
                self.stopping.wait(HANG_SECONDS)
                self.send(handler, 200, self.good_body(provider))
            elif mood == "truncated":
                # The connection drops half way through the promised body.
                body = self.good_body(provider).encode()
                handler.send_response(200)
                handler.send_header("Content-Type", "application/json")
                handler.send_header("Content-Length", str(len(body)))
                handler.end_headers()
                handler.wfile.write(body[: len(body) // 2])
                handler.wfile.flush()
                handler.close_connection = True
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up first (the hang mood)

    @staticmethod
    def send(handler, status, body, content_type="application/json", headers=None):
        data = body.encode()
        handler.send_response(status)
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            handler.send_header(name, value)
        handler.end_headers()
        handler.wfile.write(data)


# ---------------------------------------------------------------------------------------------
# The simulator and the app


class Sim:
    """One nuvro-sim run with its transcript read on a thread, each line with its arrival time."""

    def __init__(self, program, link, name, options, seconds):
        self.name = name
        self.options = options
        self.lines = []  # (monotonic time, direction, text)
        self.started = now()
        self.proc = subprocess.Popen(
            [program, "--link", str(link), "--exit-after", "%g" % seconds] + options,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.port_seen = threading.Event()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for raw in self.proc.stdout:
            text = raw.decode("utf-8", "replace").rstrip("\n")
            if text.startswith("port: "):
                self.port_seen.set()
                continue
            m = TRANSCRIPT_LINE.match(text)
            if m:
                self.lines.append((now(), m.group(1), m.group(2)))

    def wait(self, seconds):
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return False
        self.reader.join(5)
        return True

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(10)
        self.reader.join(5)


def proc_counts(pid):
    """(VmRSS in KiB, descriptors, threads) of a live process, or None once it is gone."""
    try:
        rss = 0
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        return rss, len(os.listdir("/proc/%d/fd" % pid)), len(os.listdir("/proc/%d/task" % pid))
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return None


class Sampler:
    """Samples the app's memory, descriptors and threads every `every` seconds."""

    def __init__(self, pid, every=2.0):
        self.pid = pid
        self.every = every
        self.samples = []  # (seconds since start, rss KiB, fds, threads)
        self.started = now()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.done.wait(self.every):
            counts = proc_counts(self.pid)
            if counts is None:
                return
            self.samples.append((now() - self.started,) + counts)

    def stop(self):
        self.done.set()
        self.thread.join(10)


def write(path, text, mode=0o600):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    path.chmod(mode)


def private_home(root, providers):
    """A home with settings pointing at the providers and fake Claude and Codex sign-ins."""
    home = root / "home"
    config = home / ".config"
    state = home / ".local/state"
    run = root / "run"
    run.mkdir(parents=True)
    run.chmod(0o700)
    write(config / "nuvro-link/settings.json", json.dumps({
        "claudeAPIHost": providers.url, "claudeAuthHost": providers.url,
        "chatGPTHost": providers.url, "makerHost": providers.url}))
    # Valid well past the soak, so no renewal is due and the refresh token never travels.
    write(home / ".claude/.credentials.json", json.dumps({"claudeAiOauth": {
        "accessToken": CLAUDE_TOKEN, "refreshToken": CLAUDE_REFRESH,
        "expiresAt": int((time.time() + 30 * 86400) * 1000),
        "rateLimitTier": "default_claude_max_20x"}}))
    write(home / ".codex/auth.json", json.dumps(
        {"tokens": {"access_token": CODEX_TOKEN, "account_id": "acct-soak"}}))
    env = {
        "HOME": str(home), "XDG_CONFIG_HOME": str(config), "XDG_STATE_HOME": str(state),
        "XDG_RUNTIME_DIR": str(run), "NUVRO_PORT": str(root / "port"),
        "PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C.UTF-8",
    }
    return env, state / "nuvro-link"


# ---------------------------------------------------------------------------------------------
# Checks


def check_transcripts(sims, failures):
    """Usage lines after each greeting once the app has figures; the clock line every minute."""
    greetings = 0
    clock_lines = 0
    # The app sends a provider's line only once it has its figures: from the first time the
    # device heard one on, every greeting must bring it.
    first_heard = {}
    for prefix in ('{"p":"claude"', '{"p":"openai"'):
        first_heard[prefix] = min((t for s in sims for t, d, x in s.lines
                                   if d == "<" and x.startswith(prefix)), default=math.inf)
    first_heard['{"epoch":'] = -math.inf
    for sim in sims:
        lines = sim.lines
        ends = [t for t, d, x in lines if d == "*" and (x == "unplugged" or x.startswith("exiting"))]
        for t, d, x in lines:
            if d != ">" or '"t":"hi"' not in x:
                continue
            greetings += 1
            if any(t <= e <= t + 3 for e in ends):
                continue
            heard = [y for u, e, y in lines if e == "<" and t <= u <= t + 3]
            for prefix, first in first_heard.items():
                if first < t and not any(y.startswith(prefix) for y in heard):
                    failures.append("%s: no %s within 3 s of the greeting at +%.1f s"
                                    % (sim.name, prefix, t - sim.started))
        if "--no-read" in sim.options:
            continue  # that device never hears anything
        # Windows in which the device could hear: from the first line it heard to its unplug or
        # its end (a replug opens a new window).
        window_start = None
        times = []
        for t, d, x in lines + [(now(), "*", "end of transcript")]:
            if d == "<" and window_start is None:
                window_start, times = t, []
            if d == "<" and x.startswith('{"epoch":'):
                times.append(t)
                clock_lines += 1
            if d == "*" and (x == "unplugged" or x.startswith("exiting") or
                             x == "end of transcript") and window_start is not None:
                gaps = [b - a for a, b in zip([window_start] + times, times + [t])]
                if gaps and max(gaps) > 62.5:
                    failures.append("%s: %.1f s without a clock line" % (sim.name, max(gaps)))
                window_start = None
    return greetings, clock_lines


def log_lines(state_dir):
    lines = []
    for path in sorted(state_dir.glob("*.log*")):
        lines += [LOG_PREFIX.sub("", line) for line in path.read_text("utf-8", "replace").splitlines()
                  if line]
    return lines


def check_log(lines, failures):
    kinds = [(name, re.compile(pattern)) for name, pattern in LOG_KINDS]
    seen = {}
    unknown = []
    for line in lines:
        kind = next((name for name, pattern in kinds if pattern.fullmatch(line)), None)
        if kind is None:
            unknown.append(line)
        else:
            seen[kind] = seen.get(kind, 0) + 1
        if any(ord(c) < 0x20 or ord(c) == 0x7f for c in line):
            failures.append("a control character reached the log: %r" % line[:80])
    for line in unknown[:20]:
        failures.append("unexpected log line: %s" % line)
    if len(unknown) > 20:
        failures.append("... and %d more unexpected log lines" % (len(unknown) - 20))
    return seen


def check_secrets(texts, failures):
    for where, text in texts:
        for secret in SECRETS:
            if secret in text:
                failures.append("a sign-in secret appears in %s" % where)


def check_resources(samples, settle, failures):
    """Memory flat after `settle` seconds; descriptors and threads no more at the end."""
    after = [s for s in samples if s[0] >= settle]
    if len(after) < 4:
        failures.append("too few resource samples after %g s (%d)" % (settle, len(after)))
        return None
    window = max(20.0, (after[-1][0] - after[0][0]) / 5)
    early = [s for s in after if s[0] < after[0][0] + window]
    late = [s for s in after if s[0] > after[-1][0] - window]
    rss_start, rss_peak, rss_end = after[0][1], max(s[1] for s in after), after[-1][1]
    growth = statistics.median(s[1] for s in late) - statistics.median(s[1] for s in early)
    # A leak of one allocation per poll or per line would pass this within minutes.
    allowed = max(3 * 1024, rss_start // 20)
    if growth > allowed:
        failures.append("resident memory grew by %d KiB (allowed %d)" % (growth, allowed))
    fd_start, fd_end = min(s[2] for s in early), min(s[2] for s in late)
    task_start, task_end = min(s[3] for s in early), min(s[3] for s in late)
    if fd_end > fd_start:
        failures.append("descriptors grew from %d to %d" % (fd_start, fd_end))
    if task_end > task_start:
        failures.append("threads grew from %d to %d" % (task_start, task_end))
    return dict(rss_start=rss_start, rss_peak=rss_peak, rss_end=rss_end, growth=growth,
                fd_start=fd_start, fd_end=fd_end, task_start=task_start, task_end=task_end,
                samples=len(samples), settle=after[0][0])


# ---------------------------------------------------------------------------------------------
# The run


def main():
    here = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=float,
                        default=float(os.environ.get("SOAK_SECONDS", "600")))
    parser.add_argument("--bin", type=Path, default=here / "build/release/bin")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    program, simulator = args.bin / "nuvro-link", args.bin / "nuvro-sim"
    for path in (program, simulator):
        if not os.access(path, os.X_OK):
            sys.exit("soak: %s is missing (make soak builds it)" % path)

    root = Path(tempfile.mkdtemp(prefix="nuvro-soak-"))
    providers = Providers()
    sims = []
    app = None
    sampler = None
    failures = []
    try:
        env, state_dir = private_home(root, providers)
        stderr_path = root / "stderr.txt"
        with open(stderr_path, "wb") as err:
            app = subprocess.Popen([str(program), "--headless"], env=env, stdout=err,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        sampler = Sampler(app.pid)
        started = now()
        turn = 0
        while now() - started < args.seconds - 1:
            name, options, seconds = DEVICE_FAULTS[turn % len(DEVICE_FAULTS)]
            turn += 1
            seconds = min(seconds, args.seconds - (now() - started))
            sim = Sim(str(simulator), root / "port", name, options, seconds)
            sims.append(sim)
            if not sim.port_seen.wait(10):
                failures.append("%s: the simulator never opened its port" % name)
            if not sim.wait(seconds + 10):
                failures.append("%s: the simulator did not end after %g s" % (name, seconds))
                sim.kill()
            if app.poll() is not None:
                failures.append("the app ended by itself (status %s)" % app.returncode)
                break
        # The app says goodbye to a device that hears it, then ends.
        last = Sim(str(simulator), root / "port", "goodbye", [], 30)
        sims.append(last)
        last.port_seen.wait(10)
        deadline = now() + 10
        while now() < deadline and not any('"t":"hi"' in x for _, d, x in last.lines):
            time.sleep(0.1)
        sampler.stop()
        if app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                status = app.wait(10)
                if status != 0:
                    failures.append("the app ended with status %d" % status)
            except subprocess.TimeoutExpired:
                failures.append("the app did not end within 10 s of SIGTERM")
        deadline = now() + 5
        while now() < deadline and not any(x == '{"t":"bye"}' for _, d, x in last.lines):
            time.sleep(0.1)
        if not any(d == "<" and x == '{"t":"bye"}' for _, d, x in last.lines):
            failures.append("the device never heard goodbye")
        last.kill()

        greetings, clock_lines = check_transcripts(sims, failures)
        lines = log_lines(state_dir)
        seen = check_log(lines, failures)
        if not lines:
            failures.append("the log is empty")
        texts = [("the log", "\n".join(lines)), ("stderr", stderr_path.read_text("utf-8", "replace"))]
        texts += [("the %s transcript" % s.name, "\n".join(x for _, _, x in s.lines)) for s in sims]
        check_secrets(texts, failures)
        if providers.unexpected:
            failures.append("unexpected requests: %s" % ", ".join(sorted(set(providers.unexpected))))
        resources = check_resources(sampler.samples, min(60.0, args.seconds / 3), failures)

        print("NUVRO Link real-time soak: %.0f s, %d simulator runs" % (now() - started, len(sims)))
        print("  device faults: %s" % ", ".join(s.name for s in sims))
        print("  greetings %d, clock lines heard %d, usage lines heard %d" % (
            greetings, clock_lines,
            sum(1 for s in sims for _, d, x in s.lines if d == "<" and x.startswith('{"p":'))))
        print("  provider moods served: %s" % ", ".join(
            "%s %s x%d" % (p, m, n) for (p, m), n in sorted(providers.served.items())))
        print("  log lines %d: %s" % (len(lines), ", ".join(
            "%s %d" % (k, n) for k, n in sorted(seen.items()))))
        if resources:
            print("  resident memory: %d KiB at %.0f s, peak %d KiB, end %d KiB "
                  "(late minus early median %+d KiB)" % (
                      resources["rss_start"], resources["settle"], resources["rss_peak"],
                      resources["rss_end"], resources["growth"]))
            print("  descriptors %d -> %d, threads %d -> %d (%d samples)" % (
                resources["fd_start"], resources["fd_end"], resources["task_start"],
                resources["task_end"], resources["samples"]))
    finally:
        if sampler:
            sampler.stop()
        for sim in sims:
            sim.kill()
        if app and app.poll() is None:
            os.killpg(app.pid, signal.SIGKILL)
            app.wait(10)
        providers.stop()
        if args.keep:
            print("  kept %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)

    for failure in failures:
        print("FAIL: %s" % failure)
    print("soak: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
