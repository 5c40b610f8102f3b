#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Claude Code's sign-in: found in the system's secret store first (the macOS Keychain) and in
// Claude Code's ".credentials.json" second, and written back to where it came from after a
// renewal so that Claude Code keeps working with it.

namespace nuvro::sources {

/// Service name of Claude Code's Keychain item.
inline constexpr std::string_view kClaudeKeychainService = "Claude Code-credentials";
/// Name of Claude Code's sign-in file in its configuration folder.
inline constexpr std::string_view kClaudeCredentialsFile = ".credentials.json";
/// The reason given when neither place holds a usable sign-in.
#if defined(__APPLE__)
inline constexpr std::string_view kClaudeNotSignedIn = "Claude Code is not signed in on this Mac";
#else
// Named for the computer it runs on: there is no Mac to speak of here.
inline constexpr std::string_view kClaudeNotSignedIn =
    "Claude Code is not signed in on this computer";
#endif

/// One generic secret per service name, with an account name: the operations Claude Code's
/// Keychain item needs (read, read the account, create or update).
///
/// Thread safety: implementations share no state between calls; calls may overlap.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    /// The secret of the item named `service`, untrimmed; absent when there is no item, access
    /// was refused, or this system keeps no such items.
    virtual std::optional<std::string> readSecret(const std::string& service) = 0;
    /// The account name of that item; absent when it cannot be told (an empty name is a name).
    virtual std::optional<std::string> readAccount(const std::string& service) = 0;
    /// Creates or updates the item; true when it was stored. The secret never travels on a
    /// command line.
    virtual bool writeSecret(const std::string& service, const std::optional<std::string>& account,
                             const std::string& secret) = 0;
};

/// A system without such items (Linux: Claude Code keeps its sign-in only in the file). Reads
/// answer absent, writes fail.
class NoSecretStore final : public SecretStore {
public:
    std::optional<std::string> readSecret(const std::string&) override { return std::nullopt; }
    std::optional<std::string> readAccount(const std::string&) override { return std::nullopt; }
    bool writeSecret(const std::string&, const std::optional<std::string>&,
                     const std::string&) override {
        return false;
    }
};

/// The macOS Keychain through the "security" command-line tool at `toolPath`. Reads run
/// `find-generic-password`; writes run the tool in interactive mode ("-i") and hand it the
/// `add-generic-password -U` command on standard input, so the secret never shows in the
/// process list. A command that would not fit the tool's 4095-byte input line, or an argument
/// holding a line break or NUL, is refused (false) rather than cut.
class KeychainToolStore final : public SecretStore {
public:
    explicit KeychainToolStore(std::string toolPath = "/usr/bin/security");

    std::optional<std::string> readSecret(const std::string& service) override;
    std::optional<std::string> readAccount(const std::string& service) override;
    bool writeSecret(const std::string& service, const std::optional<std::string>& account,
                     const std::string& secret) override;

    /// The line `writeSecret` sends: the command with every argument in double quotes, '\' and
    /// '"' escaped with '\', ending in a line feed; absent when it cannot be sent safely.
    static std::optional<std::string> addCommandLine(const std::string& service,
                                                     const std::optional<std::string>& account,
                                                     const std::string& secret);

private:
    std::string toolPath_;
};

/// The store of this platform, kept for the process: the Keychain through "/usr/bin/security" on
/// macOS, `NoSecretStore` elsewhere.
SecretStore& defaultSecretStore();

/// A Claude Code sign-in and where it was found.
struct ClaudeSignIn {
    std::optional<nlohmann::json> document;  ///< The sign-in object; absent when none was found.
    bool inKeychain = false;                 ///< True when it came from the secret store.
    std::optional<std::string> account;      ///< The store item's account; absent for the file.
    /// "keychain" or "file" when found, otherwise `kClaudeNotSignedIn`.
    std::string origin;
};

/// Reads the sign-in: the store item "Claude Code-credentials" when it holds a JSON object,
/// else ".credentials.json" in `configDir` when that holds one (a regular file of at most 1 MiB;
/// anything else there counts as no sign-in). Never fails.
ClaudeSignIn readClaudeSignIn(SecretStore& secrets, const std::filesystem::path& configDir);

/// Writes `document` back as compact JSON: to the store item when `inKeychain` (with `account`
/// when present), else to ".credentials.json" in `configDir`, replaced in one step by a 0600
/// file (any temporary copy is removed on failure, and the old file stays as it was). True when
/// stored; false when the document cannot be serialised or the write failed.
bool saveClaudeSignIn(SecretStore& secrets, const std::filesystem::path& configDir,
                      const nlohmann::json& document, bool inKeychain,
                      const std::optional<std::string>& account);

/// The "claudeAiOauth" member of `document` when it is an object, else an empty object.
nlohmann::json oauthSection(const nlohmann::json& document);

/// The "accessToken" text of `oauthSection(document)`; absent when missing, empty (Claude Code's
/// sign-out) or not a text.
std::optional<std::string> oauthAccessToken(const nlohmann::json& document);

}  // namespace nuvro::sources
