// Which renderer the desktop's views get: Qt Quick's software one exactly where OpenGL would be
// drawn in software anyway, and never against the user's own choice.
#include "ui/shell/quick_renderer.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace nuvro::ui {
namespace {

// A pretend machine: a map in place of the process environment and a temporary folder in place of
// `/dev/dri`, so no test depends on the real hardware.
struct Machine {
    std::map<std::string, std::string> env;
    testing::TempDir dri;

    bool software() const {
        return drawsInSoftware(
            [this](const char* name) -> std::optional<std::string> {
                // A variable set to an empty string is returned as such, while a missing one gives
                // nullopt, so the two cases stay distinct.
                const auto found = env.find(name);
                return found != env.end() ? std::optional(found->second) : std::nullopt;
            },
            dri.path());
    }
};

TEST(QuickRenderer, SoftwareWhereNoGPUsRenderNodeExists) {
    Machine m;
    EXPECT_TRUE(m.software()) << "no device at all";
    testing::writeFile(m.dri / "card0", "");
    EXPECT_TRUE(m.software()) << "a display controller alone draws nothing";
    // `card0` is still there, so the render node alone turns the answer to false.
    testing::writeFile(m.dri / "renderD128", "");
    EXPECT_FALSE(m.software());

    Machine none;
    // This remove only deletes an empty folder, which is why a fresh Machine is used here.
    std::filesystem::remove(none.dri.path());
    EXPECT_TRUE(none.software()) << "no /dev/dri, as on most virtual machines";
}

TEST(QuickRenderer, SoftwareWhereMesaIsToldToDrawInSoftwareDespiteAGPU) {
    struct Row {
        const char* name;
        const char* value;
        bool software;
    };
    const Row rows[] = {
        {"LIBGL_ALWAYS_SOFTWARE", "1", true},      {"LIBGL_ALWAYS_SOFTWARE", "true", true},
        {"LIBGL_ALWAYS_SOFTWARE", "Yes", true},    {"LIBGL_ALWAYS_SOFTWARE", "0", false},
        {"LIBGL_ALWAYS_SOFTWARE", "false", false}, {"LIBGL_ALWAYS_SOFTWARE", "", false},
        {"GALLIUM_DRIVER", "llvmpipe", true},      {"GALLIUM_DRIVER", "softpipe", true},
        {"GALLIUM_DRIVER", "iris", false},         {"GALLIUM_DRIVER", "zink", false},
    };
    for (const Row& row : rows) {
        Machine m;
        // With a render node in place, only the row's variable can make the answer true.
        testing::writeFile(m.dri / "renderD128", "");
        m.env[row.name] = row.value;
        EXPECT_EQ(m.software(), row.software) << row.name << "=" << row.value;
    }
}

TEST(QuickRenderer, TheUsersOwnChoiceOfRendererStands) {
    for (const char* name : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
        Machine m;
        m.env[name] = "opengl";
        // The folder is empty as well, so two reasons for software rendering both have to yield to
        // the user's variable.
        m.env["LIBGL_ALWAYS_SOFTWARE"] = "1";
        EXPECT_FALSE(m.software()) << name;
    }
}

}  // namespace
}  // namespace nuvro::ui
