// The one way the program writes a whole file: in one step, with its mode from the start, and a
// chosen rule for a symbolic link at the name.
#include "support/atomic_file.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace nuvro::support {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

unsigned modeOf(const fs::path& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(WriteFileAtomically, givesTheFileItsModeAndLeavesNothingElse) {
    for (const unsigned mode : {0600u, 0644u, 0755u}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        writeFile(dir / "file", "old");
        ASSERT_EQ(writeFileAtomically(dir / "file", "new", {.mode = mode}), std::nullopt);
        EXPECT_EQ(readFile(dir / "file"), "new");
        EXPECT_EQ(modeOf(dir / "file"), mode);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});
    }
}

TEST(WriteFileAtomically, aLinkAtTheNameIsReplacedOrFollowedAsAsked) {
    struct Case {
        LinkAtName rule;
        std::string target;  // what the link's target holds afterwards
        bool stillALink;
    };
    for (const auto& c :
         {Case{LinkAtName::replace, "keep", false}, Case{LinkAtName::follow, "new", true}}) {
        TempDir dir;
        writeFile(dir / "elsewhere/target", "keep");
        fs::create_symlink(dir / "elsewhere/target", dir / "name");
        ASSERT_EQ(writeFileAtomically(dir / "name", "new", {.link = c.rule}), std::nullopt);
        EXPECT_EQ(readFile(dir / "elsewhere/target"), c.target);
        EXPECT_EQ(fs::is_symlink(dir / "name"), c.stillALink);
        EXPECT_EQ(readFile(dir / "name"), "new");
    }
}

TEST(WriteFileAtomically, aNamedTemporaryReplacesAStaleCopyButNeverAFolder) {
    TempDir dir;
    writeFile(dir / "file", "old");
    writeFile(dir / "file.tmp", "left by a crash");
    ASSERT_EQ(writeFileAtomically(dir / "file", "new", {.tempName = "file.tmp"}), std::nullopt);
    EXPECT_EQ(readFile(dir / "file"), "new");
    EXPECT_FALSE(fs::exists(dir / "file.tmp"));

    // Something that is not ours at the temporary name: the write fails, the file stays whole.
    fs::create_directories(dir / "file.tmp/inside");
    const auto error = writeFileAtomically(dir / "file", "newer", {.tempName = "file.tmp"});
    ASSERT_TRUE(error);
    EXPECT_EQ(readFile(dir / "file"), "new");
    EXPECT_TRUE(fs::is_directory(dir / "file.tmp/inside"));

    // A link there is removed rather than followed.
    fs::remove_all(dir / "file.tmp");
    writeFile(dir / "elsewhere", "keep");
    fs::create_symlink(dir / "elsewhere", dir / "file.tmp");
    ASSERT_EQ(writeFileAtomically(dir / "file", "newest", {.tempName = "file.tmp"}), std::nullopt);
    EXPECT_EQ(readFile(dir / "elsewhere"), "keep");
    EXPECT_EQ(readFile(dir / "file"), "newest");
}

TEST(WriteFileAtomically, theFolderIsMadeOnlyWhenAsked) {
    TempDir dir;
    const auto file = dir / "a/b/file";
    const auto error = writeFileAtomically(file, "x", {});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(dir / "a"));
    ASSERT_EQ(writeFileAtomically(file, "x", {.createFolders = true}), std::nullopt);
    EXPECT_EQ(readFile(file), "x");
}

TEST(WriteFileAtomically, aFailedRenameLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    fs::create_directories(dir / "file/inside");  // a folder with content cannot be replaced
    ASSERT_TRUE(writeFileAtomically(dir / "file", "new", {}));
    EXPECT_TRUE(fs::is_directory(dir / "file/inside"));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});
}

}  // namespace
}  // namespace nuvro::support
