#include "sources/openai/codex_keyring.h"

#include "sources/openai/openai_live.h"
#include "testing/fake_clock.h"
#include "testing/loopback_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <libsecret/secret.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace nuvro::sources {
namespace {

using testing::FakeClock;
using testing::LoopbackServer;
using testing::Reply;
using testing::ScopedEnv;
using testing::TempDir;
using testing::waitUntil;

// ---- Pure parts ----

TEST(CodexKeyringAccount, isCliAndSixteenHexDigitsOfTheSha256OfThePath) {
    const std::string fiftyFive = "/" + std::string(54, 'x');
    const std::string fiftySix = "/" + std::string(55, 'x');
    const std::string sixtyFour = "/" + std::string(63, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {"", "cli|e3b0c44298fc1c14"},
        {"/nonexistent/codex-home", "cli|b5d85b424b15c4d9"},
        // Lengths around the end of one 64-byte block, where padding spills into a second.
        {fiftyFive, "cli|3db130aada4a8307"},
        {fiftySix, "cli|67d833e1aafa5c4a"},
        {sixtyFour, "cli|e56f785f6e1de965"},
        {"/nonexistent/a-codex-home-whose-path-is-long-enough-to-need-two-blocks-of-sha-256",
         "cli|f6926636aac77c69"},
    };
    for (const auto& [path, account] : cases) {
        EXPECT_EQ(codexKeyringAccount(path), account) << path;
    }
}

TEST(CodexKeyringAccount, followsTheFolderToItsCanonicalPath) {
    TempDir dir;
    std::filesystem::create_directories(dir / "real" / "codex");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    const std::string canonical = std::filesystem::canonical(dir / "real" / "codex").string();
    EXPECT_EQ(codexKeyringAccount(dir / "link" / "codex"), codexKeyringAccount(canonical));
    EXPECT_EQ(codexKeyringAccount(dir / "link" / "codex" / ".." / "codex"),
              codexKeyringAccount(canonical));
}

TEST(TopLevelTomlString, readsAOneLineStringBeforeTheFirstTable) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"basic string", "cli_auth_credentials_store = \"keyring\"\n", "keyring"},
        {"literal string, no spaces", "cli_auth_credentials_store='auto'", "auto"},
        {"comment after the value", "cli_auth_credentials_store = \"auto\" # mine\n", "auto"},
        {"indented, CRLF", "  cli_auth_credentials_store\t=  \"file\"\r\n", "file"},
        {"after other keys and comments",
         "# settings\nmodel = \"o3\"\n\ncli_auth_credentials_store = \"keyring\"\n", "keyring"},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "cli_auth_credentials_store = \"keyring\"",
         "keyring"},
        {"the last line wins",
         "cli_auth_credentials_store = \"file\"\ncli_auth_credentials_store = \"auto\"\n", "auto"},
        {"inside a table it is not top-level",
         "model = \"o3\"\n[profiles.work]\ncli_auth_credentials_store = \"keyring\"\n",
         std::nullopt},
        {"array of tables too", "[[x]]\ncli_auth_credentials_store = \"keyring\"\n", std::nullopt},
        {"commented out", "# cli_auth_credentials_store = \"keyring\"\n", std::nullopt},
        {"a longer key", "cli_auth_credentials_store_x = \"keyring\"\n", std::nullopt},
        {"a dotted key", "cli_auth_credentials_store.x = \"keyring\"\n", std::nullopt},
        {"not a string", "cli_auth_credentials_store = keyring\n", std::nullopt},
        {"unterminated", "cli_auth_credentials_store = \"keyring\n", std::nullopt},
        {"text after the value", "cli_auth_credentials_store = \"keyring\" x\n", std::nullopt},
        {"escapes", "cli_auth_credentials_store = \"key\\u0072ing\"\n", std::nullopt},
        {"multi-line string", "cli_auth_credentials_store = \"\"\"keyring\"\"\"\n", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(topLevelTomlString(c.text, "cli_auth_credentials_store"), c.expected) << c.name;
    }
}

