#pragma once

#include "model/usage.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Shared by the fuzz targets. A failed check aborts, so libFuzzer keeps the input that broke a
// promise just as it keeps one that crashed.

// Variadic so that a condition holding braced initialisers needs no extra parentheses.
#define NUVRO_FUZZ_CHECK(...) \
    ((__VA_ARGS__) ? void(0) : ::nuvro::fuzz::checkFailed(#__VA_ARGS__, __FILE__, __LINE__))

namespace nuvro::fuzz {

/// Prints the failed condition and where it is, then aborts.
[[noreturn]] void checkFailed(const char* condition, const char* file, int line);

/// The fuzzer's bytes as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// A private folder under the temporary folder for the life of the process, removed at exit.
const std::filesystem::path& scratchFolder();

/// Replaces `file` with exactly `bytes`; aborts when it cannot.
void writeFile(const std::filesystem::path& file, std::string_view bytes);

/// The whole content of `file`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

/// Calls `visit` on `root` and on every value inside it. Walks with its own stack, so deeply
/// nested documents do not overflow the thread's.
void forEachValue(const nlohmann::json& root,
                  const std::function<void(const nlohmann::json&)>& visit);

/// True when `pct` is what rounding to one decimal gives (checked where doubles still hold
/// tenths exactly enough to tell).
bool isRoundedToTenth(double pct);

/// A usage window's percentage is finite and rounded to one decimal.
void checkRoundedWindow(const model::UsageWindow& window);

/// Number of user-perceived characters of UTF-8 `text`.
std::size_t characterCount(std::string_view text);

}  // namespace nuvro::fuzz
