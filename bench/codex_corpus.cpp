/*
 * Generates a reproducible tree of session logs for the benchmark and appends single records to an
 * existing log. generateCorpus picks sizes, times and endings; writeSession turns each choice into
 * one file by driving a SessionWriter, which formats records into the buffer of a FileWriter. The
 * file is closed when writeSession returns, and only then is its modification time set. All text
 * is cut from one word pool, and the content follows from the order of the random draws, so
 * adding, dropping or moving a draw changes the corpus made from a given seed. A failed file
 * operation ends the process.
 */
#include "codex_corpus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kDay = 86'400;
// 4,194,304 bytes. The buffer can grow past this, since maybeFlush is called only between groups
// of records.
constexpr std::size_t kFlushBytes = 4 << 20;

// Aborting runs no destructors, so whatever a FileWriter still holds is lost and the corpus stays
// half written.
[[noreturn]] void fail(const char* what, const fs::path& path) {
    std::fprintf(stderr, "corpus: %s failed for %s\n", what, path.c_str());
    std::abort();
}

// Buffered output to one file.
class FileWriter {
public:
    // Creates the dated folders on the way. An existing file of the same name is emptied first, so
    // a corpus can be generated again in the same place.
    explicit FileWriter(const fs::path& file) : path_(file) {
        fs::create_directories(file.parent_path());
        fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            fail("open", file);
        }
    }
    // The flush has to come before the close, as the last records of a session are usually still
    // in the buffer.
    ~FileWriter() {
        flush();
        ::close(fd_);
    }
    // A copy would close the same descriptor a second time and write the buffered bytes twice.
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    std::string& out() { return buffer_; }
    // Counts buffered bytes too, so the size budgets in turn, work and writeSession hold whether
    // or not a flush has happened.
    std::uint64_t size() const { return flushed_ + buffer_.size(); }
    void maybeFlush() {
        if (buffer_.size() >= kFlushBytes) {
            flush();
        }
    }
    void flush() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            // write may take fewer bytes than asked, hence the loop. A result of 0 counts as a
            // failure as well, since it would otherwise repeat without progress.
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n <= 0) {
                fail("write", path_);
            }
            done += static_cast<std::size_t>(n);
        }
        flushed_ += buffer_.size();
        buffer_.clear();
    }

private:
    fs::path path_;
    int fd_ = -1;
    std::string buffer_;
    std::uint64_t flushed_ = 0;
};

// Has to run after the file is closed, because a later write would replace the time set here. The
// first entry is the access time, the second the modification time: 1750000000.25 becomes
// 1750000000 s and 250,000,000 ns.
void setModified(const fs::path& file, double seconds) {
    const double whole = std::floor(seconds);
    const struct timespec times[2] = {
        {static_cast<time_t>(whole), 0},
        {static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)},
    };
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
        fail("utimensat", file);
    }
}

// Despite its name this has two uses. With millis, 1750000000.25 gives the record timestamp
// 2025-06-15T15:06:40.250Z; without, it gives the start of a path,
// 2025/06/15/rollout-2025-06-15T15-06-40, to which writeSession adds the id and extension. Times
// are UTC, so the time zone of the machine has no effect.
std::string isoTime(double t, bool withMillis) {
    const auto seconds = static_cast<time_t>(std::floor(t));
    // Cutting off instead of rounding keeps the value within 0 to 999, so it never needs a carry
    // into the seconds.
    const int millis = static_cast<int>((t - std::floor(t)) * 1000);
    struct tm parts {};
    ::gmtime_r(&seconds, &parts);
    char text[128];
    if (withMillis) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                      parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                      parts.tm_min, parts.tm_sec, millis);
    } else {
        std::snprintf(text, sizeof text, "%04d/%02d/%02d/rollout-%04d-%02d-%02dT%02d-%02d-%02d",
                      parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    }
    return text;
}

