#include "support/activity_log.h"

#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nuvro::support {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::readFile;
using testing::ScopedTimeZone;
using testing::TempDir;
using testing::writeFile;

constexpr double kNewYear2025 = 1'735'689'600.0;  // 2025-01-01T00:00:00Z

class ActivityLogTest : public ::testing::Test {
protected:
    fs::path file() const { return dir_ / "NUVRO-Link.log"; }
    fs::path oldFile() const { return dir_ / "NUVRO-Link.log.old"; }

    TempDir dir_;
    ScopedTimeZone zone_{"UTC0"};
    FakeClock clock_{kNewYear2025};
    ActivityLog log_{file(), clock_};
};

TEST_F(ActivityLogTest, writesTimeTagAndMessage) {
    log_.log("Claude: live");
    log_.drain();
    EXPECT_EQ(readFile(file()), "2025-01-01 00:00:00 [app] Claude: live\n");
}

TEST_F(ActivityLogTest, appendsToAnExistingFile) {
    writeFile(file(), "earlier line\n");
    log_.log("next");
    log_.drain();
    EXPECT_EQ(readFile(file()), "earlier line\n2025-01-01 00:00:00 [app] next\n");
}

TEST_F(ActivityLogTest, messageWithALineFeedIsWrittenAsItIs) {
    log_.log("first\nsecond");
    log_.drain();
    EXPECT_EQ(readFile(file()), "2025-01-01 00:00:00 [app] first\nsecond\n");
}

TEST_F(ActivityLogTest, linesFromOneThreadKeepTheirOrder) {
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        log_.log("message " + std::to_string(i));
        expected += "2025-01-01 00:00:00 [app] message " + std::to_string(i) + "\n";
    }
    log_.drain();
    EXPECT_EQ(readFile(file()), expected);
}

TEST_F(ActivityLogTest, rotatesOnlyAFileLargerThanTwoMillionBytes) {
    struct Case {
        const char* name;
        std::size_t size;
        std::optional<std::string> oldBefore;
        bool rotates;
    };
    const Case cases[] = {
        {"exactly the limit stays", 2'000'000, std::nullopt, false},
        {"one byte over moves aside", 2'000'001, std::nullopt, true},
        {"an older generation is replaced", 2'000'001, std::string("stale generation\n"), true},
        {"an older generation stays while no rotation is due", 2'000'000,
         std::string("stale generation\n"), false},
    };
    const std::string line = "2025-01-01 00:00:00 [app] next\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before(c.size, 'a');
        writeFile(file(), before);
        std::error_code ec;
        fs::remove(oldFile(), ec);
        if (c.oldBefore) {
            writeFile(oldFile(), *c.oldBefore);
        }

        log_.log("next");
        log_.drain();

        if (c.rotates) {
            EXPECT_EQ(readFile(file()), line);
            EXPECT_TRUE(readFile(oldFile()) == before);
        } else {
            EXPECT_EQ(fs::file_size(file()), c.size + line.size());
            EXPECT_EQ(fs::exists(oldFile()), c.oldBefore.has_value());
            if (c.oldBefore) {
                EXPECT_EQ(readFile(oldFile()), *c.oldBefore);
            }
        }
    }
}

TEST_F(ActivityLogTest, unwritableFolderDropsTheLineAndTheNextOneTriesAgain) {
    // A regular file where the folder should be: not writable even for root.
    const fs::path blocker = dir_ / "logs";
    writeFile(blocker, "not a folder");
    ActivityLog log(blocker / "NUVRO-Link.log", clock_);

    log.log("lost");
    log.drain();
    EXPECT_FALSE(fs::exists(blocker / "NUVRO-Link.log"));

    fs::remove(blocker);
    fs::create_directory(blocker);
    log.log("kept");
    log.drain();
    EXPECT_EQ(readFile(blocker / "NUVRO-Link.log"), "2025-01-01 00:00:00 [app] kept\n");
}

TEST_F(ActivityLogTest, callerNeverWaitsForTheDiskAndTimeIsTakenWhenWritten) {
    // A named pipe with no reader makes the writer's open block, like a stuck disk.
    const fs::path fifo = dir_ / "stuck.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ActivityLog log(fifo, clock_);

    log.log("first");    // the writer gets stuck on this one
    log.log("second");   // handed over at 00:00:00 ...
    clock_.advance(61);  // ... but written after this

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    log.drain();
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(reader);

    // The first line may carry either time; the second was formatted after the clock moved.
    std::istringstream lines(text);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        got.push_back(line);
    }
    ASSERT_EQ(got.size(), 2u) << text;
    EXPECT_NE(got[0].find(" [app] first"), std::string::npos);
    EXPECT_EQ(got[1], "2025-01-01 00:01:01 [app] second");
}

