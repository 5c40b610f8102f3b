#include "app/cli/command_line.h"

#include "app/cli/command_channel.h"
#include "app/cli/direct_status.h"
#include "support/clock.h"
#include "support/locations.h"
#include "support/settings_store.h"
#include "support/shutdown.h"

#include <QLocalSocket>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <span>
#include <thread>

namespace nuvro::app {
namespace {

constexpr int kConnectMs = 1000;
constexpr int kReplyMs = 5000;
// A report line is well under a kilobyte; anything this long is not one.
constexpr qint64 kMaxReply = 64 * 1024;
// How long a direct read may take before its requests are told to give up.
constexpr double kDirectReadSeconds = 30;
// Without a running copy, a watch looks for one this often and reads the sources itself at the
// slower pace (the app polls them every two minutes; this is cheaper than that).
constexpr int kLookForAppMs = 2000;
constexpr double kDirectEverySeconds = 60;
// A running copy that turns a watcher away is asked again after 1 s, then 2, 4, ... up to 30 s.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 30000;

// The user's settings as the command reads them: nothing it learns is written back (a direct
// read is no reason to touch a file of the app's).
support::SettingsStore& readOnlySettings() {
    static support::SettingsStore settings(support::settingsFile(),
                                           support::SettingsStore::Access::readOnly);
    return settings;
}

double steadyNow() {
    return support::systemClock().steadyNow();
}

// True when whoever read our output has gone (a closed pipe reports an error to the writer).
bool outputGone(std::FILE* out) {
    pollfd fd{.fd = ::fileno(out), .events = 0, .revents = 0};
    return ::poll(&fd, 1, 0) == 1 && (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// Writes and flushes; false when the output is closed.
bool write(std::FILE* out, const std::string& text) {
    return std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0;
}

enum class Read { line, timeout, closed, tooLong };

// One line from `socket` (without its line feed) within `ms` milliseconds.
Read readLine(QLocalSocket& socket, int ms, std::string& line) {
    const double deadline = steadyNow() + ms / 1000.0;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kMaxReply) {
            return Read::tooLong;
        }
        const double left = deadline - steadyNow();
        if (left <= 0) {
            return Read::timeout;
        }
        if (!socket.waitForReadyRead(static_cast<int>(left * 1000) + 1)) {
            if (socket.state() != QLocalSocket::ConnectedState && !socket.canReadLine()) {
                return Read::closed;
            }
        }
    }
    const QByteArray bytes = socket.readLine(kMaxReply + 1);
    line.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return Read::line;
}

// Reads the sources, telling their requests to give up once the time is out.
ReportInput readDirectly(DirectStatus& direct) {
    auto reading = std::async(std::launch::async, [&direct] { return direct.read(); });
    if (reading.wait_for(std::chrono::duration<double>(kDirectReadSeconds)) !=
        std::future_status::ready) {
        support::setShuttingDown(true);
        reading.wait();
        support::setShuttingDown(false);
    }
    return reading.get();
}

// Prints reports, each only when it reads differently from the last one printed.
class Printer {
public:
    Printer(std::FILE* out, ReportFormat format, std::optional<std::string> textFormat)
        : out_(out), format_(format), textFormat_(std::move(textFormat)) {}
    // False when the output is closed.
    bool print(const StatusReport& report) {
        std::string text = formatReport(report, format_, support::systemClock().now(), textFormat_);
        if (format_ != ReportFormat::text) {
            text += '\n';
        }
        if (text == last_) {
            return true;
        }
        // Reports for people are set apart; the one-line forms stand on their own.
        const bool ok =
            write(out_, !last_.empty() && format_ == ReportFormat::text ? "\n" + text : text);
        last_ = std::move(text);
        return ok;
    }

private:
    std::FILE* out_;
    ReportFormat format_;
    std::optional<std::string> textFormat_;
    std::string last_;
};

// Says that the socket is not ours to talk to; the caller ends with status 1.
int refuseForeign(const std::filesystem::path& folder, std::FILE* err) {
    const std::string text = "nuvro-link: " + CommandChannel::socketPath(folder).string() +
                             " belongs to another user's program; not talking to it\n";
    std::fputs(text.c_str(), err);
    return 1;
}

int refresh(const std::filesystem::path& folder, std::FILE* out, std::FILE* err) {
    QLocalSocket socket;
    const auto sent =
        CommandChannel::sendRequest(socket, folder, QByteArrayLiteral("refresh\n"), kConnectMs);
    if (sent == CommandChannel::Sent::foreign) {
        return refuseForeign(folder, err);
    }
    if (sent == CommandChannel::Sent::nobody) {
        std::fputs("nuvro-link: no running NUVRO Link to refresh\n", err);
        return 1;
    }
    std::string line;
    if (readLine(socket, kReplyMs, line) != Read::line || line != "ok") {
        std::fputs("nuvro-link: the running NUVRO Link did not confirm the refresh\n", err);
        return 1;
    }
    write(out, "ok\n");
    return 0;
}

int statusOnce(const std::filesystem::path& folder, Printer& printer, std::FILE* err) {
    QLocalSocket socket;
    const auto sent =
        CommandChannel::sendRequest(socket, folder, QByteArrayLiteral("status\n"), kConnectMs);
    if (sent == CommandChannel::Sent::foreign) {
        return refuseForeign(folder, err);
    }
    if (sent == CommandChannel::Sent::nobody) {
        DirectStatus direct(readOnlySettings(), support::systemClock());
        printer.print(buildReport(readDirectly(direct)));
        return 0;
    }
    std::string line;
    if (readLine(socket, kReplyMs, line) != Read::line) {
        std::fputs("nuvro-link: the running NUVRO Link did not answer\n", err);
        return 1;
    }
    const auto report = reportFromJSON(line);
    if (!report) {
        std::fputs("nuvro-link: the running NUVRO Link sent a report this version cannot read\n",
                   err);
        return 2;
    }
    printer.print(*report);
    return 0;
}

int watch(const std::filesystem::path& folder, Printer& printer, std::FILE* out, std::FILE* err) {
    std::unique_ptr<DirectStatus> direct;
    double nextDirect = 0;
    int retryMs = kFirstRetryMs;
    bool saidBusy = false;
    for (;;) {
        QLocalSocket socket;
        const auto sent =
            CommandChannel::sendRequest(socket, folder, QByteArrayLiteral("watch\n"), kConnectMs);
        if (sent == CommandChannel::Sent::foreign) {
            return refuseForeign(folder, err);
        }
        int pauseMs = kLookForAppMs;
        if (sent == CommandChannel::Sent::sent) {
            std::string line;
            bool heard = false;
            for (;;) {
                const Read read = readLine(socket, kLookForAppMs, line);
                if (outputGone(out)) {
                    return 0;
                }
                if (read == Read::timeout) {
                    continue;
                }
                if (read != Read::line || line == CommandChannel::kBusyLine) {
                    break;  // the app went, misbehaved or turned us away: read directly meanwhile
                }
                const auto report = reportFromJSON(line);
                if (!report) {
                    std::fputs(
                        "nuvro-link: the running NUVRO Link sent a report this version "
                        "cannot read\n",
                        err);
                    return 2;
                }
                heard = true;
                retryMs = kFirstRetryMs;
                if (!printer.print(*report)) {
                    return 0;
                }
            }
            if (heard) {
                nextDirect = 0;
                continue;  // it was there a moment ago: look again at once
            }
            // Turned away before the first report (every watcher's place is taken): asking again
            // at once would keep both processes busy.
            if (!saidBusy) {
                std::fputs(
                    "nuvro-link: the running NUVRO Link is serving as many watchers as it can; "
                    "reading the figures directly and asking it again later\n",
                    err);
                saidBusy = true;
            }
            pauseMs = retryMs;
            retryMs = std::min(retryMs * 2, kLongestRetryMs);
        }
        if (steadyNow() >= nextDirect) {
            if (!direct) {
                direct = std::make_unique<DirectStatus>(readOnlySettings(), support::systemClock());
            }
            if (!printer.print(buildReport(readDirectly(*direct)))) {
                return 0;
            }
            nextDirect = steadyNow() + kDirectEverySeconds;
        }
        // In short steps, so a reader that goes away is noticed during a long pause too.
        for (int left = pauseMs; left > 0; left -= kLookForAppMs) {
            if (outputGone(out)) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kLookForAppMs)));
        }
    }
}