// Plain words for message and tool-output text: no quotes or backslashes, so they need no
// escaping inside JSON texts.
std::string wordPool(std::mt19937_64& random) {
    static constexpr std::string_view kWords[] = {
        "the",      "config",   "parser",     "returns", "an",     "error",    "when",
        "file",     "is",       "missing",    "let",     "me",     "check",    "tests",
        "fn",       "main",     "src/lib.rs", "build",   "cargo",  "passed",   "failed",
        "because",  "value",    "None",       "Some",    "struct", "impl",     "trait",
        "async",    "await",    "request",    "timeout", "retry",  "limit",    "window",
        "usage",    "percent",  "token",      "update",  "README", "diff",     "patch",
        "apply",    "function", "line",       "42",      "OK",     "warning:", "unused",
        "variable", "rename",   "module",     "crate",   "index",  "cache",    "refresh",
        "walk",     "folder",   "session",    "log",     "append", "record",   "schema",
        "field",    "type",     "string",
    };
    std::string pool;
    pool.reserve(2 << 20);
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    while (pool.size() < (2u << 20)) {
        pool += kWords[word(random)];
        // A second draw picks the separator. Six of the 66 indexes are multiples of 11, so about
        // one word in eleven is followed by a full stop.
        pool += (word(random) % 11 == 0) ? ". " : " ";
    }
    return pool;
}

// Writes the records of one session, each stamped from a simulated clock, t_, that begin() moves
// forward. The generator, pool and file are held by reference and must outlive the writer; since
// the generator is shared, what one session draws affects every session written after it from the
// same generator.
class SessionWriter {
public:
    SessionWriter(std::mt19937_64& random, const std::string& pool, FileWriter& file, double start)
        : random_(random), pool_(pool), file_(file), t_(start) {}

    double time() const { return t_; }
    // Moves the clock without writing anything. The target should lie after time(), or the
    // timestamps in the file would run backwards.
    void jumpTo(double t) { t_ = t; }

