#include "sources/openai/codex_keyring.h"

#include "model/unicode_text.h"
#include "support/json_readers.h"
#include "support/read_file.h"
#include "support/tool_runner.h"

#if defined(__APPLE__)
#include <CommonCrypto/CommonDigest.h>
#else
#include <glib.h>
#endif
#if defined(__linux__)
#include <libsecret/secret.h>
#endif

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace nuvro::sources {
namespace {

// The "security" tool's status for "The specified item could not be found in the keychain."
constexpr int kKeychainItemNotFound = 44;

// Codex names a revision by its time in nanoseconds.
constexpr std::size_t kRevisionDigits = 24;

// The lower-case hex SHA-256 of `data`, from the system's own library (GLib comes with libsecret;
// macOS has CommonCrypto).
std::string sha256Hex(std::string_view data) {
#if defined(__APPLE__)
    unsigned char digest[CC_SHA256_DIGEST_LENGTH];
    CC_SHA256(data.data(), static_cast<CC_LONG>(data.size()), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xf];
    }
    return hex;
#else
    gchar* hex = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(data.data()), data.size());
    std::string out = hex != nullptr ? hex : "";
    g_free(hex);
    return out;
#endif
}

// A one-line TOML string and what follows it: only spaces or a comment may.
std::optional<std::string> tomlStringValue(std::string_view value) {
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) {
        return std::nullopt;
    }
    const char quote = value.front();
    const auto end = value.find(quote, 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view inside = value.substr(1, end - 1);
    // Escapes (and so multi-line strings, which open with two more quotes) never spell a store
    // name: such a value is not one this reader understands.
    if (quote == '"' && inside.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = model::trimWhiteSpace(value.substr(end + 1));
    if (!rest.empty() && rest.front() != '#') {
        return std::nullopt;
    }
    return std::string(inside);
}

// The bytes of a keyring secret that can be a sign-in: a secret of more than 1 MiB is no sign-in
// this app reads (auth.json is held to the same limit).
support::Result<std::string, KeyringFailure> boundedSecret(
    support::Result<std::string, KeyringFailure> secret) {
    if (secret && secret->size() > support::kSignInFileLimit) {
        return KeyringFailure::missing;
    }
    return secret;
}

#if defined(__linux__)

// The attributes the Rust "keyring" crate gives its Secret Service items. The crate does not
// record a schema name, so the name must not be matched.
const SecretSchema kKeyringCrateSchema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

// Cancels `cancellable` once `seconds` have passed, unless destroyed first: libsecret's blocking
// calls run their own loop, so only another thread can end them in time.
class CancelAfter {
public:
    CancelAfter(GCancellable* cancellable, double seconds)
        : thread_([this, cancellable, seconds] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [this] { return finished_; })) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}
    ~CancelAfter() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    CancelAfter(const CancelAfter&) = delete;
    CancelAfter& operator=(const CancelAfter&) = delete;

private:
    std::mutex mutex_;  // guards finished_
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;  // last: starts once the members it uses exist
};

template <typename T>
struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

struct ItemListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

support::Result<std::string, KeyringFailure> searchSecretService(const std::string& service,
                                                                 const std::string& account,
                                                                 GCancellable* cancellable) {
    GError* rawError = nullptr;
    // libsecret talks over GLib's shared session bus connection, which by default ends the
    // whole process when the bus goes away; a keyring that vanishes is only a failed read.
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &rawError));
    std::unique_ptr<GError, ErrorDeleter> error(rawError);
    if (!bus) {
        return KeyringFailure::unavailable;
    }
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    // A service of its own rather than libsecret's shared one, which would stay bound to the
    // first bus and the first session it met.
    rawError = nullptr;
    GObjectPtr<SecretService> secrets(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, &rawError));
    error.reset(rawError);
    if (!secrets) {
        return KeyringFailure::unavailable;
    }

    GHashTable* rawAttributes = g_hash_table_new(g_str_hash, g_str_equal);
    std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attributes(rawAttributes,
                                                                          g_hash_table_unref);
    g_hash_table_insert(rawAttributes, const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    g_hash_table_insert(rawAttributes, const_cast<char*>("username"),
                        const_cast<char*>(account.c_str()));
    g_hash_table_insert(rawAttributes, const_cast<char*>("target"), const_cast<char*>("default"));

    // Without SECRET_SEARCH_UNLOCK: secrets load for unlocked items only, and no prompt opens.
    rawError = nullptr;
    std::unique_ptr<GList, ItemListDeleter> items(secret_service_search_sync(
        secrets.get(), &kKeyringCrateSchema, rawAttributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable,
        &rawError));
    error.reset(rawError);
    if (error) {
        return KeyringFailure::unavailable;
    }
    bool anyLocked = false;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            anyLocked = true;
            continue;
        }
        std::unique_ptr<SecretValue, ValueDeleter> value(secret_item_get_secret(item));
        if (!value) {
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::string(bytes, length);
    }
    return anyLocked ? KeyringFailure::locked : KeyringFailure::missing;
}

