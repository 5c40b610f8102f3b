#pragma once

#include "sources/claude/claude_live.h"
#include "support/settings_store.h"
#include "testing/fake_clock.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Shared pieces of the Claude tests: a temporary home for Claude Code and the desktop app, a
// settings store whose hosts point at a loopback server, a fake clock, a recording log, and a
// fake "security" tool driven by files.

namespace nuvro::testing {

/// Lines handed to the log, kept for assertions.
class RecordingLog {
public:
    std::function<void(std::string)> sink() {
        return [this](std::string line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

/// A fake "/usr/bin/security" in a folder of its own. It prints the file "secret" for
/// `find-generic-password ... -w` (status 44 without it), the file "attributes" for the attribute
/// query, and for "-i" stores its standard input in "stdin.log" and exits with the number in
/// "write-status" (0 without it). Every run appends its arguments, one a line, then "--", to
/// "argv.log".
class FakeSecurityTool {
public:
    explicit FakeSecurityTool(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return tool_; }
    void setSecret(const std::string& text) const;
    void setAttributes(const std::string& text) const;
    void setWriteStatus(int status) const;
    /// Every argument of every run so far, in order ("--" after each run).
    std::string argvLog() const;
    /// What the last "-i" run read on standard input.
    std::string stdinLog() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path tool_;
};

/// A sign-in document with the given tokens; `expiresAtMs` and `refreshToken` left out when
/// absent. Carries a plan tier and a member the app does not know, to check it is kept.
nlohmann::json signInDocument(const std::string& accessToken,
                              const std::optional<std::string>& refreshToken,
                              std::optional<double> expiresAtMs);

/// Everything one Claude test needs. Claude Code's folder is "<tmp>/claude", the desktop app's
/// "<tmp>/app"; the store is a `NoSecretStore` unless a test swaps in a Keychain one.
class ClaudeWorld {
public:
    ClaudeWorld();

    /// A configuration over this world's clock, settings, folders, store and log.
    sources::ClaudeSourceConfig config();
    /// Writes ".credentials.json" in Claude Code's folder.
    void writeCredentials(const nlohmann::json& document) const;
    /// The stored ".credentials.json" (null when missing or not JSON).
    nlohmann::json storedCredentials() const;
    /// Requests the server received for `path`.
    std::vector<ReceivedRequest> requestsTo(const std::string& path) const;
    /// Uses the Keychain through `tool` from now on.
    void useKeychain(const FakeSecurityTool& tool);

    TempDir tmp;
    FakeClock clock;
    LoopbackServer server;
    std::unique_ptr<support::SettingsStore> settings;
    /// What the configuration says of Claude Code running (never the machine's own processes).
    std::atomic<bool> claudeCodeRunning{false};
    RecordingLog log;
    std::unique_ptr<sources::SecretStore> secrets;
    std::filesystem::path configDir;
    std::filesystem::path appDir;
    std::vector<std::filesystem::path> executables;
};

}  // namespace nuvro::testing
