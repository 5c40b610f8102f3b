/*
 * Gives the fuzz targets their shared scratch files, JSON walk and value checks. A target writes
 * its input below the folder from `scratchFolder`, which the first call creates and later calls
 * reuse, so files from one input remain for the next unless overwritten. Failures in setup or in a
 * check end in `abort` rather than an error return.
 */
#include "fuzz_support.h"

#include "model/unicode_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <system_error>
#include <vector>

namespace nuvro::fuzz {
namespace {

class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path(ec);
        if (ec) {
            base = "/tmp";
        }
        // `mkdtemp` replaces the six X's in place, so it needs a writable string, which then holds
        // the real path.
        std::string pattern = (base / "nuvro-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        // With an error code, `remove_all` reports a failed removal without throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

void checkFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

const std::filesystem::path& scratchFolder() {
    static const ScratchFolder folder;
    return folder.path();
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also catches errors that show up only then.
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::abort();
    }
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void forEachValue(const nlohmann::json& root,
                  const std::function<void(const nlohmann::json&)>& visit) {
    // Holds pointers into `root`, not copies; the last child is visited first.
    std::vector<const nlohmann::json*> pending{&root};
    while (!pending.empty()) {
        const nlohmann::json* value = pending.back();
        pending.pop_back();
        visit(*value);
        if (value->is_structured()) {
            for (const auto& inner : *value) {
                pending.push_back(&inner);
            }
        }
    }
}

bool isRoundedToTenth(double pct) {
    // Near 2^53 a double no longer holds tenths, and rounding can move by whole units.
    if (!std::isfinite(pct) || std::fabs(pct) >= 1e14) {
        return std::isfinite(pct);
    }
    // For example, 42.5 gives 425 and back 42.5, which passes; 42.53 also gives 42.5, which
    // differs.
    return std::round(pct * 10.0) / 10.0 == pct;
}

void checkRoundedWindow(const model::UsageWindow& window) {
    // A window without a percentage passes.
    if (window.pct) {
        NUVRO_FUZZ_CHECK(std::isfinite(*window.pct));
        NUVRO_FUZZ_CHECK(isRoundedToTenth(*window.pct));
    }
}

std::size_t characterCount(std::string_view text) {
    return model::graphemeClusters(text).size();
}

}  // namespace nuvro::fuzz