#endif

}  // namespace

std::optional<std::string> topLevelTomlString(std::string_view text, std::string_view key) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = model::trimWhiteSpace(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() == '[') {
            break;  // a table begins: its keys are not top-level ones
        }
        if (line.substr(0, key.size()) != key) {
            continue;
        }
        const std::string_view rest = model::trimWhiteSpace(line.substr(key.size()));
        if (rest.empty() || rest.front() != '=') {
            continue;  // a longer key, or a dotted one
        }
        if (auto value = tomlStringValue(model::trimWhiteSpace(rest.substr(1)))) {
            found = std::move(value);
        }
    }
    return found;
}

CodexCredentialStore codexCredentialStore(const std::filesystem::path& codexHome) {
    const auto text =
        support::readRegularFile(codexHome / "config.toml", support::kSignInFileLimit);
    if (!text) {
        return CodexCredentialStore::file;
    }
    const auto store = topLevelTomlString(*text, "cli_auth_credentials_store");
    if (store == "keyring") {
        return CodexCredentialStore::keyring;
    }
    if (store == "auto") {
        return CodexCredentialStore::automatic;
    }
    return CodexCredentialStore::file;
}

KeychainToolKeyring::KeychainToolKeyring(std::string toolPath) : toolPath_(std::move(toolPath)) {}

support::Result<std::string, KeyringFailure> KeychainToolKeyring::read(const std::string& service,
                                                                       const std::string& account) {
    auto result =
        support::runTool(toolPath_, {"find-generic-password", "-s", service, "-a", account, "-w"});
    if (result.status == kKeychainItemNotFound) {
        return KeyringFailure::missing;
    }
    if (result.status == -1) {
        return KeyringFailure::unavailable;  // not started, timed out (nobody answered macOS)
    }
    if (result.status != 0) {
        return KeyringFailure::locked;  // access refused, or the keychain stayed locked
    }
    if (!result.output.empty() && result.output.back() == '\n') {
        result.output.pop_back();
    }
    return std::move(result.output);
}

#if defined(__linux__)
SecretServiceKeyring::SecretServiceKeyring(double timeoutSeconds)
    : timeoutSeconds_(timeoutSeconds) {}

support::Result<std::string, KeyringFailure> SecretServiceKeyring::read(
    const std::string& service, const std::string& account) {
    // Everything the calls leave behind for a main loop (signal deliveries holding the bus
    // connection) goes to a context of this call's own, drained before it is dropped, so
    // nothing piles up on a thread that runs no loop.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    auto result = [&] {
        CancelAfter deadline(cancellable, timeoutSeconds_);
        return searchSecretService(service, account, cancellable);
    }();
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_unref(context);
    return result;
}
#endif

Keyring& defaultCodexKeyring() {
    // The one place the platforms differ: Codex's "keyring" crate keeps the items in the Secret
    // Service on Linux and in the Keychain on macOS.
#if defined(__linux__)
    static SecretServiceKeyring keyring;
#elif defined(__APPLE__)
    static KeychainToolKeyring keyring("/usr/bin/security");
#else
    static NoKeyring keyring;
#endif
    return keyring;
}

