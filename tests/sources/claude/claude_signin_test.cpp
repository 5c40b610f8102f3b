#include "sources/claude/claude_signin.h"

#include "claude_test_support.h"
#include "testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace nuvro::sources {
namespace {

using testing::FakeSecurityTool;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const std::string kKeychainDoc = R"({"claudeAiOauth":{"accessToken":"kc-token"}})";
const std::string kFileDoc = R"({"claudeAiOauth":{"accessToken":"file-token"}})";
const std::string kAttributesWithAccount =
    "keychain: \"/Users/me/Library/Keychains/login.keychain-db\"\n"
    "attributes:\n"
    "    \"acct\"<blob>=\"me@example.com\"\n"
    "    \"svce\"<blob>=\"Claude Code-credentials\"\n";

mode_t modeOf(const std::filesystem::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

struct ReadCase {
    const char* name;
    std::optional<std::string> keychain;    // the item's secret; absent: no item
    std::optional<std::string> attributes;  // attribute output; absent: the query fails
    std::optional<std::string> file;        // ".credentials.json"; absent: no file
    std::string origin;
    bool inKeychain;
    std::optional<std::string> account;
    std::optional<std::string> token;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadSignIn : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSignIn, FindsTheSignInWhereClaudeCodeKeepsIt) {
    const auto& c = GetParam();
    TempDir tmp;
    FakeSecurityTool tool(tmp.path());
    if (c.keychain) {
        tool.setSecret(*c.keychain);
    }
    if (c.attributes) {
        tool.setAttributes(*c.attributes);
    }
    if (c.file) {
        writeFile(tmp / "claude/.credentials.json", *c.file);
    }
    KeychainToolStore store(tool.path().string());

    const auto signIn = readClaudeSignIn(store, tmp / "claude");

    EXPECT_EQ(signIn.origin, c.origin);
    EXPECT_EQ(signIn.inKeychain, c.inKeychain);
    EXPECT_EQ(signIn.account, c.account);
    EXPECT_EQ(signIn.document.has_value(), c.token.has_value());
    if (signIn.document) {
        EXPECT_EQ(oauthAccessToken(*signIn.document), c.token);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSignIn,
    ::testing::Values(ReadCase{"KeychainWinsOverFile", kKeychainDoc, kAttributesWithAccount,
                               kFileDoc, "keychain", true, "me@example.com", "kc-token"},
                      ReadCase{"KeychainOutputIsTrimmed", "  \n" + kKeychainDoc + " \n\n",
                               kAttributesWithAccount, std::nullopt, "keychain", true,
                               "me@example.com", "kc-token"},
                      ReadCase{"AttributesWithoutAccount", kKeychainDoc,
                               "attributes:\n    \"svce\"<blob>=\"Claude Code-credentials\"\n",
                               std::nullopt, "keychain", true, std::nullopt, "kc-token"},
                      ReadCase{"EmptyAccountIsAnAccount", kKeychainDoc, "    \"acct\"<blob>=\"\"\n",
                               std::nullopt, "keychain", true, "", "kc-token"},
                      ReadCase{"AttributeQueryFailing", kKeychainDoc, std::nullopt, std::nullopt,
                               "keychain", true, std::nullopt, "kc-token"},
                      ReadCase{"NoItemFallsBackToFile", std::nullopt, std::nullopt, kFileDoc,
                               "file", false, std::nullopt, "file-token"},
                      ReadCase{"ItemNotJSONFallsBackToFile", "not json", kAttributesWithAccount,
                               kFileDoc, "file", false, std::nullopt, "file-token"},
                      ReadCase{"ItemHoldingArrayFallsBackToFile", "[1,2]", kAttributesWithAccount,
                               kFileDoc, "file", false, std::nullopt, "file-token"},
                      ReadCase{"EmptyItemAndNoFile", "\n", kAttributesWithAccount, std::nullopt,
                               std::string(kClaudeNotSignedIn), false, std::nullopt, std::nullopt},
                      ReadCase{"FileHoldingArray", std::nullopt, std::nullopt,
                               "[{\"claudeAiOauth\":{}}]", std::string(kClaudeNotSignedIn), false,
                               std::nullopt, std::nullopt},
                      ReadCase{"NothingAnywhere", std::nullopt, std::nullopt, std::nullopt,
                               std::string(kClaudeNotSignedIn), false, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSignIn, AsksTheToolForThePasswordThenForTheAttributes) {
    TempDir tmp;
    FakeSecurityTool tool(tmp.path());
    tool.setSecret(kKeychainDoc);
    tool.setAttributes(kAttributesWithAccount);
    KeychainToolStore store(tool.path().string());

    readClaudeSignIn(store, tmp / "claude");

    EXPECT_EQ(tool.argvLog(),
              "find-generic-password\n-s\nClaude Code-credentials\n-w\n--\n"
              "find-generic-password\n-s\nClaude Code-credentials\n--\n");
}

TEST(ReadSignIn, WithoutAKeychainTheFileIsUsed) {
    TempDir tmp;
    writeFile(tmp / ".credentials.json", kFileDoc);
    NoSecretStore store;

    const auto signIn = readClaudeSignIn(store, tmp.path());

    EXPECT_EQ(signIn.origin, "file");
    EXPECT_FALSE(signIn.inKeychain);
    EXPECT_EQ(oauthAccessToken(*signIn.document), "file-token");
    EXPECT_FALSE(store.writeSecret("Claude Code-credentials", std::nullopt, "{}"));
}

struct KeychainSaveCase {
    const char* name;
    std::optional<std::string> account;
    std::string expectedLine;
};

void PrintTo(const KeychainSaveCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveToKeychain : public ::testing::TestWithParam<KeychainSaveCase> {};

TEST_P(SaveToKeychain, HandsTheCommandToTheToolOnStandardInput) {
    const auto& c = GetParam();
    TempDir tmp;
    FakeSecurityTool tool(tmp.path());
    KeychainToolStore store(tool.path().string());
    const auto document =
        nlohmann::json::parse(R"({"claudeAiOauth":{"accessToken":"s3cr\"et\\"}})");

    EXPECT_TRUE(saveClaudeSignIn(store, tmp / "claude", document, true, c.account));

    EXPECT_EQ(tool.argvLog(), "-i\n--\n");
    EXPECT_THAT(tool.argvLog(), Not(HasSubstr("s3cr")));
    EXPECT_EQ(tool.stdinLog(), c.expectedLine);
    EXPECT_FALSE(std::filesystem::exists(tmp / "claude/.credentials.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveToKeychain,
    ::testing::Values(
        KeychainSaveCase{"WithAccount", "me@example.com",
                         R"(add-generic-password -U -a "me@example.com" -s )"
                         R"("Claude Code-credentials" -w )"
                         R"("{\"claudeAiOauth\":{\"accessToken\":\"s3cr\\\"et\\\\\"}}")"
                         "\n"},
        KeychainSaveCase{"WithoutAccount", std::nullopt,
                         R"(add-generic-password -U -s "Claude Code-credentials" -w )"
                         R"("{\"claudeAiOauth\":{\"accessToken\":\"s3cr\\\"et\\\\\"}}")"
                         "\n"},
        KeychainSaveCase{"EmptyAccount", "",
                         R"(add-generic-password -U -a "" -s "Claude Code-credentials" -w )"
                         R"("{\"claudeAiOauth\":{\"accessToken\":\"s3cr\\\"et\\\\\"}}")"
                         "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveToKeychain, ReportsTheToolsFailure) {
    TempDir tmp;
    FakeSecurityTool tool(tmp.path());
    tool.setWriteStatus(45);
    KeychainToolStore store(tool.path().string());

    EXPECT_FALSE(saveClaudeSignIn(store, tmp.path(), nlohmann::json::object(), true, "me"));
}

TEST(SaveToKeychain, RefusesWhatTheToolCouldNotReadAsOneLine) {
    TempDir tmp;
    FakeSecurityTool tool(tmp.path());
    KeychainToolStore store(tool.path().string());
    const nlohmann::json longDocument = {
        {"claudeAiOauth", {{"accessToken", std::string(5000, 'a')}}}};

    EXPECT_FALSE(saveClaudeSignIn(store, tmp.path(), longDocument, true, std::nullopt));
    EXPECT_FALSE(saveClaudeSignIn(store, tmp.path(), nlohmann::json::object(), true, "two\nlines"));
    EXPECT_EQ(tool.argvLog(), "");  // the tool never ran
}

class SaveToFile : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(file, kFileDoc);
        ::chmod(file.c_str(), 0644);
    }

    TempDir tmp;
    NoSecretStore store;
    std::filesystem::path file = tmp / ".credentials.json";
};

TEST_F(SaveToFile, ReplacesTheFileInOneStepReadableByTheOwnerOnly) {
    // A second name for the old file: an in-place rewrite would change what it shows.
    std::filesystem::create_hard_link(file, tmp / "old-link");
    const auto document = testing::signInDocument("new-token", "refresh", 1.0e12);

    ASSERT_TRUE(saveClaudeSignIn(store, tmp.path(), document, false, std::nullopt));

    EXPECT_EQ(readFile(file), document.dump());
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(readFile(tmp / "old-link"), kFileDoc);
    EXPECT_FALSE(std::filesystem::exists(tmp / ".credentials.json.nuvro"));
    const auto reread = readClaudeSignIn(store, tmp.path());
    EXPECT_EQ(reread.document, document);  // unknown members kept
}

// A link at the temporary name or at the sign-in's own name is replaced, never written
// through: the file it points at stays as it was.
TEST_F(SaveToFile, DoesNotFollowALinkPlantedAtEitherName) {
    for (const char* name : {".credentials.json.nuvro", ".credentials.json"}) {
        SCOPED_TRACE(name);
        writeFile(tmp / "victim", "untouched");
        ::chmod((tmp / "victim").c_str(), 0644);
        std::filesystem::remove(tmp / name);
        std::filesystem::create_symlink(tmp / "victim", tmp / name);

        ASSERT_TRUE(
            saveClaudeSignIn(store, tmp.path(), nlohmann::json::object(), false, std::nullopt));

        EXPECT_EQ(readFile(tmp / "victim"), "untouched");
        EXPECT_EQ(modeOf(tmp / "victim"), 0644u);
        EXPECT_FALSE(std::filesystem::is_symlink(file));
        EXPECT_EQ(readFile(file), "{}");
        EXPECT_EQ(modeOf(file), 0600u);
    }
}

TEST_F(SaveToFile, AFailedSaveLeavesTheOldFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        nlohmann::json document;
    };
    const Case cases[] = {
        {"temporary name taken by a folder",
         [&] { std::filesystem::create_directories(tmp / ".credentials.json.nuvro/x"); },
         nlohmann::json::object()},
        {"document not serialisable", [] {},
         nlohmann::json{{"claudeAiOauth", {{"accessToken", std::string("\xff\xfe")}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_FALSE(saveClaudeSignIn(store, tmp.path(), c.document, false, std::nullopt));
        EXPECT_EQ(readFile(file), kFileDoc);
        EXPECT_EQ(modeOf(file), 0644u);
    }
}

TEST(OAuthSection, ReadsOnlyAnObjectAndATextToken) {
    struct Case {
        const char* document;
        nlohmann::json section;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {R"({"claudeAiOauth":{"accessToken":"t","x":1}})", {{"accessToken", "t"}, {"x", 1}}, "t"},
        {R"({"claudeAiOauth":"text"})", nlohmann::json::object(), std::nullopt},
        {R"({"claudeAiOauth":{"accessToken":42}})", {{"accessToken", 42}}, std::nullopt},
        {R"({})", nlohmann::json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const auto document = nlohmann::json::parse(c.document);
        EXPECT_EQ(oauthSection(document), c.section);
        EXPECT_EQ(oauthAccessToken(document), c.token);
    }
}

}  // namespace
}  // namespace nuvro::sources
