#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro::support {

// Keys of the persistent settings.
inline constexpr std::string_view kEditionKey = "edition";
inline constexpr std::string_view kFrontKey = "front";
inline constexpr std::string_view kBackKey = "back";
inline constexpr std::string_view kMenuShowsKey = "menuShows";
inline constexpr std::string_view kMenuNumberKey = "menuNumber";
inline constexpr std::string_view kShowClaudeKey = "showClaude";
inline constexpr std::string_view kShowOpenAIKey = "showOpenAI";
inline constexpr std::string_view kOpenAtLoginKey = "openAtLogin";
inline constexpr std::string_view kWelcomeDoneKey = "welcomeDone";
inline constexpr std::string_view kNeverMoveKey = "neverMove";
// Which near-limit notifications the user wants.
inline constexpr std::string_view kNotifyAt75Key = "notifyAt75";
inline constexpr std::string_view kNotifyAt90Key = "notifyAt90";
inline constexpr std::string_view kNotifyAtLimitKey = "notifyAtLimit";
inline constexpr std::string_view kNotifyOnResetKey = "notifyOnReset";
inline constexpr std::string_view kNotifyOnPaceKey = "notifyOnPace";
inline constexpr std::string_view kClaudeWeeklyAnchorKey = "claudeWeeklyAnchor";
// Endpoint hosts and the OAuth client, so tests and staging can point elsewhere.
inline constexpr std::string_view kClaudeAPIHostKey = "claudeAPIHost";
inline constexpr std::string_view kClaudeAuthHostKey = "claudeAuthHost";
inline constexpr std::string_view kChatGPTHostKey = "chatGPTHost";
inline constexpr std::string_view kMakerHostKey = "makerHost";
inline constexpr std::string_view kClaudeWebHostKey = "claudeWebHost";
inline constexpr std::string_view kClaudeOAuthClientIdKey = "claudeOAuthClientId";

/// Typed settings (boolean, number, text) kept in one JSON object file.
///
/// The file is read once, at construction. A missing file, or one that cannot be read, is not a
/// regular file, holds more than 1 MiB, is not JSON (or nests too deep) or is not an object,
/// gives an empty store (every getter answers absent). A file that
/// exists but could not be used is renamed to "<name>.corrupt-<UTC time>" just before the first
/// write replaces it, so nothing typed into it is lost. Every change is written at once and
/// atomically (temporary file in the same folder, fsync, rename; the folder is created with its
/// parents), mode 0600. Keys the program does not know are kept on rewrite. A symbolic link at
/// the path is followed: its target is replaced.
///
/// Thread safety: every member may be called from any thread. Values live in an immutable
/// snapshot that a change replaces as a whole; readers copy the snapshot pointer under a short
/// lock, so they never see a half-made value and never wait for a writer's disk work. A second
/// lock serialises writers, so the file on disk always ends with the latest change.
class SettingsStore {
public:
    /// `readOnly`: changes stay in memory and nothing is written (nor moved aside), for a
    /// process that only reads, such as the command line reading the sources itself.
    enum class Access { writable, readOnly };

    explicit SettingsStore(std::filesystem::path file, Access access = Access::writable);

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    /// The stored value when it has that JSON type; any other type reads as absent (booleans
    /// are never numbers, numbers never booleans).
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;

    /// Store a value and write the file. The new value is kept in memory even when the write
    /// fails; the result is then false (and the next successful write carries it to disk).
    /// `setNumber` refuses NaN and infinities and `setString` refuses invalid UTF-8: false, and
    /// nothing changes.
    bool setBoolean(std::string_view key, bool value);
    bool setNumber(std::string_view key, double value);
    bool setString(std::string_view key, std::string_view value);
    /// Remove a key and write the file; false when the write failed (the key stays removed).
    bool remove(std::string_view key);

    /// Endpoint hosts without a trailing "/": the stored text, or the default when the stored
    /// value is absent, not a text, or empty.
    std::string claudeAPIHost() const;   // default "https://api.anthropic.com"
    std::string claudeAuthHost() const;  // default "https://console.anthropic.com"
    std::string chatGPTHost() const;     // default "https://chatgpt.com"
    std::string makerHost() const;       // default fixed at build time (NUVRO_MAKER_HOST)
    std::string claudeWebHost() const;   // default "https://claude.ai" (Claude Code's installer)
    /// The OAuth client identifier: the stored text, or the built-in one when absent or empty.
    std::string claudeOAuthClientId() const;

    const std::filesystem::path& file() const { return file_; }

private:
    using Values = std::shared_ptr<const nlohmann::json>;

    Values snapshot() const;
    const nlohmann::json* find(std::string_view key, const Values& values) const;
    bool change(std::string_view key, const std::optional<nlohmann::json>& value);
    bool persist(const nlohmann::json& values);
    std::string host(std::string_view key, std::string_view fallback) const;

    const std::filesystem::path file_;
    const Access access_;
    mutable std::mutex snapshotMutex_;  // guards values_ (the pointer, not the object)
    Values values_;                     // always an object, never changed once published
    std::mutex writeMutex_;             // serialises changes and the disk writes
    bool moveAsideFirst_ = false;       // guarded by writeMutex_
};

/// The process-wide store at `settingsFile()`, created on first use and kept for the process.
SettingsStore& sharedSettings();

}  // namespace nuvro::support