std::string codexKeyringAccount(const std::filesystem::path& codexHome) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(codexHome, error);
    if (error) {
        canonical = codexHome;
    }
    return "cli|" + sha256Hex(canonical.string()).substr(0, 16);
}

std::optional<CodexTokens> codexTokensFromDocument(std::string_view text) {
    const auto object = support::parseJSONObject(text);
    if (!object) {
        return std::nullopt;
    }
    const nlohmann::json* tokens = support::jsonMember(*object, "tokens");
    if (tokens == nullptr) {
        return std::nullopt;
    }
    auto token = support::jsonText(support::jsonMember(*tokens, "access_token"));
    // An empty token can only be refused by the backend; it is no sign-in.
    if (!token || token->empty()) {
        return std::nullopt;
    }
    auto accountId = support::jsonText(support::jsonMember(*tokens, "account_id"));
    if (accountId && accountId->empty()) {
        accountId.reset();
    }
    return CodexTokens{std::move(*token), std::move(accountId)};
}

support::Result<CodexTokens, KeyringFailure> readCodexKeyringSignIn(
    Keyring& keyring, const std::filesystem::path& codexHome) {
    const std::string service(kCodexKeyringService);
    const std::string base = codexKeyringAccount(codexHome);

    const auto revision = boundedSecret(keyring.read(service, base + "|v2|active"));
    if (revision) {
        // Any other text would name items outside this sign-in's own.
        if (revision->empty() || revision->size() > kRevisionDigits ||
            revision->find_first_not_of("0123456789") != std::string::npos) {
            return KeyringFailure::missing;
        }
        const std::string prefix = base + "|v2|" + *revision + "|";
        const auto token = boundedSecret(keyring.read(service, prefix + "tokens.access_token"));
        if (!token) {
            return token.error();
        }
        if (token->empty()) {
            return KeyringFailure::missing;
        }
        CodexTokens tokens{*token, std::nullopt};
        // The account id is optional: only a failure to read it costs the sign-in.
        const auto accountId = boundedSecret(keyring.read(service, prefix + "tokens.account_id"));
        if (accountId) {
            if (!accountId->empty()) {
                tokens.accountId = *accountId;
            }
        } else if (accountId.error() != KeyringFailure::missing) {
            return accountId.error();
        }
        return tokens;
    }
    if (revision.error() != KeyringFailure::missing) {
        return revision.error();
    }

    const auto document = boundedSecret(keyring.read(service, base));
    if (!document) {
        return document.error();
    }
    if (auto tokens = codexTokensFromDocument(*document)) {
        return std::move(*tokens);
    }
    return KeyringFailure::missing;
}

std::string_view codexKeyringReason(KeyringFailure failure) {
    // Named as the user knows the place: macOS calls it the Keychain.
#if defined(__APPLE__)
    switch (failure) {
        case KeyringFailure::missing:
            return "Codex keeps its sign-in in the Keychain, which holds none for this Codex "
                   "folder: sign in to Codex again";
        case KeyringFailure::locked:
            return "Codex keeps its sign-in in the Keychain, which did not allow reading it: "
                   "allow access when macOS asks, or set cli_auth_credentials_store = \"file\" "
                   "in Codex's config.toml and sign in to Codex again";
        case KeyringFailure::unavailable:
            break;
    }
    return "Codex keeps its sign-in in the Keychain, which could not be read: allow access when "
           "macOS asks, or set cli_auth_credentials_store = \"file\" in Codex's config.toml and "
           "sign in to Codex again";
#else
    switch (failure) {
        case KeyringFailure::missing:
            return "Codex keeps its sign-in in the system keyring, which holds none for this "
                   "Codex folder: sign in to Codex again";
        case KeyringFailure::locked:
            return "Codex keeps its sign-in in the system keyring, which is locked: unlock the "
                   "keyring, or set cli_auth_credentials_store = \"file\" in Codex's "
                   "config.toml and sign in to Codex again";
        case KeyringFailure::unavailable:
            break;
    }
    return "Codex keeps its sign-in in the system keyring, which could not be read: start or "
           "unlock the keyring, or set cli_auth_credentials_store = \"file\" in Codex's "
           "config.toml and sign in to Codex again";
#endif
}

}  // namespace nuvro::sources
