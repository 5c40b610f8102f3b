/*
 * Checks the store that keeps settings as one JSON object in a file. Getters return an empty
 * optional for a missing key or a value of another type, and setters change the value in memory,
 * write the file at once and report whether that worked. The tests compare the store, the bytes on
 * disk and the other names in the folder, often through a second store opened on the same path.
 * Much of the effort goes into what must survive: unknown keys, unusable files, links and the old
 * file when a write fails.
 */
#include "support/settings_store.h"

#include "testing/hostile_files.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::support {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Lists the files the store has moved aside. Only the fixed start of the name is matched, as the
// rest differs from copy to copy.
std::vector<fs::path> corruptCopies(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& name : testing::namesIn(folder)) {
        if (name.rfind("settings.json.corrupt-", 0) == 0) {
            out.push_back(folder / name);
        }
    }
    return out;
}

TEST(SettingsStore, valuesSurviveReopenWithTheirTypes) {
    TempDir dir;
    const auto file = dir / "config/nuvro-link/settings.json";  // folders created on write
    {
        SettingsStore store(file);
        EXPECT_TRUE(store.setBoolean(kShowClaudeKey, false));
        // The fraction .125 is one eighth, which a double holds exactly, so the comparison after
        // reopening can ask for strict equality.
        EXPECT_TRUE(store.setNumber(kClaudeWeeklyAnchorKey, 1735689600.125));
        EXPECT_TRUE(store.setString(kEditionKey, "plumo"));
        EXPECT_TRUE(store.setString(kBackKey, "match"));
        EXPECT_TRUE(store.remove(kBackKey));
    }
    // The first store is gone by now, so these values can only have come from the file.
    SettingsStore reopened(file);
    EXPECT_EQ(reopened.boolean(kShowClaudeKey), false);
    EXPECT_EQ(reopened.number(kClaudeWeeklyAnchorKey), 1735689600.125);
    EXPECT_EQ(reopened.string(kEditionKey), "plumo");
    EXPECT_EQ(reopened.string(kBackKey), std::nullopt);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask leaves just the permission bits. The file must be readable and writable by its
    // owner and closed to everybody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SettingsStore, valueOfAnotherTypeReadsAsAbsent) {
    TempDir dir;
    const auto file = dir / "settings.json";
    // No value is converted: the text "false", the numbers 1 and 0 and the value true each have a
    // near match in the type asked for, and still read as absent.
    writeFile(file, R"({"showClaude":"false","showOpenAI":1,"welcomeDone":0,
                        "claudeWeeklyAnchor":true,"edition":7,"front":null,"n":2})");
    SettingsStore store(file);
    EXPECT_EQ(store.boolean(kShowClaudeKey), std::nullopt);
    EXPECT_EQ(store.boolean(kShowOpenAIKey), std::nullopt);
    EXPECT_EQ(store.boolean(kWelcomeDoneKey), std::nullopt);
    EXPECT_EQ(store.number(kClaudeWeeklyAnchorKey), std::nullopt);
    EXPECT_EQ(store.string(kEditionKey), std::nullopt);
    EXPECT_EQ(store.string(kFrontKey), std::nullopt);
    EXPECT_EQ(store.number("n"), 2.0);  // integers are numbers
    EXPECT_EQ(store.boolean("missing"), std::nullopt);
}

TEST(SettingsStore, unknownKeysAreKeptOnRewrite) {
    TempDir dir;
    const auto file = dir / "settings.json";
    writeFile(file, R"({"someoneElses":{"nested":[1,2]},"edition":"nuvro"})");
    SettingsStore store(file);
    ASSERT_TRUE(store.setString(kEditionKey, "vintle"));
    // Compared as parsed values, because the rewrite is free to change spacing and line breaks.
    const auto saved = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(saved["someoneElses"], nlohmann::json::parse(R"({"nested":[1,2]})"));
    EXPECT_EQ(saved["edition"], "vintle");
}

