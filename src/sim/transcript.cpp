/*
 * Formats what happens in a run as single lines and sends each to the output stream and, if one is
 * open, the log. Both write and plain pass their text through printable, so a line feed inside it
 * cannot split a line, and then through emit, which flushes.
 */
#include "sim/transcript.h"

#include <chrono>
#include <ctime>

namespace nuvro::sim {
namespace {

std::string timestamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    // Only the part below a second, padded to three digits: 7 ms prints as ".007".
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return buffer;
}

char marker(Direction direction) {
    switch (direction) {
        case Direction::received:
            return '<';
        case Direction::sent:
            return '>';
        case Direction::event:
            break;
    }
    return '*';
}

}  // namespace

std::string printable(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // The cast matters where char is signed: a byte of 0x80 or more would be negative and pass for
    // a control character. Such bytes are kept as they are, while a tab becomes "\x09".
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

Transcript::Transcript(std::FILE* out, const std::optional<std::string>& logFile) : out_(out) {
    if (logFile) {
        log_ = std::fopen(logFile->c_str(), "a");
        if (log_ == nullptr) {
            // log_ stays null, and emit then skips it.
            std::perror(("nuvro-sim: cannot open log " + *logFile).c_str());
        }
    }
}

Transcript::~Transcript() {
    if (log_ != nullptr) {
        std::fclose(log_);
    }
}

void Transcript::write(Direction direction, std::string_view text) {
    emit(timestamp() + ' ' + marker(direction) + ' ' + printable(text));
}

void Transcript::plain(std::string_view text) {
    emit(printable(text));
}

void Transcript::emit(const std::string& line) {
    // Output errors (a reader that went away) are not the simulator's concern.
    for (std::FILE* file : {out_, log_}) {
        if (file != nullptr) {
            // fputs stops at a NUL, but printable has already turned any into "\x00".
            std::fputs(line.c_str(), file);
            std::fputc('\n', file);
            std::fflush(file);
        }
    }
}

}  // namespace nuvro::sim
