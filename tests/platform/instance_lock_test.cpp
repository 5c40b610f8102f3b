/*
 * Checks that one process at a time can hold the instance lock, what kinds of file are refused,
 * and which folder the lock file goes in. Rivals for the lock are forked children that report
 * through their exit codes, because the question is what another process gets. The last test tries
 * values of XDG_RUNTIME_DIR on both path functions: one falls back to a private folder, the other
 * answers with nothing.
 */
#include "platform/instance_lock.h"

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace nuvro::platform {
namespace {

using testing::TempDir;

// What a second copy of the app, a separate process, gets when it asks for the lock.
enum class SecondCopy { granted, heldElsewhere, unavailable, crashed };

// The child turns its result into exit code 0, 1 or 2 and the parent turns that back into a
// SecondCopy. Any lock the child gets ends with it, so a granted try does not block later ones.
SecondCopy secondCopyTries(const std::filesystem::path& file) {
    const pid_t child = ::fork();
    // The child must leave through _exit: returning would carry on with the test in a second
    // process, and the destructors there would remove the temporary folder that the parent still
    // uses.
    if (child == 0) {
        const auto lock = InstanceLock::acquire(file);
        ::_exit(lock.ok() ? 0 : lock.error().refusal == LockRefusal::heldElsewhere ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit code to read.
    if (!WIFEXITED(status)) {
        return SecondCopy::crashed;
    }
    switch (WEXITSTATUS(status)) {
        case 0:
            return SecondCopy::granted;
        case 1:
            return SecondCopy::heldElsewhere;
        case 2:
            return SecondCopy::unavailable;
        default:
            return SecondCopy::crashed;
    }
}

TEST(InstanceLock, aSecondCopyIsRefusedWhileTheFirstHoldsItAndGrantedAfter) {
    TempDir dir;
    const auto file = dir / "nuvro-link.lock";
    {
        // The inner scope ends the first lock's life before the second try below, which must then
        // succeed.
        auto first = InstanceLock::acquire(file);
        ASSERT_TRUE(first.ok()) << first.error().detail;
        EXPECT_EQ(secondCopyTries(file), SecondCopy::heldElsewhere);
    }
    EXPECT_EQ(secondCopyTries(file), SecondCopy::granted);
}

TEST(InstanceLock, isCreatedPrivateAndLeftInPlace) {
    TempDir dir;
    const auto file = dir / "nuvro-link.lock";
    const mode_t oldMask = ::umask(0);  // the mode must not depend on a lenient umask
    {
        // The umask belongs to the whole process, so it is put back before the first assertion
        // that could leave the test.
        auto lock = InstanceLock::acquire(file);
        ::umask(oldMask);
        ASSERT_TRUE(lock.ok());
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << "removing it would race a starting copy";
    // With 07777 the setuid, setgid and sticky bits are compared too, not just the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(InstanceLock, aFileLeftByACopyThatDiedDoesNotBlock) {
    TempDir dir;
    const auto file = dir / "nuvro-link.lock";
    const pid_t child = ::fork();
    if (child == 0) {
        auto lock = InstanceLock::acquire(file);
        // Dies holding the lock, without any destructor running.
        ::_exit(lock.ok() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must really have held the lock when it died, or the last check would prove
    // nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(std::filesystem::exists(file));

    EXPECT_TRUE(InstanceLock::acquire(file).ok());
}

TEST(InstanceLock, refusesFilesThatAreNotItsOwnPlainFile) {
    TempDir dir;
    testing::writeFile(dir / "target", "");
    std::filesystem::create_symlink(dir / "target", dir / "link.lock");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.lock");
    std::filesystem::create_directory(dir / "folder.lock");
    // Opening a FIFO for reading or writing alone can wait for the other end, so this case also
    // shows that acquire comes back instead of hanging.
    ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0600), 0);

    // Both links are refused for being links, whether or not the target exists. A folder and a
    // FIFO count as unavailable, which keeps them apart from a lock held by another copy.
    const std::pair<const char*, LockRefusal> cases[] = {
        {"link.lock", LockRefusal::symbolicLink},
        {"dangling.lock", LockRefusal::symbolicLink},
        {"folder.lock", LockRefusal::unavailable},
        {"fifo.lock", LockRefusal::unavailable},
    };
    for (const auto& [name, refusal] : cases) {
        const auto lock = InstanceLock::acquire(dir / name);
        ASSERT_FALSE(lock.ok()) << name;
        EXPECT_EQ(lock.error().refusal, refusal) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "a link must not create its target";
}

TEST(InstanceLock, refusesAFileOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    TempDir dir;
    const auto file = dir / "nuvro-link.lock";
    testing::writeFile(file, "");
    // The test runs as root here, with id 0, so any other id makes the file foreign.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);

    const auto lock = InstanceLock::acquire(file);
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().refusal, LockRefusal::unavailable);
}

// The runtime folder holds the lock and the command channel's socket: in a folder another user
// can write to, that user could make either first. The demo, which makes nothing in the home,
// has a lock file only where the runtime folder is used.
TEST(InstanceLockFile, usesTheRuntimeFolderOnlyWhenItIsThisUsersAlone) {
    TempDir dir;
    const std::string privateFolder = (dir / "private").string();
    struct Case {
        const char* name;
        std::optional<std::string> runtime;
        std::optional<unsigned> mode;  // the folder is made with this mode
        bool foreign;                  // and given to another user (needs root)
        bool used;
    };
    const std::string base = dir.path().string();
    // Reading by others is accepted, writing is not: 0755 is used while 0770 and 01777 are
    // refused, so the sticky bit does not help. A path that is relative, empty, missing or not a
    // folder counts the same as an unset variable.
    const Case cases[] = {
        {"private folder", base + "/r0700", 0700u, false, true},
        {"others may read", base + "/r0755", 0755u, false, true},
        {"shared like /tmp", base + "/r1777", 01777u, false, false},
        {"group may write", base + "/r0770", 0770u, false, false},
        {"another user's", base + "/rother", 0700u, true, false},
        {"missing", base + "/missing", std::nullopt, false, false},
        {"a file", base + "/file", std::nullopt, false, false},
        {"relative", std::string("r0700"), std::nullopt, false, false},
        {"empty", std::string(), std::nullopt, false, false},
        {"unset", std::nullopt, std::nullopt, false, false},
    };
    testing::writeFile(dir / "file", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreign && ::geteuid() != 0) {
            continue;  // giving a folder to another user needs root
        }
        if (c.mode) {
            std::filesystem::create_directory(*c.runtime);
            // The mode is set by chmod because create_directory is subject to the umask, which
            // would take bits away: with 022 a folder meant to be group-writable would not be.
            ASSERT_EQ(::chmod(c.runtime->c_str(), *c.mode), 0);
            if (c.foreign) {
                ASSERT_EQ(::chown(c.runtime->c_str(), 65534, 65534), 0);
            }
        }
        const auto env = [&](const char* name) -> std::optional<std::string> {
            return std::string(name) == "XDG_RUNTIME_DIR" ? c.runtime : std::nullopt;
        };
        // The runtime value is read just for rows marked as used, since the unset row has none.
        // The private folder is never created here; only the path is compared.
        EXPECT_EQ(instanceLockFile(env, privateFolder),
                  std::filesystem::path(c.used ? *c.runtime : privateFolder) / "nuvro-link.lock");
        // This function reads the real environment and has no private folder to fall back on, so a
        // refused runtime folder gives nullopt.
        const testing::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(runtimeInstanceLockFile(),
                  c.used ? std::optional(std::filesystem::path(*c.runtime) / "nuvro-link.lock")
                         : std::nullopt);
    }
}

}  // namespace
}  // namespace nuvro::platform
