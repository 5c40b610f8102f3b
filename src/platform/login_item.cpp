#include "platform/login_item.h"

#include "platform/program_path.h"
#include "support/atomic_file.h"
#include "support/read_file.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace nuvro::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryName = "nuvro-link.desktop";
// A desktop entry is a few hundred bytes; a larger file at the name is not one to trust.
constexpr std::size_t kMaxEntryBytes = std::size_t{64} * 1024;

std::string errnoText(const std::string& what, const fs::path& path, int code) {
    return what + " " + path.string() + ": " + std::strerror(code);
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Whether the entry at `file` would start the app: absent when there is no such file. An entry
// that exists but cannot be read starts nothing.
std::optional<bool> entryStarts(const fs::path& file) {
    const auto content = support::readRegularFile(file, kMaxEntryBytes);
    if (!content) {
        if (content.error() == support::ReadFailure::missing) {
            return std::nullopt;
        }
        return false;
    }
    bool inMainGroup = false;
    bool starts = true;
    std::string_view rest = *content;
    while (!rest.empty()) {
        const auto lineFeed = rest.find('\n');
        const std::string_view line = rest.substr(0, lineFeed);
        rest.remove_prefix(lineFeed == std::string_view::npos ? rest.size() : lineFeed + 1);
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        if (text.front() == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!inMainGroup || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(text.substr(0, equals));
        const std::string_view value = trimmed(text.substr(equals + 1));
        // Hidden=true is the XDG way to switch an entry off; GNOME's session settings write
        // their own key instead, and GNOME honours it.
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            starts = false;
        }
    }
    return starts;
}

bool systemEntryStarts(const std::vector<fs::path>& entries) {
    for (const auto& entry : entries) {
        if (const auto starts = entryStarts(entry)) {
            return *starts;  // the most important folder's entry hides the others
        }
    }
    return false;
}

std::vector<fs::path> splitFolders(const std::optional<std::string>& value) {
    std::vector<fs::path> folders;
    if (!value) {
        return folders;
    }
    std::string_view rest = *value;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            folders.emplace_back(folder);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

}  // namespace

std::unique_ptr<LoginItem> makeLoginItem() {
#if defined(__APPLE__)
    return std::make_unique<MacLoginItem>();
#else
    const support::EnvLookup env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    return std::make_unique<XdgAutostartLoginItem>(xdgAutostartConfig(env, support::homeDir()));
#endif
}

XdgAutostartConfig xdgAutostartConfig(const support::EnvLookup& env, const fs::path& home) {
    XdgAutostartConfig config;
    const auto configHome = env("XDG_CONFIG_HOME");
    const fs::path userFolder = configHome && !configHome->empty() && configHome->front() == '/'
                                    ? fs::path(*configHome)
                                    : home / ".config";
    config.userEntry = userFolder / "autostart" / kEntryName;
    auto systemFolders = splitFolders(env("XDG_CONFIG_DIRS"));
    if (systemFolders.empty()) {
        systemFolders.emplace_back("/etc/xdg");
    }
    for (const auto& folder : systemFolders) {
        config.systemEntries.push_back(folder / "autostart" / kEntryName);
    }
    return config;
}

std::optional<std::string> desktopExecValue(const fs::path& program) {
    const std::string& path = program.native();
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return std::nullopt;  // no escape of the quoting rules carries these through
        }
    }
    const QByteArray bytes = QByteArray::fromStdString(path);
    if (QString::fromUtf8(bytes).toUtf8() != bytes) {
        return std::nullopt;  // desktop entries are UTF-8 text
    }
    // Three layers, innermost first: '%' starts a field code; inside double quotes '"', '`',
    // '$' and '\' take a backslash; then the value's own escapes double every backslash.
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '%') {
            quoted += "%%";
        } else if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

XdgAutostartLoginItem::XdgAutostartLoginItem(XdgAutostartConfig config)
    : config_(std::move(config)) {}

bool XdgAutostartLoginItem::enabled() const {
    if (const auto starts = entryStarts(config_.userEntry)) {
        return *starts;
    }
    return systemEntryStarts(config_.systemEntries);
}

Outcome XdgAutostartLoginItem::setEnabled(bool on) {
    if (on) {
        return writeEntry(false);
    }
    if (systemEntryStarts(config_.systemEntries)) {
        return writeEntry(true);  // removing ours would let the system's entry start the app
    }
    if (::unlink(config_.userEntry.c_str()) != 0 && errno != ENOENT) {
        return failed(errnoText("cannot remove", config_.userEntry, errno));
    }
    return succeeded();
}

Outcome XdgAutostartLoginItem::writeEntry(bool hidden) const {
    fs::path program = config_.program;
    if (program.empty()) {
        // The desktop program runs from a helpers' folder: the entry starts the user's program.
        program = programBeside(kUserProgram).value_or(runningProgramPath().value_or(fs::path()));
    }
    const auto exec = desktopExecValue(program);
    // A hidden entry only masks the system's entry of the same name; what it would run is moot.
    if (!exec && !hidden) {
        return failed(program.empty() ? "cannot tell where the running program is"
                                      : "an autostart entry cannot start " + program.string());
    }
    std::string content =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=NUVRO Link\n"
        "Comment=Shows your AI plan usage on NUVRO\n";
    if (exec) {
        content += "Exec=" + *exec + "\n";
    }
    content += "Terminal=false\n";
    content += hidden ? "Hidden=true\n" : "X-GNOME-Autostart-enabled=true\n";
    // Written whole or not at all: a half-written entry would be run by the session. A link at
    // the entry's name is replaced rather than written through.
    if (const auto error = support::writeFileAtomically(
            config_.userEntry, content,
            {.mode = 0644, .link = support::LinkAtName::replace, .createFolders = true})) {
        return failed("cannot write " + config_.userEntry.string() + ": " + error->message());
    }
    return succeeded();
}

}  // namespace nuvro::platform