TEST_F(ActivityLogTest, echoCopiesLinesToStandardError) {
    log_.setEcho(true);
    ::testing::internal::CaptureStderr();
    log_.log("headless");
    log_.drain();
    const std::string echoed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(echoed, "2025-01-01 00:00:00 [app] headless\n");
    EXPECT_EQ(readFile(file()), echoed);
}

// Reads everything that comes through the FIFO at `path` until `done` is set.
class FifoReader {
public:
    explicit FifoReader(const fs::path& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        thread_ = std::thread([this] {
            char buffer[65536];
            auto readWhatIsThere = [&] {
                for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
                    std::lock_guard lock(mutex_);
                    text_.append(buffer, static_cast<std::size_t>(n));
                }
            };
            while (!done_) {
                pollfd p{fd_, POLLIN, 0};
                ::poll(&p, 1, 20);
                readWhatIsThere();
            }
            readWhatIsThere();  // what the writer left in the pipe before it was told to stop
        });
    }
    ~FifoReader() { stop(); }
    std::string stop() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
            ::close(fd_);
        }
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    int fd_ = -1;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::string text_;
    std::thread thread_;
};

TEST_F(ActivityLogTest, aFloodWhileTheWriterIsStuckKeepsTheNewestLinesAndSaysWhatWasLost) {
    const fs::path fifo = dir_ / "stuck.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ActivityLog log(fifo, clock_);
    log.log("stuck");  // the writer waits in its open of this line until a reader comes
    ASSERT_TRUE(testing::waitUntil([&] { return log.queuedLines() == 0; }));
    const int flood = 30'000;
    for (int i = 0; i < flood; ++i) {
        log.log("line " + std::to_string(i));
        ASSERT_LE(log.queuedLines(), ActivityLog::kMaxQueuedLines);
    }

    FifoReader reader(fifo);
    log.drain();
    const std::string text = reader.stop();
    std::istringstream lines(text);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        got.push_back(line.substr(line.find(" [app] ") + 7));
    }
    ASSERT_EQ(got.size(), 2 + ActivityLog::kMaxQueuedLines);
    EXPECT_EQ(got[0], "stuck");
    const int dropped = flood - static_cast<int>(ActivityLog::kMaxQueuedLines);
    EXPECT_EQ(got[1], std::to_string(dropped) +
                          " log lines were dropped: the log could not keep up with them");
    EXPECT_EQ(got[2], "line " + std::to_string(dropped));
    EXPECT_EQ(got.back(), "line " + std::to_string(flood - 1));
}

TEST_F(ActivityLogTest, anEchoNobodyReadsNeverHoldsTheWriter) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Fill the pipe, then leave it blocking, as a standard error piped to a stopped program is.
    const int flags = ::fcntl(fds[1], F_GETFL);
    ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
    }
    ::fcntl(fds[1], F_SETFL, flags);

    log_.setEcho(true, fds[1]);
    for (int i = 0; i < 2000; ++i) {
        log_.log("line " + std::to_string(i));
    }
    auto drained = std::async(std::launch::async, [this] { log_.drain(); });
    const bool inTime = drained.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(inTime) << "the writer waits for the echo";
    if (!inTime) {  // let the stuck writer go, so the test can end
        std::thread([fd = fds[0]] {
            char buffer[65536];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        }).detach();
    }
    drained.wait();
    log_.setEcho(false);
    const std::string text = readFile(file());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2000);
    ::close(fds[1]);
    if (inTime) {
        ::close(fds[0]);
    }
}

TEST(ActivityLogTimeZone, linesUseTheLocalTimeZone) {
    struct Case {
        const char* zone;
        double time;
        const char* text;
    };
    const Case cases[] = {
        {"UTC0", kNewYear2025, "2025-01-01 00:00:00"},
        {"JST-9", kNewYear2025, "2025-01-01 09:00:00"},
        {"<-0430>4:30", kNewYear2025, "2024-12-31 19:30:00"},
        {"UTC0", kNewYear2025 - 0.001, "2024-12-31 23:59:59"},  // seconds are cut, not rounded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        TempDir dir;
        ScopedTimeZone zone(c.zone);
        FakeClock clock(c.time);
        ActivityLog log(dir / "NUVRO-Link.log", clock);
        log.log("x");
        log.drain();
        EXPECT_EQ(readFile(dir / "NUVRO-Link.log"), std::string(c.text) + " [app] x\n");
    }
}

}  // namespace
}  // namespace nuvro::support
