#include "support/settings_store.h"

#include "model/json_parse.h"
#include "model/utf8.h"
#include "support/atomic_file.h"
#include "support/json_readers.h"
#include "support/locations.h"
#include "support/read_file.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>
#include <utility>

#ifndef NUVRO_MAKER_HOST
#define NUVRO_MAKER_HOST "https://nuvro.example"
#endif

namespace nuvro::support {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDefaultClaudeAPIHost = "https://api.anthropic.com";
constexpr std::string_view kDefaultClaudeAuthHost = "https://console.anthropic.com";
constexpr std::string_view kDefaultChatGPTHost = "https://chatgpt.com";
constexpr std::string_view kDefaultClaudeWebHost = "https://claude.ai";
// A settings file this small and shallow stays small when indented.
constexpr std::size_t kPrettyUpToBytes = 64 * 1024;
constexpr int kPrettyUpToDepth = 8;
constexpr std::string_view kDefaultMakerHost = NUVRO_MAKER_HOST;
constexpr std::string_view kDefaultClaudeOAuthClientId = "9d1c250a-e61b-44d9-88ed-5944d1962f5e";

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Renames an unusable settings file out of the way (never over another saved copy). A file that
// is already gone needs no rescue.
bool moveAside(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) {
        return true;
    }
    const std::string base = file.string() + ".corrupt-" + utcStamp();
    fs::path aside = base;
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = base + "-" + std::to_string(n);
    }
    return ::rename(file.c_str(), aside.c_str()) == 0 || errno == ENOENT;
}

std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace

SettingsStore::SettingsStore(fs::path file, Access access)
    : file_(std::move(file)), access_(access) {
    auto values = std::make_shared<nlohmann::json>(nlohmann::json::object());
    const auto text = readRegularFile(file_, kSettingsFileLimit);
    if (text || text.error() != ReadFailure::missing) {
        auto doc = text ? parseJSONObject(*text) : std::nullopt;
        if (doc) {
            *values = std::move(*doc);
        } else {
            moveAsideFirst_ = true;
        }
    }
    values_ = std::move(values);
}

SettingsStore::Values SettingsStore::snapshot() const {
    std::lock_guard lock(snapshotMutex_);
    return values_;
}

const nlohmann::json* SettingsStore::find(std::string_view key, const Values& values) const {
    const auto it = values->find(std::string(key));
    return it == values->end() ? nullptr : &*it;
}

std::optional<bool> SettingsStore::boolean(std::string_view key) const {
    const Values values = snapshot();
    const auto* value = find(key, values);
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<double> SettingsStore::number(std::string_view key) const {
    const Values values = snapshot();
    const auto* value = find(key, values);
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

std::optional<std::string> SettingsStore::string(std::string_view key) const {
    const Values values = snapshot();
    const auto* value = find(key, values);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

bool SettingsStore::setBoolean(std::string_view key, bool value) {
    return change(key, nlohmann::json(value));
}

bool SettingsStore::setNumber(std::string_view key, double value) {
    // JSON has no NaN or infinity; it would come back as null.
    if (!std::isfinite(value)) {
        return false;
    }
    return change(key, nlohmann::json(value));
}

bool SettingsStore::setString(std::string_view key, std::string_view value) {
    if (!model::isValidUTF8(value)) {
        return false;
    }
    return change(key, nlohmann::json(std::string(value)));
}

bool SettingsStore::remove(std::string_view key) {
    return change(key, std::nullopt);
}

// Builds the next snapshot from the current one, publishes it, then writes it out. Writers are
// serialised, so no change is lost and the last file written holds the newest snapshot.
bool SettingsStore::change(std::string_view key, const std::optional<nlohmann::json>& value) {
    if (!model::isValidUTF8(key)) {
        return false;
    }
    std::lock_guard writer(writeMutex_);
    auto next = std::make_shared<nlohmann::json>(*snapshot());
    if (value) {
        (*next)[std::string(key)] = *value;
    } else {
        next->erase(std::string(key));
    }
    {
        std::lock_guard lock(snapshotMutex_);
        values_ = next;
    }
    return persist(*next);
}

// Called with writeMutex_ held.
bool SettingsStore::persist(const nlohmann::json& values) {
    if (access_ == Access::readOnly) {
        return true;  // kept in memory only, by design
    }
    // Pretty-printed for a person who opens the file, unless that would blow a large or deeply
    // nested file up (indentation grows with depth on every line): then compact.
    std::string text = values.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() <= kPrettyUpToBytes && model::jsonNestingWithin(text, kPrettyUpToDepth)) {
        text = values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    text.push_back('\n');
    if (moveAsideFirst_) {
        if (!moveAside(followedTarget(file_))) {
            return false;  // never overwrite what we could not keep
        }
        moveAsideFirst_ = false;
    }
    // A linked settings file (a dotfile manager's) stays linked: its target is replaced.
    return !writeFileAtomically(file_, text,
                                {.mode = 0600, .link = LinkAtName::follow, .createFolders = true});
}

std::string SettingsStore::host(std::string_view key, std::string_view fallback) const {
    std::string stored = withoutTrailingSlashes(string(key).value_or(""));
    return stored.empty() ? withoutTrailingSlashes(std::string(fallback)) : stored;
}

std::string SettingsStore::claudeAPIHost() const {
    return host(kClaudeAPIHostKey, kDefaultClaudeAPIHost);
}

std::string SettingsStore::claudeAuthHost() const {
    return host(kClaudeAuthHostKey, kDefaultClaudeAuthHost);
}

std::string SettingsStore::chatGPTHost() const {
    return host(kChatGPTHostKey, kDefaultChatGPTHost);
}

std::string SettingsStore::makerHost() const {
    return host(kMakerHostKey, kDefaultMakerHost);
}

std::string SettingsStore::claudeWebHost() const {
    return host(kClaudeWebHostKey, kDefaultClaudeWebHost);
}

std::string SettingsStore::claudeOAuthClientId() const {
    std::string stored = string(kClaudeOAuthClientIdKey).value_or("");
    return stored.empty() ? std::string(kDefaultClaudeOAuthClientId) : stored;
}

SettingsStore& sharedSettings() {
    static SettingsStore store(settingsFile());
    return store;
}

}  // namespace nuvro::support
