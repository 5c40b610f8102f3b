// Reading files other programs write: only regular files, never blocking, never past a cap.
#include "support/read_file.h"

#include "testing/hostile_files.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace nuvro::support {
namespace {

using testing::TempDir;

TEST(ReadRegularFile, givesTheBytesOfARegularFileWithinTheCap) {
    TempDir dir;
    testing::writeFile(dir / "a.json", "{\"x\":1}");
    // Links are followed: what counts is the file at the far end.
    std::filesystem::create_symlink(dir / "a.json", dir / "link.json");
    testing::writeFile(dir / "empty", "");
    // The cap is inclusive: 100 bytes pass with a cap of 100, and the 101 bytes in the next test
    // are refused.
    testing::writeFile(dir / "exact", std::string(100, 'x'));

    EXPECT_EQ(readRegularFile(dir / "a.json", 100).value(), "{\"x\":1}");
    EXPECT_EQ(readRegularFile(dir / "link.json", 100).value(), "{\"x\":1}");
    EXPECT_EQ(readRegularFile(dir / "empty", 100).value(), "");
    EXPECT_EQ(readRegularFile(dir / "exact", 100).value().size(), 100u);
}

TEST(ReadRegularFile, refusesWhatIsNotASmallRegularFile) {
    TempDir dir;
    testing::makeFifo(dir / "fifo");
    testing::linkToDevZero(dir / "zero");
    // Its size alone rules it out, at 100'000'000 bytes against a cap of 100, and a sparse file
    // takes hardly any disk space.
    testing::makeSparseFile(dir / "huge", 100'000'000);
    testing::writeFile(dir / "over", std::string(101, 'x'));
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");

    struct Case {
        std::string name;
        ReadFailure expected;
    };
    // What is there but not a regular file is told apart from what is not there. A link to nowhere
    // counts as missing, the same as a name that does not exist.
    const Case cases[] = {
        {"fifo", ReadFailure::notRegular},   {"zero", ReadFailure::notRegular},
        {"folder", ReadFailure::notRegular}, {"huge", ReadFailure::tooLarge},
        {"over", ReadFailure::tooLarge},     {"missing", ReadFailure::missing},
        {"dangling", ReadFailure::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening a FIFO for reading normally waits until someone opens it for writing. The helper
        // reports such a wait through finished, so a reader that blocks fails its row instead of
        // hanging the whole run.
        const auto [finished, result] = testing::finishesDespiteFifo(
            dir / "fifo", [&] { return readRegularFile(dir / c.name, 100); });
        EXPECT_TRUE(finished) << "blocked";
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
    }
}

TEST(ReadRegularFile, anUnreadableFileIsUnreadable) {
    // Permission bits do not stop root, so the read below would succeed and the test would fail
    // for no fault of the reader.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    TempDir dir;
    testing::writeFile(dir / "secret", "x");
    std::filesystem::permissions(dir / "secret", std::filesystem::perms::none);
    const auto result = readRegularFile(dir / "secret", 100);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ReadFailure::unreadable);
}

}  // namespace
}  // namespace nuvro::support
