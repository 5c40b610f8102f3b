#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nuvro::testing {

/// A fresh private folder for one test, removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Writes `content` to `file`, creating missing parent folders. Aborts the test run on failure.
void writeFile(const std::filesystem::path& file, std::string_view content);
/// The whole content of `file`, or an empty text when it cannot be read.
std::string readFile(const std::filesystem::path& file);
/// The names of the entries in `folder`, sorted; empty when it cannot be listed.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

/// Writes an executable shell script (mode 0755) with the given body after a "#!/bin/sh" line.
void writeScript(const std::filesystem::path& file, std::string_view body);

}  // namespace nuvro::testing