    void meta(const std::string& id) {
        begin("session_meta");
        out() += R"({"id":")" + id + R"(","timestamp":")" + isoTime(t_, true) +
                 R"(","cwd":"/home/dev/project","originator":"codex_cli_rs",)"
                 R"("cli_version":"0.41.0","instructions":null}})";
        end();
        begin("turn_context");
        out() += R"({"cwd":"/home/dev/project","approval_policy":"on-request",)"
                 R"("sandbox_policy":{"mode":"workspace-write","network_access":false},)"
                 R"("model":"gpt-5-codex","effort":"medium","summary":"auto"}})";
        end();
    }

    // One turn of about `budget` bytes. `ending` is the lifecycle event written last, or empty
    // for a turn still running.
    void turn(std::uint64_t budget, std::string_view ending) {
        const std::uint64_t startSize = file_.size();
        event(R"("type":"task_started","model_context_window":272000)");
        const std::string ask = std::string(text(40, 400));
        message("user", ask);
        event(R"("type":"user_message","message":")" + ask + R"(","kind":"plain")");
        // Such a value passes a plain text search for the quoted key, so only a parse can tell
        // that the line is no rate-limit record.
        if (chance(0.01)) {
            message("user", "rate_limits");  // a text that is exactly the key's name
        }
        // Leaves about 4,000 bytes for the closing records. Adding on the left avoids an unsigned
        // wrap when the budget is below 4,000, in which case the loop is skipped. One pass can
        // still overshoot, so the budget is an aim and not a limit.
        while (file_.size() - startSize + 4000 < budget) {
            reasoning();
            // The output limit grows with the turn: a budget of 30,000 allows 10,200, and from
            // 119,400 upwards the cap of 40,000 applies.
            toolCall(std::min<std::uint64_t>(budget / 3 + 200, 40'000));
            rateLimits();
            file_.maybeFlush();
        }
        reasoning();
        message("assistant", text(100, 1500));
        event(R"("type":"agent_message","message":")" + std::string(text(50, 300)) + R"(")");
        rateLimits();
        // Written after the last rate-limit record, so it is the first lifecycle event met from
        // the end. Without it, that event is the task_started at the top of this turn.
        if (!ending.empty()) {
            event(R"("type":")" + std::string(ending) + R"(")");
        }
        file_.maybeFlush();
    }

    // A running turn's work after its last rate-limit record: reasoning and tool calls only,
    // about `bytes` of them.
    void work(std::uint64_t bytes) {
        const std::uint64_t startSize = file_.size();
        while (file_.size() - startSize < bytes) {
            reasoning();
            toolCall(40'000);
            file_.maybeFlush();
        }
    }

    void rateLimits() {
        // Windows begin at whole multiples of 18,000 s (five hours) and 604,800 s (a week) since
        // 1970, so sessions running at the same time report the same reset times.
        const double fiveStart = std::floor(t_ / 18'000) * 18'000;
        const double weekStart = std::floor(t_ / 604'800) * 604'800;
        // Usage rises with the time spent in the window, rounded to one decimal and reaching at
        // most 90.0: 9,000 s into the five hours gives 450 / 10 = 45.0. The weekly figure below
        // goes up to 100.0.
        const double five = std::round((t_ - fiveStart) / 18'000 * 900) / 10;
        const double week = std::round((t_ - weekStart) / 604'800 * 1000) / 10;
        char figures[512];
        // The token totals grow with serial_, and total_tokens stays the sum of input and output:
        // 913 + 37 = 950 for each step.
        std::snprintf(
            figures, sizeof figures,
            R"("type":"token_count","info":{"total_token_usage":{"input_tokens":%u,)"
            R"("cached_input_tokens":%u,"output_tokens":%u,"reasoning_output_tokens":%u,)"
            R"("total_tokens":%u},"model_context_window":272000},)"
            R"("rate_limits":{"limit_id":"codex",)"
            R"("primary":{"used_percent":%.1f,"window_minutes":300,"resets_at":%.0f},)"
            R"("secondary":{"used_percent":%.1f,"window_minutes":10080,"resets_at":%.0f}})",
            serial_ * 913u, serial_ * 512u, serial_ * 37u, serial_ * 21u, serial_ * 950u, five,
            fiveStart + 18'000, week, weekStart + 604'800);
        ++serial_;
        event(figures);
        // Now and then a record for another limit follows the codex one, so the last line holding
        // the key is not always the one wanted and a search has to check limit_id.
        if (chance(0.15)) {
            event(
                R"("type":"token_count","info":null,"rate_limits":{"limit_id":"codex_other_model",)"
                R"("primary":{"used_percent":3.0,"window_minutes":300},)"
                R"("secondary":{"used_percent":7.0,"window_minutes":10080}})");
        }
        if (chance(0.02)) {
            event(R"("type":"agent_reasoning","text":"rate_limits")");
        }
    }

private:
    std::string& out() { return file_.out(); }

    // Uses up a draw whatever the outcome, so changing p alone does not shift the draws that
    // directly follow.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

    // Even over the logarithm, so short lengths are common and long ones rare: between 600 and
    // 6,000, half the results fall below about 1,900. `low` must be above 0 and below `high`.
    std::size_t logUniform(double low, double high) {
        const double x =
            std::uniform_real_distribution<double>(std::log(low), std::log(high))(random_);
        return static_cast<std::size_t>(std::exp(x));
    }

    // Returns a view into the pool, not a copy. The pool must be longer than `high` + 1, or the
    // subtraction below would wrap. Its words are plain ASCII, so a slice may start or stop
    // anywhere without splitting a character.
    std::string_view text(std::size_t low, std::size_t high) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(low, high)(random_);
        const std::size_t at =
            std::uniform_int_distribution<std::size_t>(0, pool_.size() - length - 1)(random_);
        return std::string_view(pool_).substr(at, length);
    }

    // Starts a record and leaves it open after the payload key; end() adds the last brace and the
    // newline. The clock moves by at least 50 ms each time, so the timestamps within a session
    // keep rising even at millisecond precision.
    void begin(std::string_view type) {
        t_ += std::uniform_real_distribution<double>(0.05, 3.0)(random_);
        out() += R"({"timestamp":")";
        out() += isoTime(t_, true);
        out() += R"(","type":")";
        out() += type;
        out() += R"(","payload":)";
    }
    void end() { out() += "}\n"; }

    void event(std::string_view payload) {
        begin("event_msg");
        out() += '{';
        out() += payload;
        out() += '}';
        end();
    }

    void message(std::string_view role, std::string_view content) {
        begin("response_item");
        out() += R"({"type":"message","role":")";
        out() += role;
        out() += R"(","content":[{"type":")";
        out() += role == "user" ? "input_text" : "output_text";
        out() += R"(","text":")";
        out() += content;
        out() += R"("}]})";
        end();
    }

    void reasoning() {
        begin("response_item");
        out() += R"({"type":"reasoning","summary":[{"type":"summary_text","text":")";
        out() += text(40, 300);
        out() += R"("}],"encrypted_content":")";
        const std::size_t blob = logUniform(600, 6000);
        static constexpr char kB64[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < blob; ++i) {
            // Six bits of each draw give an index from 0 to 63, which fits the 64 characters
            // exactly.
            out() += kB64[(random_() >> 7) & 63];
        }
        out() += R"("})";
        end();
    }

    // Writes a call and its output as two records joined by the same call id. The command mentions
    // rate_limits without quotes around it, and the output sometimes has it with escaped quotes,
    // so both hold the word without being rate-limit records.
    void toolCall(std::uint64_t maxOutput) {
        const std::string id = "call_" + std::to_string(random_() % 100'000'000);
        begin("response_item");
        out() += R"({"type":"function_call","name":"shell",)"
                 R"("arguments":"{\"command\":[\"bash\",\"-lc\",\"rg -n rate_limits src\"]}",)"
                 R"("call_id":")";
        out() += id;
        out() += R"("})";
        end();
        begin("response_item");
        out() += R"({"type":"function_call_output","call_id":")";
        out() += id;
        out() += R"(","output":"{\"output\":\")";
        if (chance(0.2)) {
            out() += R"(src/usage.rs:12:    \\\"rate_limits\\\": {\\n)";  // quoted, escaped twice
        }
        // At least 201, so that the upper bound of logUniform stays above its lower bound of 200
        // even for a very small maxOutput.
        const double longest = static_cast<double>(std::max<std::uint64_t>(maxOutput, 201));
        out() += text(100, std::max<std::size_t>(100, logUniform(200, longest)));
        out() += R"(\",\"metadata\":{\"exit_code\":0,\"duration_seconds\":0.4}}"})";
        end();
    }

    std::mt19937_64& random_;
    const std::string& pool_;
    FileWriter& file_;
    double t_;
    unsigned serial_ = 1;
};

