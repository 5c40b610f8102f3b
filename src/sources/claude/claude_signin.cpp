#include "sources/claude/claude_signin.h"

#include "model/unicode_text.h"
#include "support/atomic_file.h"
#include "support/json_readers.h"
#include "support/read_file.h"
#include "support/tool_runner.h"

#include <regex>
#include <utility>

namespace nuvro::sources {
namespace {

// The security tool reads interactive commands with a 4096-byte buffer: a longer line would be
// split and its tail run as a second command.
constexpr std::size_t kMaxInteractiveLine = 4095;  // line feed included

// Quoted for the security tool's own line splitter: inside double quotes a backslash takes the
// next character literally, so only '\' and '"' need escaping. Line breaks and NUL cannot be
// carried at all.
std::optional<std::string> securityQuoted(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '\n' || c == '\r' || c == '\0') {
            return std::nullopt;
        }
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

bool saveToFile(const std::filesystem::path& configDir, const std::string& bytes) {
    // The secret goes into a file made here and now (never through a link planted at either
    // name), readable by the owner alone from its first byte; a link at the name is replaced.
    const std::string temporary = std::string(kClaudeCredentialsFile) + ".nuvro";
    return !support::writeFileAtomically(
        configDir / kClaudeCredentialsFile, bytes,
        {.mode = 0600, .link = support::LinkAtName::replace, .tempName = temporary});
}

}  // namespace

KeychainToolStore::KeychainToolStore(std::string toolPath) : toolPath_(std::move(toolPath)) {}

std::optional<std::string> KeychainToolStore::readSecret(const std::string& service) {
    auto result = support::runTool(toolPath_, {"find-generic-password", "-s", service, "-w"});
    if (result.status != 0) {
        return std::nullopt;
    }
    return std::move(result.output);
}

std::optional<std::string> KeychainToolStore::readAccount(const std::string& service) {
    // Without "-w" the tool prints the item's attributes; its exit status does not matter here.
    const auto result = support::runTool(toolPath_, {"find-generic-password", "-s", service});
    static const std::regex account(R"re("acct"<blob>="([^"]*)")re");
    std::smatch match;
    if (!std::regex_search(result.output, match, account)) {
        return std::nullopt;
    }
    return match[1].str();
}

std::optional<std::string> KeychainToolStore::addCommandLine(
    const std::string& service, const std::optional<std::string>& account,
    const std::string& secret) {
    std::string line = "add-generic-password -U";
    // The account pair stands ahead of "-s" so that "-s" is directly followed by the service.
    if (account) {
        const auto a = securityQuoted(*account);
        if (!a) {
            return std::nullopt;
        }
        line += " -a " + *a;
    }
    const auto s = securityQuoted(service);
    const auto w = securityQuoted(secret);
    if (!s || !w) {
        return std::nullopt;
    }
    line += " -s " + *s + " -w " + *w + "\n";
    if (line.size() > kMaxInteractiveLine) {
        return std::nullopt;
    }
    return line;
}

bool KeychainToolStore::writeSecret(const std::string& service,
                                    const std::optional<std::string>& account,
                                    const std::string& secret) {
    const auto line = addCommandLine(service, account, secret);
    if (!line) {
        return false;
    }
    // In interactive mode the tool exits with the status of the last command it ran.
    return support::runTool(toolPath_, {"-i"}, *line).status == 0;
}

SecretStore& defaultSecretStore() {
#if defined(__APPLE__)
    static KeychainToolStore store("/usr/bin/security");
#else
    static NoSecretStore store;
#endif
    return store;
}

ClaudeSignIn readClaudeSignIn(SecretStore& secrets, const std::filesystem::path& configDir) {
    const std::string service(kClaudeKeychainService);
    if (const auto secret = secrets.readSecret(service)) {
        const auto text = model::trimWhiteSpace(*secret);
        if (auto document = text.empty() ? std::nullopt : support::parseJSONObject(text)) {
            return {std::move(document), true, secrets.readAccount(service), "keychain"};
        }
    }
    if (const auto text = support::readRegularFile(configDir / kClaudeCredentialsFile,
                                                   support::kSignInFileLimit)) {
        if (auto document = support::parseJSONObject(*text)) {
            return {std::move(document), false, std::nullopt, "file"};
        }
    }
    return {std::nullopt, false, std::nullopt, std::string(kClaudeNotSignedIn)};
}

bool saveClaudeSignIn(SecretStore& secrets, const std::filesystem::path& configDir,
                      const nlohmann::json& document, bool inKeychain,
                      const std::optional<std::string>& account) {
    std::string bytes;
    try {
        bytes = document.dump();  // compact; throws on text that is not valid UTF-8
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    if (inKeychain) {
        return secrets.writeSecret(std::string(kClaudeKeychainService), account, bytes);
    }
    return saveToFile(configDir, bytes);
}

nlohmann::json oauthSection(const nlohmann::json& document) {
    const auto* section = support::jsonMember(document, "claudeAiOauth");
    if (section != nullptr && section->is_object()) {
        return *section;
    }
    return nlohmann::json::object();
}

std::optional<std::string> oauthAccessToken(const nlohmann::json& document) {
    const auto* section = support::jsonMember(document, "claudeAiOauth");
    auto token = section == nullptr
                     ? std::nullopt
                     : support::jsonText(support::jsonMember(*section, "accessToken"));
    // Claude Code signs out by emptying the token: that is no token at all.
    return token && !token->empty() ? token : std::nullopt;
}

}  // namespace nuvro::sources
