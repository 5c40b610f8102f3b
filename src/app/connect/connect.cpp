#include "app/connect/connect.h"

#include "link/engine.h"
#include "model/unicode_text.h"
#include "platform/script_runner.h"
#include "sources/claude/claude_signin.h"
#include "sources/openai/openai_live.h"
#include "support/activity_log.h"
#include "support/atomic_file.h"
#include "support/locations.h"
#include "support/settings_store.h"
#include "support/tool_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace nuvro::app {
namespace {

using model::Provider;

// The banner both scripts print: a blank line, the product word in 256-colour 173, the flow's
// name, a rule of 22 equals signs and a blank line.
std::string banner(std::string_view what) {
    return "printf '\\n  \\033[38;5;173mNUVRO\\033[0m  connect " + std::string(what) +
           "\\n  ======================\\n\\n'\n";
}

#if defined(__APPLE__)
// Terminal keeps the window open after the script: only a failure waits, for one key.
constexpr std::string_view kPauseHelper = "";
constexpr std::string_view kFailurePause = "    read -r -s -n 1\n";
constexpr std::string_view kClosingPause = "";
constexpr std::string_view kKeychainNote =
    "echo \"  If macOS asks whether 'security' may use 'Claude Code-credentials', type your Mac "
    "password and click Always Allow.\"\n";
#else
// A Linux terminal window closes when its script ends, on success too: what the script said
// stays on screen until Return is pressed, or for 30 s. (No keychain prompt exists here.)
constexpr std::string_view kPauseHelper =
    "\n"
    "# The window closes with the script: leave time to read what it said.\n"
    "wait_to_close() {\n"
    "    echo \"\"\n"
    "    read -r -t 30 -p \"  Press Return to close this window.\" _ || true\n"
    "}\n";
constexpr std::string_view kFailurePause = "    wait_to_close\n";
constexpr std::string_view kClosingPause = "wait_to_close\n";
constexpr std::string_view kKeychainNote = "";
#endif

// What both scripts do when the provider's own sign-in fails: say so, wait, stop.
std::string signInFailed() {
    std::string text =
        "    echo \"  Sign-in did not finish. Click Connect in NUVRO Link to try again.\"\n";
    text += kFailurePause;
    text += "    exit 1\nfi\n";
    return text;
}

// `text` as one single-quoted shell word: a quote inside ends the quoting, is written escaped,
// and quoting starts again, so nothing in the text is ever read as shell syntax.
std::string shellQuoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string installerURL(std::string_view webHost) {
    const bool usable = model::asciiLowered(webHost).starts_with("https://") &&
                        std::none_of(webHost.begin(), webHost.end(), [](char c) {
                            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                        });
    return std::string(usable ? webHost : std::string_view("https://claude.ai")) +
           std::string(kClaudeInstallerPath);
}

}  // namespace

std::string claudeConnectScript(std::string_view webHost) {
    std::string text =
        "#!/bin/bash\n"
        "# NUVRO - connect your Claude usage (Anthropic's official Claude Code sign-in)\n"
        "clear\n";
    text += banner("Claude");
    text += kPauseHelper;
    text += R"SH(
CLAUDE=""
for candidate in "$HOME/.local/bin/claude" /opt/homebrew/bin/claude /usr/local/bin/claude; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then
        CLAUDE="$candidate"
        break
    fi
done

if [ -z "$CLAUDE" ]; then
    echo "  Step 1 of 2 - installing Claude Code with Anthropic's official installer (about a minute)."
    # Downloaded whole into a private file over verified HTTPS and run only when complete:
    # a dropped connection never runs half an installer.
    installed=0
    installer="$(mktemp)"
    if [ -n "$installer" ] &&
        curl --fail --silent --show-error --location --proto '=https' --proto-redir '=https' \
            --tlsv1.2 --output "$installer" )SH";
    text += shellQuoted(installerURL(webHost));
    text += R"SH( &&
        bash "$installer"; then
        installed=1
    fi
    rm -f "$installer"
    if [ "$installed" != 1 ]; then
        echo "  The installer did not finish. Check the internet connection and try again."
)SH";
    text += "    " + std::string(kFailurePause);
    text += R"SH(        exit 1
    fi
    CLAUDE="$HOME/.local/bin/claude"