// Lays out 128 random bits as 8-4-4-4-12 hex digits: 64 from the first draw, 64 from the second.
// No version or variant bits are set.
std::string uuid(std::mt19937_64& random) {
    char text[40];
    const std::uint64_t a = random();
    const std::uint64_t b = random();
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xffff),
                  static_cast<unsigned>(b >> 48),
                  static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return text;
}

struct Written {
    fs::path path;
    std::uint64_t bytes;
    double lastTime;
};

// How the last turn of a session ends up: `bytes` long (0: a share of the session, at most
// 120 kB), then `quietBytes` of work after its last rate-limit record while it still runs.
struct LastTurn {
    std::uint64_t bytes = 0;
    std::uint64_t quietBytes = 0;
};

// One session of about `bytes`, begun at `start`; its last turn ends with `ending` (empty: the
// task is still running). With `resumeAt`, the last turns are appended at that later time, as
// when Codex resumes an old session.
Written writeSession(const fs::path& sessions, std::mt19937_64& random, const std::string& pool,
                     std::uint64_t bytes, double start, std::string_view ending,
                     double resumeAt = 0, LastTurn last = {}) {
    const std::string id = uuid(random);
    // The folder and name come from the start time, so a session resumed much later still lies in
    // its old folder.
    const fs::path file = sessions / (isoTime(start, false) + "-" + id + ".jsonl");
    FileWriter writer(file);
    SessionWriter session(random, pool, writer, start);
    session.meta(id);
    std::uniform_real_distribution<double> turnShare(0.05, 0.5);
    // By default a third of the session plus 2,000 bytes, capped: 60,000 gives 22,000, and
    // 1,500,000 gives 120,000. The quiet bytes are included here so that the earlier turns leave
    // room for them, and are taken off again when the turn is written.
    const std::uint64_t lastTurn =
        (last.bytes > 0 ? last.bytes : std::min<std::uint64_t>(bytes / 3 + 2000, 120'000)) +
        last.quietBytes;
    while (writer.size() + lastTurn < bytes) {
        // The share gives turns of 20,000 to 200,000 bytes, cut to what is left before the last
        // turn. The loop condition makes sure that something is left, so the subtraction cannot
        // wrap.
        const auto budget = static_cast<std::uint64_t>(
            std::min<double>(static_cast<double>(bytes - writer.size() - lastTurn),
                             std::max(5'000.0, turnShare(random) * 400'000)));
        const bool aborted = std::uniform_int_distribution<int>(0, 19)(random) == 0;
        session.turn(budget, aborted ? "turn_aborted" : "task_complete");
    }
    if (resumeAt > 0) {
        session.jumpTo(resumeAt);
    }
    session.turn(lastTurn - last.quietBytes, ending);
    if (last.quietBytes > 0) {
        session.work(last.quietBytes);
    }
    // The size is read while the writer is still open, so it includes the bytes that its
    // destructor is about to flush.
    return {file, writer.size(), session.time()};
}

}  // namespace

Corpus generateCorpus(const fs::path& codexHome, const CorpusSpec& spec) {
    const fs::path sessions = codexHome / "sessions";
    Corpus corpus{codexHome, 0, 0, {}};
    std::mt19937_64 random(spec.seed);
    // Drawn before anything else, so the pool depends on the seed alone and is the same for every
    // corpus size.
    const std::string pool = wordPool(random);

    // Sizes between the bounds, skewed towards the small end so the total meets the aim: many
    // short sessions and a few very long ones, as on a real machine.
    std::vector<double> shares(spec.files);
    for (double& share : shares) {
        share = std::uniform_real_distribution<double>(0, 1)(random);
    }
    const double low = static_cast<double>(spec.minFileBytes);
    // The smallest size must be above 0, as it is both the divisor here and the base of every
    // size.
    const double ratio = static_cast<double>(spec.maxFileBytes) / low;
    // A share s gives low * ratio^(s^skew), so a larger skew means smaller files. With bounds of
    // 50,000 and 5,000,000 and s = 0.5, a skew of 1 gives 500,000 bytes and a skew of 2 about
    // 158,000.
    const auto totalFor = [&](double skew) {
        double total = 0;
        for (double share : shares) {
            total += low * std::pow(ratio, std::pow(share, skew));
        }
        return total;
    };
    double skewLow = 0.01, skewHigh = 200;
    for (int i = 0; i < 60; ++i) {
        // Bisection by the geometric mean, as the range spans several powers of ten. The total
        // falls as the skew grows, so a total that is too large raises the lower bound. An aim out
        // of reach ends at 0.01 or 200.
        const double mid = std::sqrt(skewLow * skewHigh);
        (totalFor(mid) > static_cast<double>(spec.totalBytes) ? skewLow : skewHigh) = mid;
    }
    const double skew = skewHigh;

    for (double share : shares) {
        const auto bytes = static_cast<std::uint64_t>(low * std::pow(ratio, std::pow(share, skew)));
        const double start =
            spec.now - std::uniform_real_distribution<double>(3 * kDay, 365 * kDay)(random);
        const bool error = std::uniform_int_distribution<int>(0, 19)(random) == 0;
        const Written written =
            writeSession(sessions, random, pool, bytes, start, error ? "error" : "task_complete");
        // Spread, not capped to one instant: equal times would be ordered by name alone.
        const double latest =
            spec.now - std::uniform_real_distribution<double>(2400, 2 * kDay)(random);
        // At least 2,400 s old, which is beyond the 1,800 s that codexActivity looks back, so none
        // of these sessions adds a letter to the activity text.
        setModified(written.path, std::min(written.lastTime, latest));
        corpus.bytes += written.bytes;
        ++corpus.files;
    }

    // The sessions of the last minutes come from their own generator, so they are the same in
    // every corpus made with this seed, whatever its size.
    std::mt19937_64 recent(spec.seed * 7919u + 17u);
    struct Recent {
        std::uint64_t bytes;
        // Seconds before `now` given to the file as its modification time, whatever time the
        // simulated clock reached.
        double age;
        std::string_view ending;
        double startedAgo;
        // 0 means the session was never resumed.
        double resumedAgo;
    };
    const Recent recents[] = {
        {1'500'000, 30, "", 7200, 0},                        // still working
        {300'000, 250, "task_complete", 5400, 0},            // just done
        {80'000, 500, "error", 3600, 0},                     // just failed
        {4'000'000, 900, "task_complete", 60 * kDay, 1500},  // resumed in an old folder
    };
    for (const Recent& r : recents) {
        const Written written =
            writeSession(sessions, recent, pool, r.bytes, spec.now - r.startedAgo, r.ending,
                         r.resumedAgo > 0 ? spec.now - r.resumedAgo : 0);
        setModified(written.path, spec.now - r.age);
        corpus.bytes += written.bytes;
        ++corpus.files;
        if (r.ending.empty()) {
            // The session still running is the one callers append to. With busy files, the first
            // of those takes its place below.
            corpus.working = written.path;
        }
    }

    // Long sessions at work right now, deep into turns that have run for a long time: their last
    // lifecycle event and their last rate-limit record lie far from their ends, some beyond the
    // activity tail. Their own generator again, so the rest of the corpus does not change.
    std::mt19937_64 busy(spec.seed * 104'729u + 3u);
    struct Busy {
        double age;
        std::uint64_t turnBytes;   // from the turn's start to its last rate-limit record
        std::uint64_t quietBytes;  // work after that record
    };
    const Busy busies[] = {
        {20, 900'000, 300'000},   // started beyond the activity tail
        {90, 150'000, 200'000},   // started within it
        {400, 250'000, 450'000},  // started beyond it, idle for minutes
    };
    for (std::size_t i = 0; i < spec.busyFiles; ++i) {
        const Busy& b = busies[i % std::size(busies)];
        // The rows repeat with 3 s added each round, so that ages differ: files 0, 1 and 2 get 20,
        // 90 and 400 s, and file 3 is the first row again at 23 s.
        const double age = b.age + 3 * static_cast<double>(i / std::size(busies));
        const Written written = writeSession(sessions, busy, pool, spec.busyFileBytes,
                                             spec.now - 4 * 3600 - 60 * static_cast<double>(i), "",
                                             0, {b.turnBytes, b.quietBytes});
        setModified(written.path, spec.now - age);
        corpus.bytes += written.bytes;
        ++corpus.files;
        if (i == 0) {
            corpus.working = written.path;
        }
    }
    return corpus;
}

// Adds one record of roughly 1,000 bytes that is neither a lifecycle event nor a rate-limit
// record, which pushes the lines both searches look for further from the end. The serial moves the
// timestamp on by 1 ms each. The write sets the modification time from the real clock, not from
// `now`.
void appendToolOutput(const fs::path& file, double now, std::uint32_t serial) {
    std::string line = R"({"timestamp":")" + isoTime(now + serial * 0.001, true) +
                       R"(","type":"response_item","payload":{"type":"function_call_output",)"
                       R"("call_id":"call_)" +
                       std::to_string(serial) + R"(","output":"{\"output\":\")";
    for (std::size_t i = 0; line.size() < 1000; ++i) {
        // The text gets a backslash and an n, not a newline byte, so the record stays on one line
        // of the log.
        line += "line " + std::to_string(serial * 31 + i) + " of the build output\\n";
    }
    line += R"(\"}"}})";
    line += '\n';
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // The record goes out in one write, and a short write counts as a failure, so the run does not
    // go on with half a line in the log. The file must already exist, as it is not created here.
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        fail("append", file);
    }
    ::close(fd);
}

// Adds a record that a rate-limit search stops at straight away. The percentage is the serial
// modulo 100, so successive records carry different figures: serial 7 gives 7.0 and serial 101
// gives 1.0.
void appendRateLimitRecord(const fs::path& file, double now, std::uint32_t serial) {
    char line[512];
    const int n = std::snprintf(
        line, sizeof line,
        R"({"timestamp":"%s","type":"event_msg","payload":{"type":"token_count","info":null,)"
        R"("rate_limits":{"limit_id":"codex","primary":{"used_percent":%u.0,"window_minutes":300},)"
        R"("secondary":{"used_percent":50.0,"window_minutes":10080}}}})"
        "\n",
        isoTime(now + serial * 0.001, true).c_str(), serial % 100);
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || ::write(fd, line, static_cast<std::size_t>(n)) != n) {
        fail("append", file);
    }
    ::close(fd);
}

}  // namespace nuvro::bench
