/*
 * Keeps one QCoreApplication for the tests, runs its event loop until a condition holds, and
 * starts a private dbus-daemon. Waiting for a file is built on the event loop wait, so Qt work
 * goes on meanwhile. PrivateBus writes a config, spawns the daemon and reads its address from a
 * pipe; that address serves `connect` and also tells whether the start worked, since it stays
 * empty on each failure path. A gtest environment holds the application, so its end is tied to
 * gtest's teardown.
 */
#include "qt_test_support.h"

#include "testing/temp_dir.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

extern char** environ;  // NOLINT: the POSIX way to hand the environment on

namespace nuvro::testing {
namespace {

// QCoreApplication keeps references to argc and argv, so they need static storage; the name is an
// array because argv wants writable characters.
int gArgc = 1;
char gProgram[] = "nuvro_platform_tests";
char* gArgv[] = {gProgram, nullptr};

// Torn down after the last test, while gtest still runs: the application object must go before
// the static objects Qt's D-Bus threads use.
class QtAppEnvironment : public ::testing::Environment {
public:
    void TearDown() override { app.reset(); }
    std::unique_ptr<QCoreApplication> app;
};

QtAppEnvironment* gEnvironment = nullptr;

}  // namespace

void ensureQtApp() {
    if (gEnvironment == nullptr) {
        gEnvironment = new QtAppEnvironment;  // gtest owns it from here
        ::testing::AddGlobalTestEnvironment(gEnvironment);
    }
    // Checked apart from the environment, which outlives its application: after a teardown, as
    // between repeated runs, the next call makes a new one.
    if (!gEnvironment->app) {
        gEnvironment->app = std::make_unique<QCoreApplication>(gArgc, gArgv);
    }
}

bool runEventsUntil(const std::function<bool()>& done, double giveUpSeconds) {
    ensureQtApp();
    QDeadlineTimer deadline(static_cast<qint64>(giveUpSeconds * 1000));
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of 0.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // `processEvents` returns at once when nothing is pending, so without this sleep the loop
        // would spin; the 20 above is only an upper limit in milliseconds.
        QThread::msleep(2);
    }
    return true;
}

bool pingAcross(QDBusConnection& from, const QDBusConnection& to) {
    // The unique name addresses exactly the connection `to`. The D-Bus library answers a peer ping
    // itself, so no object has to be registered at `/`.
    QDBusMessage ping = QDBusMessage::createMethodCall(to.baseService(), QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"),
                                                       QStringLiteral("Ping"));
    return from.call(ping).type() == QDBusMessage::ReplyMessage;
}

bool waitForFile(const std::filesystem::path& file, double giveUpSeconds) {
    return runEventsUntil([&] { return std::filesystem::exists(file); }, giveUpSeconds);
}

PrivateBus::PrivateBus(const std::filesystem::path& folder) {
    ensureQtApp();
    const auto config = folder / "bus.conf";
    // With `unix:dir` the daemon picks the socket's name itself, so the address is known only once
    // it prints it. The folder goes into the XML unescaped and must not contain `&` or `<`.
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:dir=" +
                  folder.string() +
                  "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");

    int out[2];
    if (::pipe(out) != 0) {
        return;
    }
    // In the child the pipe's write end becomes descriptor 1, where `--print-address=1` sends the
    // address.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    // Its complaints (as root it cannot raise its descriptor limit) go to a file, shown only
    // when it fails to start.
    const std::string log = (folder / "bus.log").string();
    ::posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    std::string configArg = "--config-file=" + config.string();
    // `--nofork` keeps the daemon in the spawned process, so `daemon_` is the pid to stop later.
    // The pointers must stay valid until the spawn call returns, and the list must end with a
    // null.
    std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), configArg.data(),
                               const_cast<char*>("--nofork"),
                               const_cast<char*>("--print-address=1"), nullptr};
    const int spawned =
        ::posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling it.
        daemon_ = -1;
        ::close(out[0]);
        return;
    }
    std::string line;
    char c = 0;
    // The parent's write end is already closed, so a daemon that dies without printing gives end
    // of file here instead of an endless wait.
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(out[0]);
    address_ = line;
    if (address_.empty()) {
        std::fprintf(stderr, "dbus-daemon did not start: %s\n", readFile(log).c_str());
    }
}

PrivateBus::~PrivateBus() {
    for (const auto& name : connections_) {
        QDBusConnection::disconnectFromBus(name);
    }
    // The guard matters: `kill` with -1 would signal every process it may reach. Waiting
    // afterwards reaps the child, so no zombie stays behind.
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
    }
}

QDBusConnection PrivateBus::connect(const QString& name) {
    // Qt keeps connections in a process-wide table by name, so each one is noted for the
    // destructor; a name still in use would give back the old connection.
    connections_.push_back(name);
    return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
}

}  // namespace nuvro::testing
