// nuvro-link-twin: draws the desktop app's 3D twins while they show (see TwinHelper and
// TwinHost). Offscreen: the app paints the frames in its own views, and the web engine's
// processes and memory go when this program ends.
#include "ui/twin/twin_host.h"
#include "ui/twin/twin_web_engine.h"

#include <QGuiApplication>

#include <unistd.h>

#include <csignal>

int main(int argc, char** argv) {
    // The windows are never on screen; GL comes from the display where there is one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "rhi");
    // A write to an app that has gone ends this program by its error, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    nuvro::ui::prepareTwinWebEngine();
    QGuiApplication app(argc, argv);
    nuvro::ui::serveTwinScheme();
    nuvro::ui::TwinHost host(STDIN_FILENO, STDOUT_FILENO);
    return QGuiApplication::exec();
}
