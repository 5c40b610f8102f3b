#include "platform/signal_bridge.h"

#include "qt_test_support.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <vector>

namespace nuvro::platform {
namespace {

// Saves and restores the process's handling of one signal around a test.
class SavedHandling {
public:
    explicit SavedHandling(int signal) : signal_(signal) { ::sigaction(signal, nullptr, &saved_); }
    ~SavedHandling() { ::sigaction(signal_, &saved_, nullptr); }
    SavedHandling(const SavedHandling&) = delete;
    SavedHandling& operator=(const SavedHandling&) = delete;

private:
    int signal_;
    struct sigaction saved_ {};
};

TEST(SignalBridge, aTerminationSignalEndsTheEventLoopThroughTheQuitCallback) {
    testing::ensureQtApp();
    SavedHandling term(SIGTERM);
    SavedHandling interrupt(SIGINT);
    for (const int sent : {SIGTERM, SIGINT}) {
        std::vector<int> received;
        auto bridge = SignalBridge::install({SIGTERM, SIGINT}, [&](int signal) {
            received.push_back(signal);
            QCoreApplication::quit();
        });
        ASSERT_TRUE(bridge.ok()) << bridge.error();

        // Sent before the loop runs, as a signal may arrive during start-up: it waits in the pipe.
        ASSERT_EQ(::raise(sent), 0);
        // Only a guard against a hang: the loop is expected to end through the callback. It is
        // stopped afterwards, so it cannot end a later loop.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(20000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        guard.stop();

        EXPECT_EQ(received, std::vector<int>{sent});
    }
}

TEST(SignalBridge, putsThePreviousHandlingBackAndAllowsOneBridgeAtATime) {
    testing::ensureQtApp();
    SavedHandling term(SIGTERM);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, nullptr), 0);
    {
        auto bridge = SignalBridge::install({SIGTERM}, [](int) {});
        ASSERT_TRUE(bridge.ok());
        struct sigaction during {};
        ::sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, SIG_IGN);

        const auto second = SignalBridge::install({SIGTERM}, [](int) {});
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "a signal bridge is already installed");
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    EXPECT_TRUE(SignalBridge::install({SIGTERM}, [](int) {}).ok()) << "free again";
}

}  // namespace
}  // namespace nuvro::platform
