#pragma once

#include "support/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Codex's sign-in where Codex may keep it instead of "auth.json": the system keyring (the
// freedesktop Secret Service on Linux, the Keychain on macOS), as its config.toml chooses.
// Read-only: nothing here writes, renews or unlocks anything.

namespace nuvro::sources {

/// Where Codex keeps its sign-in: "cli_auth_credentials_store" at the top of its config.toml.
enum class CodexCredentialStore {
    file,     ///< "file", absent, or a value not understood (Codex's default): auth.json only.
    keyring,  ///< "keyring": the system keyring only; Codex removes auth.json when it saves there.
    automatic,  ///< "auto": the keyring when it holds the sign-in, else auth.json.
};

/// The text value of the top-level `key` in TOML `text`: a line `key = "value"` or
/// `key = 'value'` (spaces, and a "#" comment after the value, allowed) before the first
/// "[table]" line. Absent when there is none or its value is not a one-line string without
/// escapes; the last such line wins, as a repeated key cannot be valid TOML anyway.
std::optional<std::string> topLevelTomlString(std::string_view text, std::string_view key);

/// The store named in "config.toml" in `codexHome` (a regular file of at most 1 MiB; anything
/// else there counts as no setting, so as `file`).
CodexCredentialStore codexCredentialStore(const std::filesystem::path& codexHome);

/// Why the keyring gave no secret.
enum class KeyringFailure {
    missing,      ///< The keyring answered: it holds no such item.
    locked,       ///< The item is there but locked, or access to it was refused.
    unavailable,  ///< No keyring answered in time: none runs, no session bus, or an error.
};

/// The system keyring's generic items, each named by a service and an account, read-only.
///
/// Thread safety: implementations share no state between calls; calls may overlap.
class Keyring {
public:
    virtual ~Keyring() = default;

    /// The secret of the item named `service` and `account`, as stored (no line break added or
    /// taken away). Never prompts for a password.
    virtual support::Result<std::string, KeyringFailure> read(const std::string& service,
                                                              const std::string& account) = 0;
};

/// A system without a keyring this app can read: every read is `unavailable`.
class NoKeyring final : public Keyring {
public:
    support::Result<std::string, KeyringFailure> read(const std::string&,
                                                      const std::string&) override {
        return KeyringFailure::unavailable;
    }
};

/// The macOS Keychain through the "security" tool at `toolPath`: `find-generic-password -s
/// <service> -a <account> -w`, which ends in status 44 when there is no such item. Up to 10 s
/// (macOS may ask the user whether to allow the access); the line feed the tool adds is taken
/// away.
class KeychainToolKeyring final : public Keyring {
public:
    explicit KeychainToolKeyring(std::string toolPath = "/usr/bin/security");

    support::Result<std::string, KeyringFailure> read(const std::string& service,
                                                      const std::string& account) override;

private:
    std::string toolPath_;
};

#if defined(__linux__)
/// The freedesktop Secret Service (GNOME Keyring, KWallet) on the session bus, through
/// libsecret. An item matches on the attributes the Rust "keyring" crate, which Codex uses, gives
/// it: "service", "username" (the account) and "target" "default". A locked item is reported as
/// `locked` and never unlocked: unlocking puts up a password prompt, which a program polling in
/// the background must not do. Each read opens its own session and gives up after
/// `timeoutSeconds` (the service may be started on demand, or hang).
class SecretServiceKeyring final : public Keyring {
public:
    explicit SecretServiceKeyring(double timeoutSeconds = 5);

    support::Result<std::string, KeyringFailure> read(const std::string& service,
                                                      const std::string& account) override;

private:
    double timeoutSeconds_;
};
#endif

/// The keyring of this platform, kept for the process: the Secret Service on Linux, the
/// Keychain through "/usr/bin/security" on macOS, `NoKeyring` elsewhere.
Keyring& defaultCodexKeyring();

/// Service name of Codex's keyring items.
inline constexpr std::string_view kCodexKeyringService = "Codex Auth";

/// The account of Codex's keyring item for `codexHome`: "cli|" and the first 16 lower-case hex
/// digits of the SHA-256 of the folder's canonical path (the path as given when it cannot be
/// resolved).
std::string codexKeyringAccount(const std::filesystem::path& codexHome);

/// The tokens of a Codex sign-in.
struct CodexTokens {
    std::string accessToken;               ///< Never empty.
    std::optional<std::string> accountId;  ///< Absent when missing or empty.

    bool operator==(const CodexTokens&) const = default;
};

/// The tokens of an "auth.json"-shaped document: a JSON object whose "tokens" object holds a
/// non-empty "access_token" text (and maybe an "account_id" text). Absent otherwise.
std::optional<CodexTokens> codexTokensFromDocument(std::string_view text);

/// Codex's sign-in for `codexHome` in `keyring`, in either of the two ways Codex stores it: item
/// by item (the account's "|v2|active" item names a revision, whose "|tokens.access_token" and
/// "|tokens.account_id" items hold the tokens), or whole (the account's item holds the same JSON
/// as "auth.json"). A secret larger than 1 MiB counts as none. `missing` when neither way holds
/// an access token; otherwise the first failure met.
support::Result<CodexTokens, KeyringFailure> readCodexKeyringSignIn(
    Keyring& keyring, const std::filesystem::path& codexHome);

/// Why there are no figures when Codex keeps its sign-in in the keyring and it gave none: where
/// the sign-in is and what the user can do.
std::string_view codexKeyringReason(KeyringFailure failure);

}  // namespace nuvro::sources
