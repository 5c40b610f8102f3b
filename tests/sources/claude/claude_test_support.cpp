#include "claude_test_support.h"

namespace nuvro::testing {

FakeSecurityTool::FakeSecurityTool(const std::filesystem::path& folder)
    : folder_(folder), tool_(folder / "security") {
    const std::string dir = folder.string();
    writeScript(tool_, "dir='" + dir + "'\n" + R"sh(
for a in "$@"; do printf '%s\n' "$a" >> "$dir/argv.log"; done
echo -- >> "$dir/argv.log"
if [ "$1" = "-i" ]; then
    cat > "$dir/stdin.log"
    [ -f "$dir/write-status" ] && exit "$(cat "$dir/write-status")"
    exit 0
fi
for a in "$@"; do
    if [ "$a" = "-w" ]; then
        [ -f "$dir/secret" ] || exit 44
        cat "$dir/secret"
        exit 0
    fi
done
[ -f "$dir/attributes" ] || exit 44
cat "$dir/attributes"
)sh");
}

void FakeSecurityTool::setSecret(const std::string& text) const {
    writeFile(folder_ / "secret", text);
}

void FakeSecurityTool::setAttributes(const std::string& text) const {
    writeFile(folder_ / "attributes", text);
}

void FakeSecurityTool::setWriteStatus(int status) const {
    writeFile(folder_ / "write-status", std::to_string(status));
}

std::string FakeSecurityTool::argvLog() const {
    return readFile(folder_ / "argv.log");
}

std::string FakeSecurityTool::stdinLog() const {
    return readFile(folder_ / "stdin.log");
}

nlohmann::json signInDocument(const std::string& accessToken,
                              const std::optional<std::string>& refreshToken,
                              std::optional<double> expiresAtMs) {
    nlohmann::json oauth = {{"accessToken", accessToken},
                            {"rateLimitTier", "default_claude_max_20x"},
                            {"scopes", {"user:inference", "user:profile"}}};
    if (refreshToken) {
        oauth["refreshToken"] = *refreshToken;
    }
    if (expiresAtMs) {
        oauth["expiresAt"] = static_cast<std::int64_t>(*expiresAtMs);
    }
    return {{"claudeAiOauth", oauth}, {"mcpOAuth", {{"kept", true}}}};
}

ClaudeWorld::ClaudeWorld()
    : settings(std::make_unique<support::SettingsStore>(tmp / "settings.json")),
      secrets(std::make_unique<sources::NoSecretStore>()),
      configDir(tmp / "claude"),
      appDir(tmp / "app") {
    settings->setString(support::kClaudeAPIHostKey, server.baseURL());
    settings->setString(support::kClaudeAuthHostKey, server.baseURL());
    std::filesystem::create_directories(configDir);
    std::filesystem::create_directories(appDir);
    // No Claude Code program unless a test puts one there.
    executables = {tmp / "bin/claude"};
}

sources::ClaudeSourceConfig ClaudeWorld::config() {
    return sources::ClaudeSourceConfig{
        .clock = clock,
        .settings = *settings,
        .secrets = *secrets,
        .log = log.sink(),
        .configDir = configDir,
        .appDir = appDir,
        .claudeExecutables = executables,
        .claudeCodeRuns = [this] { return claudeCodeRunning.load(); }};
}

void ClaudeWorld::writeCredentials(const nlohmann::json& document) const {
    writeFile(configDir / ".credentials.json", document.dump());
}

nlohmann::json ClaudeWorld::storedCredentials() const {
    return nlohmann::json::parse(readFile(configDir / ".credentials.json"), nullptr, false);
}

std::vector<ReceivedRequest> ClaudeWorld::requestsTo(const std::string& path) const {
    std::vector<ReceivedRequest> out;
    for (auto& request : server.requests()) {
        if (request.path == path) {
            out.push_back(std::move(request));
        }
    }
    return out;
}

void ClaudeWorld::useKeychain(const FakeSecurityTool& tool) {
    secrets = std::make_unique<sources::KeychainToolStore>(tool.path().string());
}

}  // namespace nuvro::testing
