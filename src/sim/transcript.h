#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace nuvro::sim {

/// What a transcript line reports: a line received ("<"), sent (">") or an event ("*").
enum class Direction { received, sent, event };

/// The simulator's running account on stdout, and optionally in a log file: one flushed line per
/// line received or sent, "HH:MM:SS.mmm < text" in local time. Readers of the pipe see each
/// line as soon as it happens.
///
/// Thread safety: one thread at a time.
class Transcript {
public:
    /// Writes to `out` (not owned); with `logFile`, appends there too. A log file that cannot be
    /// opened is reported on stderr and left out.
    explicit Transcript(std::FILE* out, const std::optional<std::string>& logFile = {});
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    /// One timestamped line; control characters in `text` are shown as "\xNN".
    void write(Direction direction, std::string_view text);
    /// One line exactly as given, without a timestamp (the "port: " lines).
    void plain(std::string_view text);

private:
    void emit(const std::string& line);

    std::FILE* out_;
    std::FILE* log_ = nullptr;
};

/// `text` with every byte below 0x20 and 0x7F written as "\xNN", so what a host sends cannot
/// steer the terminal the transcript is shown on.
std::string printable(std::string_view text);

}  // namespace nuvro::sim
