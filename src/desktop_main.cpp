// nuvro-link-desktop: the tray icon, the popover and the windows. The user starts `nuvro-link`,
// which hands a run with a display to this program; it also decodes icon pictures for the
// device link (`--decode-picture`), the only other job that needs Qt's GUI libraries.
#include "app/lifecycle.h"
#include "platform/qt_picture_loader.h"
#include "program/launch.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/quick_renderer.h"
#include "ui/twin/twin_helper.h"
#if defined(__APPLE__)
#include "ui/twin/twin_web_engine.h"
#endif

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <variant>

int main(int argc, char** argv) {
    // The icon pictures' decoder, run by the app as a child (see IsolatedPictureLoader).
    if (argc == 3 && std::strcmp(argv[1], "--decode-picture") == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);  // no window, whatever the session offers
        QGuiApplication app(argc, argv);
        return nuvro::platform::decodePictureCommand(argv[2], stdout);
    }
    auto parsed = nuvro::program::parseLaunch(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    auto& launch = std::get<nuvro::program::Launch>(parsed);
    nuvro::program::headlessWithoutDisplay(launch);
    if (launch.options.headless) {
        return nuvro::program::runHeadless(std::move(launch), argc, argv);
    }
    // The demo's files live in a folder of its own, removed at the end (after the lifecycle).
    std::unique_ptr<nuvro::app::DemoFolder> demoFolder;
    if (!nuvro::program::prepareDemo(launch, demoFolder)) {
        return 1;
    }
    // Wayland lets no window place itself, so the popover could not sit under the tray icon:
    // go through XWayland unless the user chose a platform.
    using nuvro::program::envSet;
    if (!envSet("QT_QPA_PLATFORM") && envSet("WAYLAND_DISPLAY") && envSet("DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // Under X11 the tray icon (XEmbed) and its menu are drawn in memory, a few hundred pixels each:
    // through X's shared memory every blink frame costs a round trip to the server, sent plainly it
    // costs none. Views drawn in software go the same way, only while they show and only what
    // changed.
    const bool mitShmChosen = envSet("QT_XCB_NO_MITSHM");
    if (!mitShmChosen) {
        setenv("QT_XCB_NO_MITSHM", "1", 1);
    }
#if defined(__APPLE__)
    // The offscreen platform the twin's helper draws on has no GL on macOS: the web views live
    // here, and need their scheme and engine set up before the application object.
    nuvro::ui::prepareTwinWebEngine();
    const nuvro::ui::DesktopShell::TwinMaker twins = nuvro::ui::twinWebEngine;
#else
    // Drawn by a helper program while they show, so the web engine's processes and memory go
    // with it.
    const nuvro::ui::DesktopShell::TwinMaker twins = nuvro::ui::twinHelper;
#endif
    QApplication app(argc, argv);
    if (!mitShmChosen) {
        // Read once, by the connection just made: the programs the app starts (a terminal for a
        // sign-in) keep the user's own setting.
        unsetenv("QT_XCB_NO_MITSHM");
    }
#if !defined(__APPLE__)
    // Where OpenGL itself would be drawn in software, the views are drawn by Qt Quick's own
    // software renderer instead. macOS draws with Metal, which every Mac has.
    nuvro::ui::chooseQuickRenderer();
#endif
    QApplication::setApplicationName(QStringLiteral("NUVRO Link"));
    QApplication::setDesktopFileName(QStringLiteral("nuvro-link"));
#if !defined(__APPLE__)
    // The windows' icon: the installed theme's (every size it has), else the one built in. macOS
    // takes the bundle's icon instead.
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("nuvro-link"), QIcon(QStringLiteral(":/nuvro/icons/nuvro-link.svg"))));
#endif
    // A tray app: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    launch.options.makeFace = [twins] { return std::make_unique<nuvro::ui::DesktopShell>(twins); };
    nuvro::app::Lifecycle lifecycle(std::move(launch.options));
    return lifecycle.run();
}