else
    echo "  Step 1 of 2 - Claude Code is already installed."
fi

echo ""
echo "  Step 2 of 2 - a browser window opens. Sign in with the SAME Claude account you use every day."
echo ""
if ! "$CLAUDE" auth login; then
)SH";
    text += signInFailed();
    text += R"SH(
echo ""
echo "  Done. Go back to NUVRO Link: it connects by itself."
)SH";
    text += kKeychainNote;
    text += R"SH(echo ""
echo "  You can close this window."
)SH";
    text += kClosingPause;
    return text;
}

std::string openAIConnectScript() {
    std::string text =
        "#!/bin/bash\n"
        "# NUVRO - connect your OpenAI usage (the official Codex sign-in with your ChatGPT "
        "account)\n"
        "clear\n";
    text += banner("OpenAI");
    text += kPauseHelper;
    text += R"SH(
CODEX=""
for candidate in /opt/homebrew/bin/codex /usr/local/bin/codex "$HOME/.local/bin/codex"; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then
        CODEX="$candidate"
        break
    fi
done

echo "  A browser window opens. Sign in with your ChatGPT account."
if [ -z "$CODEX" ] || ! "$CODEX" login; then
)SH";
    text += signInFailed();
    text += R"SH(
echo ""
echo "  Done. Go back to NUVRO Link: it connects by itself. You can close this window."
)SH";
    text += kClosingPause;
    return text;
}

std::vector<std::filesystem::path> codexCandidates(const std::filesystem::path& home) {
    return {"/opt/homebrew/bin/codex", "/usr/local/bin/codex", home / ".local/bin/codex"};
}

