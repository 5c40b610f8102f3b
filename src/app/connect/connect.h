#pragma once

#include "model/usage.h"
#include "platform/outcome.h"
#include "support/main_queue.h"
#include "support/task_queue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Account connect flows. The app never asks for a password: a flow checks for the provider's
// own sign-in and, when there is none, opens a terminal script that runs the provider's sign-in
// tool, then watches the model until figures arrive or about five minutes have passed.

namespace nuvro::link {
class Engine;
}

namespace nuvro::app {

/// Names of the two scripts; the file in the app's hidden folder adds ".command".
inline constexpr std::string_view kClaudeScriptName = "connect-claude";
inline constexpr std::string_view kOpenAIScriptName = "connect-openai";
/// Where Anthropic's official Claude Code installer lies on the Claude web host.
inline constexpr std::string_view kClaudeInstallerPath = "/install.sh";
/// Bundle identifier of the Codex desktop app (macOS).
inline constexpr std::string_view kCodexAppBundleId = "com.openai.codex";
/// The watch checks every 3 s, 100 times: it gives up on the 101st check, 303 s after the start.
inline constexpr double kConnectWatchInterval = 3;
inline constexpr int kConnectWatchTries = 100;

/// The text of the "connect-claude" script: finds or installs Claude Code (the installer is
/// downloaded whole over verified HTTPS from `webHost` + "/install.sh" into a private temporary
/// file and run only when complete), then runs "claude auth login". `webHost` is a setting: it
/// reaches the script quoted so no character in it can do more than name the URL, and a host
/// that is not https (or holds a control character) gives the default host instead.
std::string claudeConnectScript(std::string_view webHost = "https://claude.ai");
/// The text of the "connect-openai" script: finds Codex and runs "codex login".
std::string openAIConnectScript();

/// Where `findCodex` looks, in order: "/opt/homebrew/bin/codex", "/usr/local/bin/codex", then
/// ".local/bin/codex" in `home`.
std::vector<std::filesystem::path> codexCandidates(const std::filesystem::path& home);
/// The first of `candidates` that is an executable regular file; absent when none is.
std::optional<std::filesystem::path> findCodex(
    const std::vector<std::filesystem::path>& candidates);

/// The part of the app model a connect flow reads and writes. Main thread only.
class ConnectModel {
public:
    virtual ~ConnectModel() = default;

    /// The provider whose connect flow is in progress; absent when none.
    virtual std::optional<model::Provider> connecting() const = 0;
    virtual void setConnecting(std::optional<model::Provider> provider) = 0;
    /// True when the provider's connection state is `connected` or `partial`.
    virtual bool isConnectedOrPartial(model::Provider provider) const = 0;
};

/// What the flows need from the rest of the app. An empty hook does nothing, or answers false
/// (and an empty `openScript` fails with "no way to open a script").
struct ConnectHooks {
    /// Polls the usage sources now, without renewing the Claude sign-in (`Engine::refresh`).
    std::function<void()> refresh;
    /// The user connects Claude: lifts the hold on renewals a refused sign-in put in place
    /// (`Engine::allowClaudeRenewal`).
    std::function<void()> allowClaudeRenewal;
    /// True when Claude Code has a sign-in on this computer. Runs on the flow's background
    /// thread (it may wait for the user to answer a system prompt).
    std::function<bool()> claudeSignedIn;
    /// True when Codex has a sign-in on this computer. Main thread.
    std::function<bool()> codexSignedIn;
    /// Opens the Codex desktop app; false when it is not installed (always false off macOS).
    std::function<bool()> openCodexApp;
    /// Opens a web page in the default browser.
    std::function<void(const std::string& url)> openURL;
    /// Opens a script in a terminal window (a platform `ScriptRunner`).
    std::function<platform::Outcome(const std::filesystem::path& script)> openScript;
    /// Writes one line to the activity log.
    std::function<void(std::string message)> log;
    /// The ChatGPT web host without a trailing "/", read when the flow needs it.
    std::function<std::string()> chatGPTHost;
    /// The Claude web host (Claude Code's installer) without a trailing "/", likewise.
    std::function<std::string()> claudeWebHost;
};

/// The app's real hooks: `engine`'s refresh, the Claude sign-in from the secret store and
/// Claude Code's folder, the Codex sign-in from Codex's folder, the Codex app through
/// "/usr/bin/open -b" on macOS, the platform's script runner, the activity log and the
/// ChatGPT host from the settings. `openURL` is the platform's URL opener.
ConnectHooks defaultConnectHooks(link::Engine& engine,
                                 std::function<void(const std::string& url)> openURL);

/// The flows themselves: `connectClaude`, `connectOpenAI` and their watch.
///
/// Thread safety: every member belongs to the main thread. The Claude sign-in lookup runs on
/// the connector's own worker ("nuvro.connect") and hands its answer to `main`, which must
/// outlive the connector. Tasks that fall due after the connector is gone do nothing; the
/// destructor waits for a lookup in progress to end.
class Connector {
public:
    /// `linkDir` is the folder the scripts are written to (created when missing);
    /// `codexPlaces` the paths `findCodex` tries, in order.
    Connector(ConnectModel& model, support::MainQueue& main, ConnectHooks hooks,
              std::filesystem::path linkDir, std::vector<std::filesystem::path> codexPlaces);
    ~Connector();
    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;

    /// Marks Claude as connecting and polls now; looks for a Claude Code sign-in in the
    /// background; without one, opens the "connect-claude" script; then watches.
    void connectClaude();
    /// Marks OpenAI as connecting; with a Codex sign-in polls now, else opens the first of the
    /// Codex app, the "connect-openai" script (when Codex is installed) or ChatGPT's Codex page;
    /// then watches.
    void connectOpenAI();
    /// Checks `provider` 3 s from now: stops when another flow (or none) is marked, clears the
    /// mark when the provider is connected or partial, else polls again with `tries` − 1 left
    /// and gives up (clearing the mark) when no tries are left.
    void watchConnect(model::Provider provider, int tries);
    /// Writes `text` to "<name>.command" in the link folder, atomically and with mode 0755, and
    /// opens it. On failure logs "could not start <name>: <reason>" and answers false.
    bool runCommandScript(const std::string& name, const std::string& text);
    /// The Codex tool among the configured places; absent when not installed.
    std::optional<std::filesystem::path> findCodex() const;

    /// Blocks until every sign-in lookup started so far has posted its answer (tests).
    void waitForLookups();

private:
    void claudeLookupDone(bool signedIn);
    void checkConnect(model::Provider provider, int tries);
    void log(std::string message) const;

    ConnectModel& model_;
    support::MainQueue& main_;
    ConnectHooks hooks_;
    std::filesystem::path linkDir_;
    std::vector<std::filesystem::path> codexPlaces_;
    // Tasks on the main queue hold a weak copy and do nothing once this is gone.
    std::shared_ptr<Connector*> self_;
    support::SerialQueue lookups_;  // last: joined before the members its tasks use go away
};

}  // namespace nuvro::app