TEST(CodexCredentialStore, namesTheStoreAndFallsBackToTheFile) {
    TempDir dir;
    EXPECT_EQ(codexCredentialStore(dir.path()), CodexCredentialStore::file) << "no config";
    const std::pair<const char*, CodexCredentialStore> cases[] = {
        {"cli_auth_credentials_store = \"keyring\"", CodexCredentialStore::keyring},
        {"cli_auth_credentials_store = \"auto\"", CodexCredentialStore::automatic},
        {"cli_auth_credentials_store = \"file\"", CodexCredentialStore::file},
        {"cli_auth_credentials_store = \"ephemeral\"", CodexCredentialStore::file},
        {"cli_auth_credentials_store = \"Keyring\"", CodexCredentialStore::file},
    };
    for (const auto& [text, store] : cases) {
        testing::writeFile(dir / "config.toml", text);
        EXPECT_EQ(codexCredentialStore(dir.path()), store) << text;
    }
    std::filesystem::remove(dir / "config.toml");
    std::filesystem::create_directory(dir / "config.toml");
    EXPECT_EQ(codexCredentialStore(dir.path()), CodexCredentialStore::file) << "a folder";
}

// A keyring of fixed items that records every read, for the layouts' edge cases.
class RecordingKeyring final : public Keyring {
public:
    std::map<std::string, support::Result<std::string, KeyringFailure>> items;
    std::vector<std::string> reads;

    support::Result<std::string, KeyringFailure> read(const std::string& service,
                                                      const std::string& account) override {
        reads.push_back(account);
        if (service != kCodexKeyringService) {
            return KeyringFailure::missing;
        }
        const auto found = items.find(account);
        return found == items.end() ? KeyringFailure::missing : found->second;
    }
};

TEST(ReadCodexKeyringSignIn, readsEitherLayoutAndStopsAtTheFirstFailure) {
    const std::filesystem::path home = "/nonexistent/codex-home";
    const std::string base = codexKeyringAccount(home);
    const std::string rev = base + "|v2|1750000000123456789|";
    using Items = std::map<std::string, support::Result<std::string, KeyringFailure>>;
    struct Case {
        const char* name;
        Items items;
        std::optional<CodexTokens> tokens;
        KeyringFailure failure = KeyringFailure::missing;
    };
    const std::string whole = R"({"tokens":{"access_token":"whole-tok","account_id":"acct"}})";
    const Case cases[] = {
        {"item by item, with account",
         {{base + "|v2|active", std::string("1750000000123456789")},
          {rev + "tokens.access_token", std::string("v2-tok")},
          {rev + "tokens.account_id", std::string("acct-2")}},
         CodexTokens{"v2-tok", "acct-2"}},
        {"item by item, without account",
         {{base + "|v2|active", std::string("1750000000123456789")},
          {rev + "tokens.access_token", std::string("v2-tok")}},
         CodexTokens{"v2-tok", std::nullopt}},
        {"item by item wins over a whole one left behind",
         {{base + "|v2|active", std::string("1750000000123456789")},
          {rev + "tokens.access_token", std::string("v2-tok")},
          {base, whole}},
         CodexTokens{"v2-tok", std::nullopt}},
        {"whole", {{base, whole}}, CodexTokens{"whole-tok", "acct"}},
        {"active revision without its token (an API key sign-in)",
         {{base + "|v2|active", std::string("1750000000123456789")}, {base, whole}},
         std::nullopt},
        {"a revision that is not digits names nothing",
         {{base + "|v2|active", std::string("1|tokens.access_token")}},
         std::nullopt},
        {"empty token", {{base, std::string(R"({"tokens":{"access_token":""}})")}}, std::nullopt},
        {"whole item that is not JSON", {{base, std::string("not json")}}, std::nullopt},
        {"a secret over 1 MiB",
         {{base, R"({"tokens":{"access_token":")" + std::string(1 << 20, 'a') + R"("}})"}},
         std::nullopt},
        {"locked revision",
         {{base + "|v2|active", KeyringFailure::locked}, {base, whole}},
         std::nullopt,
         KeyringFailure::locked},
        {"no keyring",
         {{base + "|v2|active", KeyringFailure::unavailable}},
         std::nullopt,
         KeyringFailure::unavailable},
        {"locked token",
         {{base + "|v2|active", std::string("1750000000123456789")},
          {rev + "tokens.access_token", KeyringFailure::locked}},
         std::nullopt,
         KeyringFailure::locked},
        {"locked account id",
         {{base + "|v2|active", std::string("1750000000123456789")},
          {rev + "tokens.access_token", std::string("v2-tok")},
          {rev + "tokens.account_id", KeyringFailure::locked}},
         std::nullopt,
         KeyringFailure::locked},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        RecordingKeyring keyring;
        keyring.items = c.items;
        const auto read = readCodexKeyringSignIn(keyring, home);
        ASSERT_EQ(read.ok(), c.tokens.has_value()) << c.name;
        if (c.tokens) {
            EXPECT_EQ(*read, *c.tokens) << c.name;
        } else {
            EXPECT_EQ(read.error(), c.failure) << c.name;
        }
    }

    // A keyring that cannot be reached is asked once, not once per item.
    RecordingKeyring unreachable;
    unreachable.items = {{base + "|v2|active", KeyringFailure::unavailable}};
    (void)readCodexKeyringSignIn(unreachable, home);
    EXPECT_EQ(unreachable.reads, std::vector<std::string>{base + "|v2|active"});
}