std::optional<std::filesystem::path> findCodex(
    const std::vector<std::filesystem::path>& candidates) {
    for (const auto& candidate : candidates) {
        struct stat info {};
        // A folder has execute bits too; only a regular file is a tool.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

ConnectHooks defaultConnectHooks(link::Engine& engine,
                                 std::function<void(const std::string& url)> openURL) {
    ConnectHooks hooks;
    hooks.refresh = [&engine] { engine.refresh(/*renew=*/false); };
    hooks.allowClaudeRenewal = [&engine] { engine.allowClaudeRenewal(); };
    hooks.claudeSignedIn = [] {
        return sources::readClaudeSignIn(sources::defaultSecretStore(), support::claudeConfigDir())
            .document.has_value();
    };
    hooks.codexSignedIn = [] { return sources::hasCodexSignIn(support::codexHome()); };
    hooks.openCodexApp = [] {
#if defined(__APPLE__)
        // "open -b" fails when no application has the identifier, so it answers "installed?"
        // and opens it in one step.
        return support::runTool("/usr/bin/open", {"-b", std::string(kCodexAppBundleId)}).status ==
               0;
#else
        return false;  // the Codex desktop app exists for macOS only
#endif
    };
    hooks.openURL = std::move(openURL);
    hooks.openScript = [](const std::filesystem::path& script) {
        return platform::defaultScriptRunner().run(script);
    };
    hooks.log = [](std::string message) { support::activityLog(std::move(message)); };
    hooks.chatGPTHost = [] { return support::sharedSettings().chatGPTHost(); };
    hooks.claudeWebHost = [] { return support::sharedSettings().claudeWebHost(); };
    return hooks;
}

Connector::Connector(ConnectModel& model, support::MainQueue& main, ConnectHooks hooks,
                     std::filesystem::path linkDir, std::vector<std::filesystem::path> codexPlaces)
    : model_(model),
      main_(main),
      hooks_(std::move(hooks)),
      linkDir_(std::move(linkDir)),
      codexPlaces_(std::move(codexPlaces)),
      self_(std::make_shared<Connector*>(this)),
      lookups_("nuvro.connect") {}

Connector::~Connector() = default;

void Connector::connectClaude() {
    model_.setConnecting(Provider::claude);
    if (hooks_.allowClaudeRenewal) {
        hooks_.allowClaudeRenewal();
    }
    if (hooks_.refresh) {
        hooks_.refresh();
    }
    // The lookup may wait for the user to answer a system prompt, so it stays off the main
    // thread; everything after it happens back there.
    lookups_.post(
        [lookup = hooks_.claudeSignedIn, main = &main_, weak = std::weak_ptr<Connector*>(self_)] {
            const bool signedIn = lookup ? lookup() : false;
            main->post([weak, signedIn] {
                if (auto self = weak.lock()) {
                    (*self)->claudeLookupDone(signedIn);
                }
            });
        });
}

void Connector::claudeLookupDone(bool signedIn) {
    if (signedIn) {
        log("Connect Claude: found a Claude Code sign-in");
    } else {
        runCommandScript(
            std::string(kClaudeScriptName),
            claudeConnectScript(hooks_.claudeWebHost ? hooks_.claudeWebHost()
                                                     : std::string("https://claude.ai")));
    }
    watchConnect(Provider::claude, kConnectWatchTries);
}

void Connector::connectOpenAI() {
    model_.setConnecting(Provider::openai);
    if (hooks_.codexSignedIn && hooks_.codexSignedIn()) {
        if (hooks_.refresh) {
            hooks_.refresh();
        }
    } else if (hooks_.openCodexApp && hooks_.openCodexApp()) {
        // The desktop app signs in by itself.
    } else if (findCodex()) {
        runCommandScript(std::string(kOpenAIScriptName), openAIConnectScript());
    } else if (hooks_.openURL) {
        const std::string host = hooks_.chatGPTHost ? hooks_.chatGPTHost() : std::string();
        hooks_.openURL((host.empty() ? std::string("https://chatgpt.com") : host) + "/codex");
    }
    watchConnect(Provider::openai, kConnectWatchTries);
}

void Connector::watchConnect(Provider provider, int tries) {
    main_.postAfter(kConnectWatchInterval,
                    [weak = std::weak_ptr<Connector*>(self_), provider, tries] {
                        if (auto self = weak.lock()) {
                            (*self)->checkConnect(provider, tries);
                        }
                    });
}

void Connector::checkConnect(Provider provider, int tries) {
    if (model_.connecting() != provider) {
        return;  // finished elsewhere, or the other provider's flow took over
    }
    if (model_.isConnectedOrPartial(provider)) {
        model_.setConnecting(std::nullopt);
        return;
    }
    if (tries > 0) {
        if (hooks_.refresh) {
            hooks_.refresh();
        }
        watchConnect(provider, tries - 1);
        return;
    }
    model_.setConnecting(std::nullopt);
}

bool Connector::runCommandScript(const std::string& name, const std::string& text) {
    std::error_code ignored;
    std::filesystem::create_directories(linkDir_, ignored);
    const auto script = linkDir_ / (name + ".command");
    // A link planted at the script's name is replaced, never written through.
    if (const auto error = support::writeFileAtomically(
            script, text, {.mode = 0755, .link = support::LinkAtName::replace})) {
        log("could not start " + name + ": " + error->message());
        return false;
    }
    if (!hooks_.openScript) {
        log("could not start " + name + ": no way to open a script");
        return false;
    }
    const auto started = hooks_.openScript(script);
    if (!started) {
        log("could not start " + name + ": " + started.error());
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> Connector::findCodex() const {
    return app::findCodex(codexPlaces_);
}

void Connector::waitForLookups() {
    lookups_.drain();
}

void Connector::log(std::string message) const {
    if (hooks_.log) {
        hooks_.log(std::move(message));
    }
}

}  // namespace nuvro::app
