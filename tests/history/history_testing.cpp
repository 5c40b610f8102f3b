#include "history_testing.h"

#include "history/history_reader.h"
#include "history/sqlite_handle.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <grp.h>

namespace nuvro::history::testing {

model::UsageSnapshot snapshot(double five, double week, double observed, bool openai) {
    // Resets on fixed grids, as a provider's windows have them.
    const double fiveReset = std::floor(observed / 18'000) * 18'000 + 18'000;
    const double weekReset = std::floor(observed / 604'800) * 604'800 + 604'800;
    model::ProviderUsage usage;
    usage.five = model::UsageWindow{.pct = five, .reset = fiveReset, .observed = observed};
    usage.week = model::UsageWindow{.pct = week, .reset = weekReset, .observed = observed};
    usage.observed = observed;
    model::UsageSnapshot out;
    out.claude = usage;
    if (openai) {
        out.openai = usage;
    }
    return out;
}

std::function<void(const std::string&)> Log::sink() {
    return [this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    };
}

std::vector<std::string> Log::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::unique_ptr<HistoryStore> makeStore(const std::filesystem::path& file, Log& log,
                                        double busySeconds) {
    return std::make_unique<HistoryStore>(
        StoreConfig{.file = file, .log = log.sink(), .busySeconds = busySeconds});
}

void runSql(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    const Connection db(raw);
    char* message = nullptr;
    const int code = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(code, SQLITE_OK) << (message != nullptr ? message : "") << " in " << sql;
    sqlite3_free(message);
}

long long queryNumber(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return -1;
    }
    const Connection db(raw);
    SqlError error;
    return queryInteger(db.get(), sql.c_str(), error).value_or(-1);
}

std::vector<std::string> folderListing(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& name : nuvro::testing::namesIn(folder)) {
        struct stat info {};
        ::lstat((folder / name).c_str(), &info);
        out.push_back(name + " " + std::to_string(info.st_size) + " " +
                      std::to_string(info.st_mtim.tv_sec) + "." +
                      std::to_string(info.st_mtim.tv_nsec));
    }
    return out;
}

std::vector<HistoryRow> allRows(const std::filesystem::path& file) {
    HistoryReader reader(file);
    auto rows = reader.read(0, std::nullopt);
    EXPECT_FALSE(reader.failure()) << reader.failure()->detail;
    return rows;
}

namespace {

// Waits up to `seconds` for a byte on `fd`; whether one came.
bool byteWithin(int fd, double seconds) {
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    char byte = 0;
    return ::poll(&ready, 1, static_cast<int>(seconds * 1000)) == 1 && ::read(fd, &byte, 1) == 1;
}

}  // namespace

LockHolder::LockHolder(const std::filesystem::path& file, const std::string& sql) {
    int took[2];
    int release[2];
    if (::pipe(took) != 0 || ::pipe(release) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            ::_exit(1);
        }
        [[maybe_unused]] const auto said = ::write(took[1], "x", 1);
        byteWithin(release[0], 60);
        ::_exit(0);  // the lock goes with the process
    }
    ::close(took[1]);
    ::close(release[0]);
    release_ = release[1];
    holding_ = pid_ > 0 && byteWithin(took[0], 20);
    ::close(took[0]);
}

LockHolder::~LockHolder() {
    if (release_ >= 0) {
        [[maybe_unused]] const auto said = ::write(release_, "x", 1);
        ::close(release_);
    }
    if (pid_ > 0) {
        int status = 0;
        if (!nuvro::testing::waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                       20)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
}

std::string asUnprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) {
        return body();
    }
    int out[2];
    if (::pipe(out) != 0) {
        return "no pipe";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(2);
        }
        const std::string said = body();
        [[maybe_unused]] const auto written = ::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buffer[4096];
    pollfd ready{.fd = out[0], .events = POLLIN, .revents = 0};
    // Until the child closes its end, or a minute at most.
    for (;;) {
        if (::poll(&ready, 1, 60'000) != 1) {
            said += "(no answer in time)";
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        said += "(the unprivileged child failed)";
    }
    return said;
}

}  // namespace nuvro::history::testing
