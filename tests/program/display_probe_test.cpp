// Which display a run would use, and whether it answers: real sockets in a private folder.
#include "program/display_probe.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

namespace nuvro::program {
namespace {

using Kind = DisplayTarget::Kind;

// The map is captured by value, so the returned function outlives the argument. A name that is not
// in the map gives nullopt, which keeps "unset" apart from "set but empty", and the real
// environment plays no part.
EnvRead environment(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        return found != values.end() ? std::optional(found->second) : std::nullopt;
    };
}

TEST(DisplayProbe, TheDisplayARunWouldUse) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<Kind> kind;
        std::string where;  // path, or host:port
    };
    // For X over TCP the port is 6000 plus the display number, and the screen after the dot is
    // dropped: localhost:10.0 gives 6010. A Wayland name is looked up under the runtime folder
    // unless it is a full path, and is wayland-0 when unset.
    const Case cases[] = {
        {"a local X display", {{"DISPLAY", ":99"}}, Kind::x11Socket, "/tmp/.X11-unix/X99"},
        {"with a screen", {{"DISPLAY", ":1.0"}}, Kind::x11Socket, "/tmp/.X11-unix/X1"},
        {"unix: names the socket", {{"DISPLAY", "unix:3"}}, Kind::x11Socket, "/tmp/.X11-unix/X3"},
        {"an ssh forward", {{"DISPLAY", "localhost:10.0"}}, Kind::x11Tcp, "localhost:6010"},
        {"X wins over Wayland, as the app goes through XWayland",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}},
         Kind::x11Socket,
         "/tmp/.X11-unix/X0"},
        {"Wayland alone, under the runtime folder",
         {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", "/run/user/7"}},
         Kind::wayland,
         "/run/user/7/wayland-1"},
        {"Wayland by path", {{"WAYLAND_DISPLAY", "/tmp/w.sock"}}, Kind::wayland, "/tmp/w.sock"},
        {"Wayland chosen though DISPLAY is set",
         {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}, {"XDG_RUNTIME_DIR", "/r"}},
         Kind::wayland,
         "/r/wayland-0"},
        {"xcb with options",
         {{"QT_QPA_PLATFORM", "xcb:nodpi"}, {"DISPLAY", ":5"}},
         Kind::x11Socket,
         "/tmp/.X11-unix/X5"},
        {"offscreen needs none",
         {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":0"}},
         std::nullopt,
         ""},
        {"a form it does not know is left to Qt",
         {{"DISPLAY", "/private/tmp/launch/x:0"}},
         std::nullopt,
         ""},
        {"nothing set", {}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = displayTarget(environment(c.env));
        // Stops the test on a mismatch, so that c.kind holds a value wherever it is dereferenced
        // below.
        ASSERT_EQ(target.has_value(), c.kind.has_value());
        if (!target) {
            continue;
        }
        EXPECT_EQ(target->kind, *c.kind);
        EXPECT_EQ(target->kind == Kind::x11Tcp ? target->host + ":" + std::to_string(target->port)
                                               : target->path,
                  c.where);
    }
}

// A listening socket at `path` while it lives.
struct Listener {
    int fd = -1;
    explicit Listener(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the copy leaves out the last byte, so the path stays
        // terminated; a longer one would be cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The kernel completes connections into the backlog by itself, so nothing here has to call
        // accept().
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    // Closing does not remove the socket file, and the test relies on that: the file stays behind
    // with no one listening.
    ~Listener() { ::close(fd); }
};

TEST(DisplayProbe, AnswersOnlyWhereSomeoneListens) {
    testing::TempDir dir;
    const auto target = [&](const std::string& name) {
        // Dereferenced unchecked, as a Wayland name with a runtime folder gives a target.
        return *displayTarget(
            environment({{"WAYLAND_DISPLAY", name}, {"XDG_RUNTIME_DIR", dir.path().string()}}));
    };
    {
        Listener compositor((dir / "wayland-7").string());
        EXPECT_TRUE(reachable(target("wayland-7"), 1000));
    }
    // A socket file whose owner went away, and a name with no file at all.
    EXPECT_FALSE(reachable(target("wayland-7"), 1000));
    EXPECT_FALSE(reachable(target("nosuch"), 1000));
    // A port no one listens on: refused at once, not waited for.
    const auto refused = displayTarget(environment({{"DISPLAY", "127.0.0.1:5999"}}));
    // 5999 is a display number here, so the port tried is 6000 + 5999 = 11999.
    ASSERT_TRUE(refused);
    EXPECT_FALSE(reachable(*refused, 1000));
}

}  // namespace
}  // namespace nuvro::program
