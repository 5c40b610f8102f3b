#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;

namespace nuvro::ui {

/// How a second copy asks the running one to show itself: a local socket "nuvro-link.socket" in
/// the runtime folder (the folder of the single-instance lock), reachable by this user only.
///
/// Thread safety: main thread only.
class ReopenChannel final : public QObject {
    Q_OBJECT

public:
    explicit ReopenChannel(std::function<void()> onReopen, QObject* parent = nullptr);
    ~ReopenChannel() override;

    /// Starts listening in `folder`, replacing a socket file left by a copy that crashed (only the
    /// lock holder listens, so no live copy owns it). An error text on failure.
    std::optional<std::string> listen(const std::filesystem::path& folder);

    /// Asks the copy listening in `folder` to reopen; waits at most `timeoutMs`. False when none
    /// answered.
    static bool tellRunningCopy(const std::filesystem::path& folder, int timeoutMs = 1000);

    static std::filesystem::path socketPath(const std::filesystem::path& folder);

private:
    std::function<void()> onReopen_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace nuvro::ui
