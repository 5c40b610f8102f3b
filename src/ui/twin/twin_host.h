#pragma once

#include "ui/twin/shared_frame.h"
#include "ui/twin/web_engine_page.h"

#include <QObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <string>

namespace nuvro::ui {

/// The twin helper's side of `TwinHelper`: reads the app's JSON lines from `input`, keeps one
/// offscreen window with a twin page per view the app opens, writes each new frame into that
/// view's shared memory (one at a time: the next only once the app has taken the last) and
/// passes the page's messages back on `output`. The end of its input ends the program.
///
/// Thread safety: main thread only.
class TwinHost final : public QObject {
    Q_OBJECT

public:
    TwinHost(int input, int output);
    ~TwinHost() override;

private:
    struct View;

    void readInput();
    void handle(const nlohmann::json& message);
    void open(int id, const nlohmann::json& message);
    void frameSwapped(View& view);
    void sendFrame(View& view);
    void write(const nlohmann::json& message);

    int input_;
    int output_;
    QSocketNotifier notifier_;
    std::string buffer_;
    QQmlEngine engine_;
    std::map<int, std::unique_ptr<View>> views_;
};

}  // namespace nuvro::ui