std::optional<ReportFormat> formatFrom(std::string_view name) {
    if (name == "text") {
        return ReportFormat::text;
    }
    if (name == "json") {
        return ReportFormat::json;
    }
    if (name == "waybar") {
        return ReportFormat::waybar;
    }
    return std::nullopt;
}

}  // namespace

const char* const kCommandUsage =
    "       nuvro-link status [--json | --format text|json|waybar] [--text-format FORMAT]\n"
    "                         [--watch]\n"
    "       nuvro-link refresh\n"
    "       nuvro-link history [--since 7d|30d|DATE] [--provider claude|openai] [--json | --csv]\n";

const char* const kCommandHelp =
    "  status      print the usage figures and the device as the running NUVRO Link sees\n"
    "              them; without one running, read the figures once directly (no device)\n"
    "    --json    one JSON line (schema 2, see the README)\n"
    "    --format  text (the default), json, or waybar (a Waybar custom-module line)\n"
    "    --text-format FORMAT\n"
    "              with --format waybar: the module's text, with fields in braces, e.g.\n"
    "              'C {claude} | O {openai}'. {claude}: the figure that binds and its\n"
    "              window (\"92% wk\", \"100% Sonnet\", \"42%\" for the 5-hour session,\n"
    "              \"--\" without one); {claude_pct}: that figure alone; {claude_window}: its\n"
    "              window (\"wk\", \"mo\", a model's name, empty for the 5-hour session);\n"
    "              {claude_five}, {claude_week}: the 5-hour and the long window's figure;\n"
    "              the same for openai; {level}: calm, amber, red, limit or unknown.\n"
    "              {{ and }} are braces.\n"
    "    --watch   keep printing: a new line whenever something changes\n"
    "  refresh     ask the running NUVRO Link to read the usage figures now\n"
    "  history     print the usage figures kept on this computer (works without a running\n"
    "              NUVRO Link and never changes the history file)\n"
    "    --since   how far back: 7d (the default), 30d, 12h, or a date or time such as\n"
    "              2025-03-01 or 2025-03-01T14:00 (local time; Z after it for UTC)\n"
    "    --provider claude or openai (the default: both)\n"
    "    --json    one JSON array, a row object on each line\n"
    "    --csv     CSV with a header line\n";