TEST(SettingsStore, unusableFileGivesDefaultsAndIsMovedAsideBeforeFirstWrite) {
    // Each text is unusable for a different reason: cut off, not an object at the top level,
    // empty, too deep or too large. In the last one the value of x alone is 1 << 20 = 1'048'576
    // characters, exactly 1 MiB, so the braces and keys around it push the file over the limit.
    const std::string contents[] = {
        "{\"edition\": \"plumo\",", "[1,2,3]", "\"text\"", "",
        // Too deep to be a settings file (and to copy without overflowing the stack).
        "{\"edition\":\"plumo\",\"x\":" + std::string(100'000, '[') + std::string(100'000, ']') +
            "}",
        // Over the 1 MiB a settings file may hold.
        "{\"edition\":\"plumo\",\"x\":\"" + std::string(1 << 20, 'x') + "\"}"};
    for (const auto& content : contents) {
        SCOPED_TRACE(content);
        TempDir dir;
        const auto file = dir / "settings.json";
        writeFile(file, content);
        SettingsStore store(file);
        EXPECT_EQ(store.string(kEditionKey), std::nullopt);
        // Reading alone never touches the file.
        EXPECT_EQ(readFile(file), content);
        EXPECT_TRUE(corruptCopies(dir.path()).empty());

        ASSERT_TRUE(store.setBoolean(kWelcomeDoneKey, true));
        const auto copies = corruptCopies(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        // The copy must match byte for byte, so that its owner can still repair it by hand.
        EXPECT_EQ(readFile(copies[0]), content);
        // The new file starts from nothing. The edition visible in some of the broken texts is not
        // rescued.
        EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json({{"welcomeDone", true}}));

        // Only the first write moves anything aside.
        ASSERT_TRUE(store.setBoolean(kWelcomeDoneKey, false));
        EXPECT_EQ(corruptCopies(dir.path()).size(), 1u);
    }
}

// A process that only reads sees its own changes but never writes: not the file, not a copy of
// an unusable one, not a missing one.
TEST(SettingsStore, aReadOnlyStoreKeepsChangesInMemoryAndWritesNothing) {
    const struct {
        const char* name;
        // An empty optional means that no file is created, unlike an empty text, which would
        // create an empty one.
        std::optional<std::string> content;
    } cases[] = {{"usable", R"({"edition":"plumo"})"}, {"unusable", "[1,2"}, {"missing", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "settings.json";
        if (c.content) {
            writeFile(file, *c.content);
        }
        SettingsStore store(file, SettingsStore::Access::readOnly);

        // With read-only access true means the change was taken into memory; it does not say that
        // anything reached the disk.
        EXPECT_TRUE(store.setNumber(kClaudeWeeklyAnchorKey, 1'750'000'000));
        EXPECT_TRUE(store.remove(kEditionKey));
        EXPECT_EQ(store.number(kClaudeWeeklyAnchorKey), 1'750'000'000);
        EXPECT_EQ(store.string(kEditionKey), std::nullopt);
        // Counting every entry also catches a lock, a temporary file or a moved copy, which a look
        // at the settings file alone would miss.
        std::vector<std::filesystem::path> entries(std::filesystem::directory_iterator(dir.path()),
                                                   std::filesystem::directory_iterator());
        EXPECT_EQ(entries.size(), c.content ? 1u : 0u);
        if (c.content) {
            EXPECT_EQ(readFile(file), *c.content);
        }
    }
}

// Found by fuzzing: a small file nested deep (or a large one) must not be blown up by the
// indentation of the rewrite; such a file is written back compact.
TEST(SettingsStore, aRewriteStaysAboutTheSizeOfWhatWasRead) {
    TempDir dir;
    const auto file = dir / "settings.json";
    std::string deep;
    // Two hundred levels of "[1," make 600 characters; with the inner 1 and 200 closing brackets
    // the value has 801. The limit below is then 2 * (801 + 40) = 1'682 characters. Indented by
    // two spaces a level, with each element on its own line, the same value would take over
    // 100'000.
    for (int i = 0; i < 200; ++i) {
        deep += "[1,";
    }
    deep += "1" + std::string(200, ']');
    writeFile(file, "{\"keep\":" + deep + "}");
    SettingsStore store(file);
    ASSERT_TRUE(store.setBoolean(kWelcomeDoneKey, true));
    const std::string written = readFile(file);
    EXPECT_LT(written.size(), 2 * (deep.size() + 40));
    EXPECT_EQ(nlohmann::json::parse(written)["keep"], nlohmann::json::parse(deep));
    // An ordinary file is still indented for people.
    TempDir plain;
    SettingsStore small(plain / "settings.json");
    ASSERT_TRUE(small.setString(kEditionKey, "plumo"));
    // The exact text fixes the format for ordinary files: two spaces of indentation and a newline
    // at the end.
    EXPECT_EQ(readFile(plain / "settings.json"), "{\n  \"edition\": \"plumo\"\n}\n");
}

TEST(SettingsStore, aFifoInPlaceOfTheFileNeitherBlocksNorIsRead) {
    TempDir dir;
    const auto file = dir / "settings.json";
    testing::makeFifo(file);
    // The store is built inside the lambda, so a wait while opening the file is caught as well as
    // one while reading the value.
    const auto [finished, edition] =
        testing::finishesDespiteFifo(file, [&] { return SettingsStore(file).string(kEditionKey); });
    EXPECT_TRUE(finished) << "blocked";
    EXPECT_EQ(edition, std::nullopt);
}

TEST(SettingsStore, folderInPlaceOfTheFileIsMovedAsideNotDeleted) {
    TempDir dir;
    const auto file = dir / "settings.json";
    // Writing a note below this path turns settings.json itself into a folder, one with content
    // that must not be lost.
    writeFile(file / "note.txt", "keep me");
    SettingsStore store(file);
    ASSERT_TRUE(store.setString(kEditionKey, "plumo"));
    const auto copies = corruptCopies(dir.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0] / "note.txt"), "keep me");
    EXPECT_EQ(SettingsStore(file).string(kEditionKey), "plumo");
}

TEST(SettingsStore, missingFileGivesDefaultsAndNothingIsMovedAside) {
    TempDir dir;
    SettingsStore store(dir / "settings.json");
    EXPECT_EQ(store.boolean(kShowClaudeKey), std::nullopt);
    ASSERT_TRUE(store.setBoolean(kShowClaudeKey, true));
    // The full list of names shows that the first write leaves neither a moved copy nor a
    // temporary file behind.
    EXPECT_EQ(testing::namesIn(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(SettingsStore, strayTemporaryFileFromACrashIsIgnored) {
    TempDir dir;
    const auto file = dir / "settings.json";
    writeFile(file, R"({"edition":"plumo"})");
    // The name has the form of a temporary file of the store. Its cut-off content must neither be
    // taken for the settings nor make the good file count as corrupt.
    writeFile(dir / ".settings.json.tmp-AbC123", R"({"edition":"vin)");  // cut off mid-write
    SettingsStore store(file);
    EXPECT_EQ(store.string(kEditionKey), "plumo");
    ASSERT_TRUE(store.setString(kFrontKey, "ember"));
    EXPECT_EQ(SettingsStore(file).string(kEditionKey), "plumo");
    EXPECT_TRUE(corruptCopies(dir.path()).empty());
}

// Makes every file write of this process fail past `bytes` bytes (root included), while alive.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write returns an error that the store can handle.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. A process without privileges may raise that again up to
        // the hard limit, but could not undo a lowered hard limit.
        limit.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // The limit goes back before the signal handler does. The other way round there would be a
    // moment in which a long write could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the limit a second time, possibly while the first object still relies
    // on the lowered one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
    // Stays false if the limit could not be set. Tests must check it, since without the limit the
    // write would simply succeed.
    bool ok_ = false;
};

TEST(SettingsStore, failedWriteKeepsOldFileWholeAndNewValueInMemory) {
    TempDir dir;
    const auto file = dir / "settings.json";
    writeFile(file, R"({"edition":"plumo","front":"ember"})");
    const std::string before = readFile(file);
    SettingsStore store(file);
    {
        FileSizeLimit limit(8);  // far smaller than any settings text
        ASSERT_TRUE(limit.ok());
        // False here means not saved, yet the value stays in memory, as checked below. A caller
        // must not take it to mean that the old value is back.
        EXPECT_FALSE(store.setString(kEditionKey, "vintle"));
    }
    // Identical bytes rule out a file that was cut short or overwritten in place before the
    // failure.
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(store.string(kEditionKey), "vintle");
    EXPECT_EQ(testing::namesIn(dir.path()),
              std::vector<std::string>{"settings.json"});  // temp removed

    // The next successful write carries the kept value to disk.
    ASSERT_TRUE(store.setBoolean(kShowOpenAIKey, false));
    SettingsStore reopened(file);
    EXPECT_EQ(reopened.string(kEditionKey), "vintle");
    // This key was not touched by either write, so it shows that the rest of the old file was
    // carried along.
    EXPECT_EQ(reopened.string(kFrontKey), "ember");
    EXPECT_EQ(reopened.boolean(kShowOpenAIKey), false);
}

TEST(SettingsStore, writeFailsWhenTheFolderCannotBeCreated) {
    TempDir dir;
    writeFile(dir / "blocker", "a file where the folder should be");
    // The parent of this path is a regular file, so no folder can be made there. Permissions play
    // no part, and the test therefore works for root as well.
    SettingsStore store(dir / "blocker/settings.json");
    EXPECT_FALSE(store.setBoolean(kShowClaudeKey, false));
    EXPECT_EQ(store.boolean(kShowClaudeKey), false);
}

TEST(SettingsStore, valuesJSONCannotHoldAreRefused) {
    TempDir dir;
    const auto file = dir / "settings.json";
    SettingsStore store(file);
    ASSERT_TRUE(store.setNumber(kClaudeWeeklyAnchorKey, 5));
    // JSON has no way to write NaN or infinity, and the byte 0xff is not valid UTF-8. Such values
    // are turned away before they reach memory, unlike a value whose write failed: the earlier 5
    // stays and the edition remains absent.
    EXPECT_FALSE(store.setNumber(kClaudeWeeklyAnchorKey, std::nan("")));
    EXPECT_FALSE(store.setNumber(kClaudeWeeklyAnchorKey, HUGE_VAL));
    EXPECT_FALSE(store.setString(kEditionKey, "bad \xff byte"));
    EXPECT_EQ(store.number(kClaudeWeeklyAnchorKey), 5.0);
    EXPECT_EQ(store.string(kEditionKey), std::nullopt);
    EXPECT_EQ(SettingsStore(file).number(kClaudeWeeklyAnchorKey), 5.0);
}

TEST(SettingsStore, linkedSettingsFileStaysLinked) {
    TempDir dir;
    const auto real = dir / "dotfiles/settings.json";
    writeFile(real, R"({"edition":"plumo"})");
    const auto link = dir / "config/settings.json";
    fs::create_directories(link.parent_path());
    fs::create_symlink(real, link);
    SettingsStore store(link);
    EXPECT_EQ(store.string(kEditionKey), "plumo");
    ASSERT_TRUE(store.setString(kEditionKey, "vintle"));
    // Renaming a new file onto the link's own path would replace the link and leave the real file
    // with its old content. The write has to land at the link's target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(SettingsStore(real).string(kEditionKey), "vintle");
}

TEST(SettingsStore, hostsUseDefaultsUnlessAUsableTextIsStored) {
    struct Case {
        const char* name;
        const char* file;
        std::string api, auth, chatgpt;
        std::string maker;  // empty: the build-time default
        std::string client;
    };
    const Case cases[] = {
        {"nothing stored", "{}", "https://api.anthropic.com", "https://console.anthropic.com",
         "https://chatgpt.com", "", "9d1c250a-e61b-44d9-88ed-5944d1962f5e"},
        {"overrides, trailing slashes removed",
         R"({"claudeAPIHost":"http://127.0.0.1:8080/","claudeAuthHost":"http://127.0.0.1:1//",
             "chatGPTHost":"http://127.0.0.1:2","makerHost":"https://maker.test/",
             "claudeOAuthClientId":"client-1"})",
         "http://127.0.0.1:8080", "http://127.0.0.1:1", "http://127.0.0.1:2", "https://maker.test",
         "client-1"},
        {"empty, slash-only or wrong type gives the default",
         R"({"claudeAPIHost":"","claudeAuthHost":"/","chatGPTHost":42,"makerHost":true,
             "claudeOAuthClientId":""})",
         "https://api.anthropic.com", "https://console.anthropic.com", "https://chatgpt.com", "",
         "9d1c250a-e61b-44d9-88ed-5944d1962f5e"},
    };
    // The built-in maker host is chosen at build time; it is never empty or slashed.
    TempDir empty;
    // Asked of a store whose file does not exist, so no setting can hide the built-in value.
    const std::string builtInMaker = SettingsStore(empty / "none.json").makerHost();
    ASSERT_FALSE(builtInMaker.empty());
    EXPECT_NE(builtInMaker.back(), '/');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "settings.json", c.file);
        SettingsStore store(dir / "settings.json");
        EXPECT_EQ(store.claudeAPIHost(), c.api);
        EXPECT_EQ(store.claudeAuthHost(), c.auth);
        EXPECT_EQ(store.chatGPTHost(), c.chatgpt);
        // The rows cannot name the built-in host, so an empty maker is replaced by the value read
        // above.
        EXPECT_EQ(store.makerHost(), c.maker.empty() ? builtInMaker : c.maker);
        EXPECT_EQ(store.claudeOAuthClientId(), c.client);
    }
}

}  // namespace
}  // namespace nuvro::support