// The Keychain reader runs the real "security" tool on macOS; here a script in its place shows
// the arguments it is given and how its statuses are read.
TEST(KeychainToolKeyring, asksForTheServiceAndAccountAndReadsTheStatus) {
    TempDir dir;
    const auto tool = dir / "security";
    testing::writeScript(tool,
                         "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                         "case \"$5\" in\n"
                         "  found) printf 'the secret\\n'; exit 0;;\n"
                         "  refused) exit 51;;\n"
                         "  *) exit 44;;\n"
                         "esac\n");
    KeychainToolKeyring keyring(tool.string());

    const auto found = keyring.read("Codex Auth", "found");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, "the secret");
    EXPECT_EQ(testing::readFile(dir / "args"),
              "find-generic-password\n-s\nCodex Auth\n-a\nfound\n-w\n");
    const auto missing = keyring.read("Codex Auth", "cli|0123");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), KeyringFailure::missing);
    const auto refused = keyring.read("Codex Auth", "refused");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), KeyringFailure::locked);
    const auto absent = KeychainToolKeyring((dir / "no-such-tool").string()).read("a", "b");
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error(), KeyringFailure::unavailable);
}

// ---- A real Secret Service: GNOME Keyring on a private session bus ----
#if defined(__linux__)

constexpr double kNow = 1'750'000'000;
constexpr const char* kUsagePath = "/backend-api/wham/usage";
constexpr const char* kUsageReply = R"({"rate_limit":{"primary_window":{"used_percent":10}}})";
constexpr const char* kSecretsName = "org.freedesktop.secrets";

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Ends `pid` (SIGTERM, SIGKILL when it lingers) and reaps it.
void stopProcess(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    if (!waitUntil([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 10)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// A session bus of this test's own, kept for the whole suite: GLib keeps one connection to "the"
// session bus per process, so the bus must outlive every test that used it.
class PrivateBus {
public:
    PrivateBus() {
        const auto config = dir_ / "bus.conf";
        testing::writeFile(
            config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
                dir_.path().string() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n");
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string log = (dir_ / "bus.log").string();
        ::posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT, 0600);
        std::vector<std::string> args = {"dbus-daemon", "--config-file=" + config.string(),
                                         "--nofork", "--print-address=1"};
        auto argv = pointers(args);
        if (::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The address is its first line; read with a deadline so a daemon that never speaks
        // cannot hold the suite.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string line;
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (::read(out[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            line += c;
        }
        ::close(out[0]);
        address_ = line;
        if (address_.empty()) {
            return;
        }
        GError* error = nullptr;
        connection_.reset(g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        if (error != nullptr) {
            std::fprintf(stderr, "cannot connect to the private bus: %s\n", error->message);
            g_error_free(error);
        }
    }
    ~PrivateBus() {
        connection_.reset();
        stopProcess(pid_);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    GDBusConnection* connection() const { return connection_.get(); }
    std::string log() const { return testing::readFile(dir_ / "bus.log"); }

    bool nameHasOwner(const char* name) const {
        GVariant* reply = g_dbus_connection_call_sync(
            connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply == nullptr) {
            return false;
        }
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    // The object path the Secret Service gives the alias "default"; empty when it has none yet.
    std::string defaultCollection() const {
        GVariant* reply = g_dbus_connection_call_sync(
            connection(), kSecretsName, "/org/freedesktop/secrets",
            "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply == nullptr) {
            return {};
        }
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        std::string out = std::string(path) == "/" ? "" : path;
        g_variant_unref(reply);
        return out;
    }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
    std::unique_ptr<GDBusConnection, GObjectUnref> connection_;
};

// GNOME Keyring's Secret Service on the private bus, with its keyrings in `dataDir`. With
// `password` it creates (or opens) the login keyring unlocked, the way a desktop login does;
// without, an existing login keyring stays locked.
class KeyringDaemon {
public:
    KeyringDaemon(const PrivateBus& bus, const std::filesystem::path& dataDir,
                  const std::optional<std::string>& password)
        : bus_(bus), dir_(dataDir) {
        std::filesystem::create_directories(dir_ / "runtime");
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        const std::string log = (dir_ / "keyring.log").string();
        ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                           0600);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> args = {"gnome-keyring-daemon", "--foreground",
                                         "--components=secrets"};
        if (password) {
            args.emplace_back("--unlock");
        }
        std::vector<std::string> env = {
            "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
            "HOME=" + dir_.string(),
            "XDG_DATA_HOME=" + (dir_ / "data").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
            std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        };
        auto argv = pointers(args);
        auto envp = pointers(env);
        if (::posix_spawnp(&pid_, "gnome-keyring-daemon", &actions, nullptr, argv.data(),
                           envp.data()) != 0) {
            pid_ = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        // The password goes on its standard input, ended by closing it.
        if (password) {
            (void)!::write(in[1], password->data(), password->size());
        }
        ::close(in[1]);
        ready_ = pid_ > 0 && waitUntil([&] { return !bus.defaultCollection().empty(); }, 20);
    }
    ~KeyringDaemon() {
        stopProcess(pid_);
        // The next daemon can only take the name once this one has let go of it.
        waitUntil([this] { return !bus_.nameHasOwner(kSecretsName); }, 20);
    }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    bool ready() const { return ready_; }
    std::string log() const { return testing::readFile(dir_ / "keyring.log"); }

private:
    const PrivateBus& bus_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Stores an item the way Codex's "keyring" crate does: in the default collection, with the
// attributes service, username, target "default" and application "rust-keyring", no schema
// name, the crate's label and a "text/plain" secret.
bool storeLikeCodex(const std::string& account, const std::string& secret) {
    GError* error = nullptr;
    std::unique_ptr<SecretService, GObjectUnref> service(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service) {
        std::fprintf(stderr, "no Secret Service: %s\n", error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("Codex Auth"));
    g_hash_table_insert(attributes, const_cast<char*>("username"),
                        const_cast<char*>(account.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>("default"));
    g_hash_table_insert(attributes, const_cast<char*>("application"),
                        const_cast<char*>("rust-keyring"));
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = account + "@Codex Auth:default (keyring v3.6.3)";
    const gboolean stored =
        secret_service_store_sync(service.get(), nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value, nullptr, &error);
    if (!stored) {
        std::fprintf(stderr, "store failed: %s\n", error ? error->message : "");
        g_clear_error(&error);
    }
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    return stored;
}

// Codex's whole-document layout: the account's item holds auth.json's JSON.
bool storeWhole(const std::filesystem::path& codexHome, const std::string& document) {
    return storeLikeCodex(codexKeyringAccount(codexHome), document);
}

// Codex's item-by-item layout, as its current versions write it.
bool storeItemByItem(const std::filesystem::path& codexHome, const std::string& accessToken,
                     const std::optional<std::string>& accountId) {
    const std::string base = codexKeyringAccount(codexHome);
    const std::string revision = "1750000000123456789";
    const std::string prefix = base + "|v2|" + revision + "|";
    bool ok =
        storeLikeCodex(prefix + "tokens.id_token", "header.payload.signature") &&
        storeLikeCodex(prefix + "tokens.access_token", accessToken) &&
        storeLikeCodex(prefix + "tokens.refresh_token", "refresh-secret") &&
        storeLikeCodex(prefix + "manifest", R"({"auth_mode":"chatgpt","has_openai_api_key":false,)"
                                            R"("has_tokens":true,"has_account_id":)" +
                                                std::string(accountId ? "true" : "false") +
                                                R"(,"last_refresh":null})");
    if (accountId) {
        ok = ok && storeLikeCodex(prefix + "tokens.account_id", *accountId);
    }
    return ok && storeLikeCodex(base + "|v2|active", revision);
}

class SecretServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = new PrivateBus();
        if (!bus_->address().empty()) {
            busEnv_ = new ScopedEnv("DBUS_SESSION_BUS_ADDRESS", bus_->address());
        }
    }
    static void TearDownTestSuite() {
        delete busEnv_;
        busEnv_ = nullptr;
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(bus_->connection(), nullptr) << "dbus-daemon did not start: " << bus_->log();
    }

    // Starts GNOME Keyring with its login keyring unlocked (or, `unlocked` false, locked).
    void startKeyring(bool unlocked = true) {
        daemon_.reset();
        daemon_ = std::make_unique<KeyringDaemon>(
            *bus_, dir_ / "keyring",
            unlocked ? std::optional<std::string>("login password") : std::nullopt);
        ASSERT_TRUE(daemon_->ready()) << "gnome-keyring-daemon did not start: " << daemon_->log();
    }

    std::filesystem::path codexHome(const std::string& name, const char* store,
                                    const char* fileToken) {
        const auto home = dir_ / name;
        std::filesystem::create_directories(home);
        if (store != nullptr) {
            testing::writeFile(home / "config.toml",
                               std::string("cli_auth_credentials_store = \"") + store + "\"\n");
        }
        if (fileToken != nullptr) {
            testing::writeFile(home / "auth.json", std::string(R"({"tokens":{"access_token":")") +
                                                       fileToken +
                                                       R"(","account_id":"file-acct"}})");
        }
        return home;
    }

    // Asks the loopback feed with the sign-in of `home`; the token it was sent, or empty.
    std::pair<std::string, OpenAILiveReading> fetch(const std::filesystem::path& home) {
        server_.clearRequests();
        server_.route("GET", kUsagePath, Reply{200, kUsageReply});
        auto reading = fetchOpenAILive(home, server_.baseURL(), "1.2.3", clock_);
        const auto requests = server_.requests();
        std::string sent;
        if (!requests.empty()) {
            sent = requests.back().header("Authorization");
        }
        return {sent, std::move(reading)};
    }

    static PrivateBus* bus_;
    static ScopedEnv* busEnv_;
    TempDir dir_;
    std::unique_ptr<KeyringDaemon> daemon_;
    LoopbackServer server_;
    FakeClock clock_{kNow};
};

PrivateBus* SecretServiceTest::bus_ = nullptr;
ScopedEnv* SecretServiceTest::busEnv_ = nullptr;

TEST_F(SecretServiceTest, liveFeedIsAskedWithTheTokenCodexKeptInTheKeyring) {
    startKeyring();
    const auto whole = codexHome("whole", "keyring", nullptr);
    ASSERT_TRUE(storeWhole(
        whole, R"({"auth_mode":"chatgpt","OPENAI_API_KEY":null,"tokens":{"id_token":"x",)"
               R"("access_token":"keyring-tok","refresh_token":"r","account_id":"acct-k"},)"
               R"("last_refresh":"2025-06-01T00:00:00Z"})"));
    const auto [sent, reading] = fetch(whole);
    EXPECT_EQ(sent, "Bearer keyring-tok");
    EXPECT_EQ(reading.reason, "live");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("ChatGPT-Account-Id"), "acct-k");

    const auto split = codexHome("split", "keyring", nullptr);
    ASSERT_TRUE(storeItemByItem(split, "item-tok", "acct-i"));
    const auto [splitSent, splitReading] = fetch(split);
    EXPECT_EQ(splitSent, "Bearer item-tok");
    EXPECT_EQ(splitReading.reason, "live");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("ChatGPT-Account-Id"), "acct-i");
    EXPECT_TRUE(hasCodexSignIn(split));
}

TEST_F(SecretServiceTest, storeSettingEntryAndFileDecideTheToken) {
    startKeyring();
    const std::string notInKeyring(codexKeyringReason(KeyringFailure::missing));
    struct Case {
        const char* store;  // nullptr: no config.toml
        bool inKeyring;
        bool inFile;
        const char* token;   // sent as "Bearer <token>"; nullptr: nothing sent
        std::string reason;  // when nothing is sent
    };
    const Case cases[] = {
        {nullptr, true, true, "file-tok", {}},
        {nullptr, true, false, nullptr, "no Codex sign-in found"},
        {nullptr, false, true, "file-tok", {}},
        {nullptr, false, false, nullptr, "no Codex sign-in found"},
        {"file", true, true, "file-tok", {}},
        {"file", true, false, nullptr, "no Codex sign-in found"},
        {"file", false, true, "file-tok", {}},
        {"file", false, false, nullptr, "no Codex sign-in found"},
        {"keyring", true, true, "keyring-tok", {}},
        {"keyring", true, false, "keyring-tok", {}},
        {"keyring", false, true, nullptr, notInKeyring},
        {"keyring", false, false, nullptr, notInKeyring},
        {"auto", true, true, "keyring-tok", {}},
        {"auto", true, false, "keyring-tok", {}},
        {"auto", false, true, "file-tok", {}},
        {"auto", false, false, nullptr, "no Codex sign-in found"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = std::string(c.store ? c.store : "none") +
                                 (c.inKeyring ? " keyring" : "") + (c.inFile ? " file" : "");
        // A Codex folder of its own per case: its own keyring account too.
        const auto home =
            codexHome("home" + std::to_string(n++), c.store, c.inFile ? "file-tok" : nullptr);
        if (c.inKeyring) {
            ASSERT_TRUE(storeWhole(home, R"({"tokens":{"access_token":"keyring-tok"}})")) << name;
        }
        const auto [sent, reading] = fetch(home);
        if (c.token != nullptr) {
            EXPECT_EQ(sent, std::string("Bearer ") + c.token) << name;
            EXPECT_EQ(reading.reason, "live") << name;
        } else {
            EXPECT_EQ(sent, "") << name;
            EXPECT_EQ(reading.reason, c.reason) << name;
        }
        EXPECT_EQ(hasCodexSignIn(home), c.token != nullptr) << name;
    }
}

TEST_F(SecretServiceTest, lockedKeyringIsNamedAndNeverUnlocked) {
    startKeyring();
    const auto keyring = codexHome("keyring", "keyring", "file-tok");
    const auto autoWithFile = codexHome("auto-file", "auto", "file-tok");
    const auto autoAlone = codexHome("auto", "auto", nullptr);
    for (const auto& home : {keyring, autoWithFile, autoAlone}) {
        ASSERT_TRUE(storeWhole(home, R"({"tokens":{"access_token":"keyring-tok"}})"));
    }
    // After a restart without the login password the login keyring stays locked, as after a
    // login that did not unlock it.
    startKeyring(false);

    const std::string locked(codexKeyringReason(KeyringFailure::locked));
    const auto [sent, reading] = fetch(keyring);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(reading.reason, locked);
    EXPECT_NE(reading.reason.find("cli_auth_credentials_store = \"file\""), std::string::npos);
    EXPECT_EQ(fetch(autoWithFile).first, "Bearer file-tok");
    EXPECT_EQ(fetch(autoAlone).second.reason, locked);

    // Reading asked for no unlocking: the item is still locked for everyone.
    const auto direct = SecretServiceKeyring().read("Codex Auth", codexKeyringAccount(keyring));
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error(), KeyringFailure::locked);
}

TEST_F(SecretServiceTest, noSecretServiceOnTheBusIsNamed) {
    ASSERT_FALSE(bus_->nameHasOwner(kSecretsName));
    const auto keyring = codexHome("keyring", "keyring", "file-tok");
    const auto [sent, reading] = fetch(keyring);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(reading.reason, codexKeyringReason(KeyringFailure::unavailable));
    // "auto" then reads the file, as Codex does.
    EXPECT_EQ(fetch(codexHome("auto", "auto", "file-tok")).first, "Bearer file-tok");
    EXPECT_EQ(fetch(codexHome("auto-alone", "auto", nullptr)).second.reason,
              "no Codex sign-in found");
}

// Drops every method call to the connection it is added to: a service that never answers.
GDBusMessage* swallowCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

TEST_F(SecretServiceTest, aKeyringThatNeverAnswersIsGivenUpOn) {
    // A program that took the Secret Service's name and then hangs.
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, GObjectUnref> hung(g_dbus_connection_new_for_address_sync(
        bus_->address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    ASSERT_TRUE(hung) << (error ? error->message : "");
    g_dbus_connection_add_filter(hung.get(), swallowCalls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        hung.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kSecretsName, 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(reply, nullptr) << (error ? error->message : "");
    g_variant_unref(reply);

    const auto read = SecretServiceKeyring(0.5).read("Codex Auth", "cli|0123456789abcdef");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), KeyringFailure::unavailable);
    g_dbus_connection_close_sync(hung.get(), nullptr, nullptr);
    EXPECT_TRUE(waitUntil([] { return !bus_->nameHasOwner(kSecretsName); }, 20));
}

#endif  // __linux__

}  // namespace
}  // namespace nuvro::sources
