"""Claude, OpenAI and the update feed on 127.0.0.1, for the programs the desktop tests and the
desktop benchmark run: the popover shows figures and nothing leaves the machine."""

import http.server
import json
import threading
import time


class Providers(http.server.ThreadingHTTPServer):
    """Claude, OpenAI and the update feed on 127.0.0.1."""

    def __init__(self):
        self.routes = {}
        self.restart_clock()
        routes = self.routes
        self.requests = []
        requests = self.requests

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                body = routes.get(self.path.split("?")[0])
                data = json.dumps(body if body is not None else {}).encode()
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.server_address[1]

    def restart_clock(self, claude_five=42, openai_five=80, offered="9.9.9"):
        """The reset times from now on: each test reads the texts of a fresh start, however long
        the tests before it took. Claude's and OpenAI's 5-hour windows at the percentages given,
        the weekly ones calm; the update feed offers version `offered`."""
        now = int(time.time())
        self.routes.clear()
        self.routes.update({
            "/api/oauth/usage": {"limits": [
                {"kind": "session", "percent": claude_five, "resets_at": now + 7500},
                {"kind": "weekly_all", "percent": 17, "resets_at": now + 4 * 86400}]},
            "/backend-api/wham/usage": {"plan_type": "plus", "rate_limit": {
                "primary_window": {"used_percent": openai_five, "limit_window_seconds": 18000,
                                   "reset_at": now + 3600},
                "secondary_window": {"used_percent": 30, "limit_window_seconds": 604800,
                                     "reset_at": now + 4 * 86400}}},
            "/link/mac.json": {"version": offered, "url": "https://nuvro.example/release",
                               "notes": ""},
        })