bool isCommand(const std::vector<std::string>& args) {
    return !args.empty() &&
           (args.front() == "status" || args.front() == "refresh" || args.front() == "history");
}

std::variant<CommandRequest, std::string> parseCommand(const std::vector<std::string>& args) {
    if (!isCommand(args)) {
        return std::string("no command given");
    }
    CommandRequest request;
    if (args.front() == "history") {
        auto parsed = parseHistory(std::span(args).subspan(1));
        if (auto* error = std::get_if<std::string>(&parsed)) {
            return std::move(*error);
        }
        request.command = CommandRequest::Command::history;
        request.history = std::get<HistoryRequest>(parsed);
        return request;
    }
    if (args.front() == "refresh") {
        request.command = CommandRequest::Command::refresh;
        if (args.size() > 1) {
            return "refresh takes no options (got " + args[1] + ")";
        }
        return request;
    }
    std::optional<ReportFormat> format;
    const auto choose = [&format](ReportFormat chosen) {
        const bool clash = format && *format != chosen;
        format = chosen;
        return !clash;
    };
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--watch") {
            request.watch = true;
        } else if (arg == "--json") {
            if (!choose(ReportFormat::json)) {
                return std::string("choose one output format");
            }
        } else if (arg == "--format" || arg.starts_with("--format=")) {
            std::string name;
            if (arg == "--format") {
                if (i + 1 == args.size()) {
                    return std::string("--format needs a value: text, json or waybar");
                }
                name = args[++i];
            } else {
                name = arg.substr(9);
            }
            const auto chosen = formatFrom(name);
            if (!chosen) {
                return "unknown format " + name + " (text, json or waybar)";
            }
            if (!choose(*chosen)) {
                return std::string("choose one output format");
            }
        } else if (arg == "--text-format" || arg.starts_with("--text-format=")) {
            if (arg == "--text-format" && i + 1 == args.size()) {
                return std::string("--text-format needs a value, e.g. 'C {claude} | O {openai}'");
            }
            std::string value = arg == "--text-format" ? args[++i] : arg.substr(14);
            if (const auto error = textFormatError(value)) {
                return *error;
            }
            request.textFormat = std::move(value);
        } else {
            return "unknown option " + arg + " for status";
        }
    }
    request.format = format.value_or(ReportFormat::text);
    if (request.textFormat && request.format != ReportFormat::waybar) {
        return std::string("--text-format is for --format waybar only");
    }
    return request;
}

int runCommand(const CommandRequest& request, const std::filesystem::path& runtimeFolder,
               std::FILE* out, std::FILE* err) {
    // A reader that goes away shows up as a failed write, which ends the command quietly.
    ::signal(SIGPIPE, SIG_IGN);
    if (request.command == CommandRequest::Command::history) {
        return runHistory(request.history, support::historyFile(), support::systemClock().now(),
                          out, err);
    }
    if (request.command == CommandRequest::Command::refresh) {
        return refresh(runtimeFolder, out, err);
    }
    Printer printer(out, request.format, request.textFormat);
    return request.watch ? watch(runtimeFolder, printer, out, err)
                         : statusOnce(runtimeFolder, printer, err);
}

}  // namespace nuvro::app
