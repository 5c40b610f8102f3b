#include "ui/twin/twin_web_engine.h"

#include "ui/twin/web_engine_page.h"

#include <QBuffer>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <memory>
#include <optional>

namespace nuvro::ui {
namespace {

constexpr char kScheme[] = "nuvro";
bool prepared = false;

}  // namespace

void TwinSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QByteArray url = job->requestUrl().toEncoded();
    auto served =
        scheme_.serve(std::string_view(url.constData(), static_cast<std::size_t>(url.size())));
    auto* reply = std::get_if<TwinReply>(&served);
    if (reply == nullptr) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job owns the buffer; this Qt answers with the content type alone (no further headers).
    auto* body = new QBuffer(job);
    body->setData(QByteArray::fromStdString(reply->body));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(reply->contentType), body);
}

void prepareTwinWebEngine() {
    // The twin is a picture, named by the item around it: the page's own accessibility tree
    // would only add a document that claims the focus beside the control that has it.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-renderer-accessibility")) {
        flags.append(flags.isEmpty() ? "" : " ").append("--disable-renderer-accessibility");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    QtWebEngineQuick::initialize();
    prepared = true;
}

bool twinWebEnginePrepared() {
    return prepared;
}

void serveTwinScheme() {
    QQuickWebEngineProfile* profile = QQuickWebEngineProfile::defaultProfile();
    if (profile->urlSchemeHandler(kScheme) == nullptr) {
        profile->installUrlSchemeHandler(kScheme, new TwinSchemeHandler(profile));
    }
}

TwinPageMaker twinWebEngine(TwinHub& hub, std::function<void(const std::string&)> log) {
    if (const auto refusal = twinWebEngineRefusal()) {
        log(std::string(kTwinCannotShow) + *refusal);
        return nullptr;
    }
    auto logged = std::make_shared<bool>(false);
    WebEnginePage::FailureLog failed = [logged, log = std::move(log)](const std::string& why) {
        if (!*logged) {
            *logged = true;
            log(std::string(kTwinCannotShow) + why);
        }
    };
    return [&hub, failed](QObject& host) -> std::shared_ptr<TwinPage> {
        auto* item = qobject_cast<QQuickItem*>(&host);
        if (item == nullptr) {
            return nullptr;
        }
        // The profile starts the web engine's processes: not before the first twin shows.
        serveTwinScheme();
        return WebEnginePage::make(
            *item, [&hub](TwinPage& page, std::string_view text) { hub.receive(page, text); },
            failed);
    };
}

}  // namespace nuvro::ui
