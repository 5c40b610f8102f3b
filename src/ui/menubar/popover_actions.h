#pragma once

#include "model/usage.h"

#include <QObject>
#include <QString>

#include <functional>

namespace nuvro::ui {

/// What the popover's buttons do, handed in by the lifecycle; the view only calls these.
///
/// Thread safety: main thread only.
class PopoverActions final : public QObject {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> settings;  ///< close the panel, open the settings on "Your NUVRO"
        std::function<void()> help;      ///< close the panel, open the maker's setup page
        std::function<void()> quit;
        std::function<void(model::Provider)> connect;
        std::function<void()> openUpdate;  ///< open the offered release's page
    };

    explicit PopoverActions(Callbacks callbacks, QObject* parent = nullptr)
        : QObject(parent), callbacks_(std::move(callbacks)) {}

    Q_INVOKABLE void settings() { run(callbacks_.settings); }
    Q_INVOKABLE void help() { run(callbacks_.help); }
    Q_INVOKABLE void quit() { run(callbacks_.quit); }
    Q_INVOKABLE void openUpdate() { run(callbacks_.openUpdate); }
    /// "claude" or "openai"; anything else is ignored.
    Q_INVOKABLE void connect(const QString& provider) {
        if (!callbacks_.connect) {
            return;
        }
        if (const auto which = model::providerFrom(provider.toStdString())) {
            callbacks_.connect(*which);
        }
    }

private:
    static void run(const std::function<void()>& fn) {
        if (fn) {
            fn();
        }
    }
    Callbacks callbacks_;
};

}  // namespace nuvro::ui
