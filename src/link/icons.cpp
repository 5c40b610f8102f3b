/*
 * Keeps the device's icons in step with the picture files in one folder. Each pass lists the
 * usable files, compares every provider's file with the fingerprint last sent and the state the
 * device reported, and then sends the icon, clears it or leaves it alone. The outcome goes back
 * into the caller's IconMemory, which is what stops the next pass from repeating the work. A
 * failed write ends the pass at once.
 */
#include "link/icons.h"

#include "model/unicode_text.h"
#include "model/wire.h"
#include "support/atomic_file.h"
#include "support/posix_compat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

namespace nuvro::link {

const char* const kIconsReadme =
    "Put a picture called claude.png and/or openai.png here (PNG, JPG, WebP or SVG, any size).\n"
    "NUVRO Link sends it to NUVRO, which shows it on its menu in place of its own mark.\n"
    "Delete the file to go back to NUVRO's mark.\n";

namespace {

bool acceptedExtension(const std::string& ext) {
    static const char* const kAccepted[] = {"png", "jpg", "jpeg", "heic", "webp",
                                            "svg", "gif", "tif",  "tiff", "bmp"};
    return std::any_of(std::begin(kAccepted), std::end(kAccepted),
                       [&](const char* a) { return ext == a; });
}

std::optional<model::Provider> providerForName(const std::string& name) {
    if (name == "claude" || name == "anthropic") {
        return model::Provider::claude;
    }
    if (name == "openai" || name == "chatgpt" || name == "codex") {
        return model::Provider::openai;
    }
    return std::nullopt;
}

}  // namespace

std::map<model::Provider, std::filesystem::path> iconFiles(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto readme = dir / "README.txt";
    // Written only when the check succeeded and found no file, so a README the user has edited is
    // kept.
    if (!std::filesystem::exists(readme, ec) && !ec) {
        // Whole or not at all, so a reader never sees half of it; a failure is ignored.
        support::writeFileAtomically(readme, kIconsReadme, {.mode = 0644});
    }
    std::map<model::Provider, std::filesystem::path> files;
    std::filesystem::directory_iterator it(dir, ec);
    // An error while listing ends the loop, and the files found up to then are still returned.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto& path = it->path();
        std::string ext = model::asciiLowered(path.extension().string());
        if (!ext.empty() && ext.front() == '.') {
            ext.erase(0, 1);
        }
        const auto provider = providerForName(model::asciiLowered(path.stem().string()));
        if (provider && acceptedExtension(ext)) {
            // Directory order is unspecified, so with both claude.png and anthropic.jpg present
            // the winner does not depend on their names.
            files[*provider] = path;
        }
    }
    return files;
}

std::optional<std::string> iconFingerprint(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // The path is included so that replacing claude.png with claude.jpg counts as a change. Within
    // the same second, only a different size reveals an edit.
    return file.string() + ":" +
           std::to_string(static_cast<long long>(support::modificationTime(st).tv_sec)) + ":" +
           std::to_string(static_cast<long long>(st.st_size));
}

std::vector<std::string> iconMessages(model::Provider provider, const IconBitmap& bitmap) {
    std::vector<std::string> lines;
    for (size_t offset = 0; offset < bitmap.size(); offset += 384) {
        // 4096 bytes make ten pieces of 384 and a last one of 256 at offset 3840.
        const size_t size = std::min<size_t>(384, bitmap.size() - offset);
        lines.push_back(model::iconDataLine(provider, static_cast<int>(offset),
                                            std::span(bitmap).subspan(offset, size)));
    }
    return lines;
}

// The loader and the clock are held by reference and must outlive the uploader. The log is called
// without a check, so it must not be empty.
IconUploader::IconUploader(std::filesystem::path dir, PictureLoader& loader, support::Clock& clock,
                           std::function<void(const std::string&)> log)
    : dir_(std::move(dir)), loader_(loader), clock_(clock), log_(std::move(log)) {}

std::optional<SerialError> IconUploader::run(DevicePort& port, IconMemory& memory) {
    // Without the states from "hi" it is unknown what the device shows, so nothing is sent or
    // cleared.
    if (!memory.states) {
        return std::nullopt;
    }
    const auto files = iconFiles(dir_);
    for (size_t slot = 0; slot < model::kProviders.size(); ++slot) {
        const model::Provider provider = model::kProviders[slot];
        const std::string name(model::rawValue(provider));
        // A reference into the memory, so the assignments below update the caller's states. The
        // string needs one byte per provider, in kProviders order.
        char& state = (*memory.states)[slot];
        const auto file = files.find(provider);
        const auto fingerprint = file != files.end() ? iconFingerprint(file->second) : std::nullopt;
        if (fingerprint) {
            const auto sent = memory.sent.find(provider);
            // An unchanged file is skipped for '1' and also for '?'; only '0', where the device
            // says it has no icon, forces it to be sent again.
            if (sent != memory.sent.end() && sent->second == *fingerprint && state != '0') {
                continue;
            }
            const auto picture = loader_.load(file->second);
            const auto bitmap = picture ? renderPicture(*picture) : std::nullopt;
            if (bitmap) {
                for (const std::string& line : iconMessages(provider, *bitmap)) {
                    // Returning here leaves the fingerprint and state untouched, so a later pass
                    // does not take a partly sent icon for a finished one.
                    if (auto error = port.writeLine(line)) {
                        return error;
                    }
                    clock_.sleepFor(0.03);
                }
                log_("sent " + name + " icon from " + file->second.string());
            } else {
                log_("could not use " + file->second.string() + " as the " + name + " icon");
            }
            // Also for a file that cannot be used: it is not tried again until it changes.
            memory.sent[provider] = *fingerprint;
            // Set for an unusable file as well: a '0' would defeat the fingerprint check on the
            // next pass, and '1' lets the icon be cleared once the file is gone.
            state = '1';
        } else if (state == '1') {
            if (auto error = port.writeLine(model::iconClearLine(provider))) {
                return error;
            }
            log_("removed " + name + " icon (no file in " + dir_.string() + ")");
            memory.sent.erase(provider);
            state = '0';
        }
    }
    return std::nullopt;
}

}  // namespace nuvro::link
