/*
 * Looks through the running processes that belong to the effective user, leaves out its own, and
 * hands their facts to a caller's predicate until one matches. The walk is built on libproc on
 * macOS and on /proc elsewhere, and the public functions use whichever was compiled. A process
 * that vanishes or refuses a query is passed over or described with less, so false means that no
 * match was seen.
 */
#include "support/processes.h"

#include "support/read_file.h"

#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/proc_info.h>

#include <libproc.h>
#endif

#include <cstdlib>
#include <string_view>

namespace nuvro::support {
namespace {

// A longer command line makes readRegularFile fail, and the process is then matched on its program
// alone.
constexpr std::size_t kArgumentBytes = 64 * 1024;

#if defined(__APPLE__)

bool forEachProcess(const std::function<bool(const ProcessFacts&)>& match) {
    const int room = ::proc_listallpids(nullptr, 0);
    if (room <= 0) {
        return false;
    }
    // Processes may start between the two calls, so 64 spare slots leave room for them.
    std::vector<pid_t> pids(static_cast<std::size_t>(room) + 64);
    const int count =
        ::proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    for (int i = 0; i < count; ++i) {
        const pid_t pid = pids[static_cast<std::size_t>(i)];
        proc_bsdinfo info{};
        // A short answer counts as a failure, so pbi_uid is read only after the whole struct was
        // filled.
        if (pid == ::getpid() ||
            ::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != sizeof info ||
            info.pbi_uid != ::geteuid()) {
            continue;
        }
        char path[PROC_PIDPATHINFO_MAXSIZE] = {};
        if (::proc_pidpath(pid, path, sizeof path) <= 0) {
            continue;
        }
        if (match(ProcessFacts{path, {}})) {
            return true;
        }
    }
    return false;
}

#else

bool forEachProcess(const std::function<bool(const ProcessFacts&)>& match) {
    const std::string self = std::to_string(::getpid());
    std::error_code failed;
    for (std::filesystem::directory_iterator it("/proc", failed), end; !failed && it != end;
         it.increment(failed)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
            name == self) {
            continue;
        }
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != ::geteuid()) {
            continue;
        }
        ProcessFacts facts;
        // An unreadable link leaves the program empty, and the arguments can still match.
        std::error_code unreadable;
        facts.program = std::filesystem::read_symlink(it->path() / "exe", unreadable);
        // /proc files report no size: read up to the cap, never past it.
        if (auto text = readRegularFile(it->path() / "cmdline", kArgumentBytes)) {
            std::string_view rest(*text);
            while (!rest.empty()) {
                // Arguments end in NUL: "node\0/x/claude\0" gives "node" and "/x/claude". Without
                // a closing NUL, the remainder is the last argument.
                const auto end = rest.find('\0');
                facts.arguments.emplace_back(rest.substr(0, end));
                rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            }
        }
        if (match(facts)) {
            return true;
        }
    }
    return false;
}

#endif

}  // namespace

bool userProcessRuns(const std::function<bool(const ProcessFacts&)>& match) {
    return forEachProcess(match);
}

bool isClaudeCode(const ProcessFacts& process) {
    if (process.program.filename() == "claude") {
        return true;
    }
    for (const std::string& argument : process.arguments) {
        if (std::filesystem::path(argument).filename() == "claude" ||
            argument.find("@anthropic-ai/claude-code") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool claudeCodeRuns() {
    return userProcessRuns(isClaudeCode);
}

}  // namespace nuvro::support
