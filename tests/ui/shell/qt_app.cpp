// One application object for the whole executable, offscreen unless a display is asked for.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

int gArgc = 1;
char gProgram[] = "nuvro_ui_shell_tests";
char* gArgv[] = {gProgram, nullptr};

class QtApp : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = std::make_unique<QApplication>(gArgc, gArgv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const gQtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

}  // namespace
