#pragma once

#include "ui/twin/twin_hub.h"
#include "ui/twin/twin_scheme.h"

#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <optional>
#include <string>

namespace nuvro::ui {

/// Serves the twin page's files to the web views under the "nuvro" scheme.
class TwinSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    explicit TwinSchemeHandler(QObject* parent = nullptr) : QWebEngineUrlSchemeHandler(parent) {}
    /// Answers in full before it returns: the page's files are few and small.
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    TwinScheme scheme_;
};

/// Before the application object exists: registers the "nuvro" scheme (secure, CORS-enabled, so
/// ES modules and XHR load over it) and prepares Qt Quick for web views.
void prepareTwinWebEngine();
/// `prepareTwinWebEngine` ran in this process.
bool twinWebEnginePrepared();

/// With the application object: serves the page's files on the web views' profile (which starts
/// the web engine's processes); again does nothing.
void serveTwinScheme();

/// With the application object: what makes a page for the hub (serving the scheme on the web
/// views' profile when the first page is made), or null, after logging why, when no web view may
/// start. Why a page cannot show is logged once per run.
TwinPageMaker twinWebEngine(TwinHub& hub, std::function<void(const std::string&)> log);

}  // namespace nuvro::ui
