// One QApplication for each UI test program (the tray icon and its menu need widgets), made
// before the first test and dropped after the last, so it goes before the static objects Qt's
// threads use. Offscreen and software-rendered unless the environment says otherwise: the same
// pixels on any machine, no display needed. Listing the tests for CTest makes no application.
#include "ui_testing.h"

#include "ui/theme/fonts.h"
#include "ui/theme/palette_qml.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace nuvro::ui::testing {
namespace {

int gArgc = 1;
char gProgram[] = "nuvro_ui_tests";
char* gArgv[] = {gProgram, nullptr};

class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("QT_QUICK_BACKEND", "software", 0);
        // The tooltips and menus use the plain style, whatever the machine prefers.
        ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 0);
        app_ = std::make_unique<QApplication>(gArgc, gArgv);
        ASSERT_EQ(registerFonts(), fontFileNames().size()) << "the fonts are built in";
        registerQmlTypes();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const gQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
}  // namespace nuvro::ui::testing
