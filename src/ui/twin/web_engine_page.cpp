#include "ui/twin/web_engine_page.h"

#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>

namespace nuvro::ui {
namespace {

// The view as Qt Quick offers it. No context menu, no scroll bars, nothing that takes focus on
// its own: the twin is a picture that can be clicked.
constexpr char kViewQml[] = R"(
import QtQuick
import QtWebChannel
import QtWebEngine
WebEngineView {
    anchors.fill: parent
    backgroundColor: "transparent"
    settings.showScrollBars: false
    settings.focusOnNavigationEnabled: false
    settings.javascriptCanOpenWindows: false
    settings.localContentCanAccessRemoteUrls: false
    webChannel: WebChannel {}
    onContextMenuRequested: request => request.accepted = true
    Accessible.ignored: true
}
)";

// Keeps `item` and every item it holds, now and later, out of the Tab chain: Chromium's own item
// inside the view takes Tab stops of its own, and once focused keeps Tab for the page, so the
// keyboard would be stuck in a picture.
// The items inside the view are Chromium's, built without the type information the undefined-
// behaviour checker reads: it would take every call on them for one on a wrong type.
#if defined(__clang__) || defined(__GNUC__)
#define NUVRO_FOREIGN_ITEMS __attribute__((no_sanitize("vptr")))
#else
#define NUVRO_FOREIGN_ITEMS
#endif

void keepOutOfTabChain(QQuickItem* item);

NUVRO_FOREIGN_ITEMS void keepChildrenOutOfTabChain(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        keepOutOfTabChain(child);
    }
}

NUVRO_FOREIGN_ITEMS void keepOutOfTabChain(QQuickItem* item) {
    item->setActiveFocusOnTab(false);
    if (item->property("nuvroOutOfTab").toBool()) {
        return;  // watched already
    }
    item->setProperty("nuvroOutOfTab", true);
    QObject::connect(item, &QQuickItem::childrenChanged, item,
                     [item] { keepChildrenOutOfTabChain(item); });
    keepChildrenOutOfTabChain(item);
}

}  // namespace

TwinChannelEnd::TwinChannelEnd(std::function<void(const QString&)> deliver, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)) {}

void TwinChannelEnd::post(const QString& message) {
    deliver_(message);
}

WebEnginePage::WebEnginePage(Receiver receive, FailureLog failed)
    : receive_(std::move(receive)), failed_(std::move(failed)) {}

WebEnginePage::~WebEnginePage() {
    delete view_.data();
}

std::shared_ptr<WebEnginePage> WebEnginePage::make(QQuickItem& host, Receiver receive,
                                                   const FailureLog& failed) {
    QQmlEngine* engine = qmlEngine(&host);
    if (engine == nullptr) {
        return nullptr;
    }
    QQmlComponent component(engine);
    component.setData(QByteArray(kViewQml),
                      QUrl(QStringLiteral("qrc:/nuvro/twin/TwinWebView.qml")));
    QObject* made = component.create(qmlContext(&host));
    auto* view = qobject_cast<QQuickItem*>(made);
    if (view == nullptr) {
        delete made;
        failed("no web view: " + component.errorString().trimmed().toStdString());
        return nullptr;
    }
    std::shared_ptr<WebEnginePage> page(new WebEnginePage(std::move(receive), failed));
    page->view_ = view;
    keepOutOfTabChain(view);
    view->setParentItem(&host);
    view->setParent(page.get());

    auto* channel = qobject_cast<QWebChannel*>(view->property("webChannel").value<QObject*>());
    if (channel == nullptr) {
        // A page that cannot talk back never says it has drawn: no use showing it.
        failed("the web view offers no channel back to the app");
        return nullptr;
    }
    {
        WebEnginePage* raw = page.get();
        channel->registerObject(
            QStringLiteral("nuvro"),
            new TwinChannelEnd(
                [raw](const QString& message) {
                    emit raw->message(message);
                    const QByteArray text = message.toUtf8();
                    raw->receive_(*raw, std::string_view(text.constData(),
                                                         static_cast<std::size_t>(text.size())));
                },
                raw));
    }
    // The view's signals carry types of its private header: find them by name.
    const auto hook = [&](QByteArrayView signal, const char* slot) {
        const QMetaObject* meta = view->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == signal) {
                const QMetaObject& own = WebEnginePage::staticMetaObject;
                QObject::connect(view, method, page.get(), own.method(own.indexOfSlot(slot)));
                return;
            }
        }
    };
    hook("loadingChanged", "onLoadingChanged(QWebEngineLoadingInfo)");
    hook("renderProcessTerminated", "onRendererGone()");
    return page;
}

void WebEnginePage::setShown(bool shown) {
    // Chromium does not follow the window the view sits in: a popover hidden with Escape would go
    // on drawing until its page is let go.
    if (view_) {
        view_->setVisible(shown);
    }
}

void WebEnginePage::load(const std::string& url) {
    // A reload starts from an empty page: the placeholder shows until the new page draws.
    if (onLive) {
        onLive(false);
    }
    if (view_) {
        view_->setProperty("url", QUrl(QString::fromStdString(url)));
    }
}

void WebEnginePage::run(const std::string& script) {
    if (view_) {
        QMetaObject::invokeMethod(view_.data(), "runJavaScript",
                                  Q_ARG(QString, QString::fromStdString(script)));
    }
}

void WebEnginePage::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
        fail("the page did not load: " + info.errorString().toStdString());
    }
}

void WebEnginePage::onRendererGone() {
    fail("the web renderer stopped");
}

void WebEnginePage::fail(const std::string& why) {
    if (failed_) {
        failed_(why);
    }
    if (onLive) {
        onLive(false);
    }
}

void WebEnginePage::said(const std::string& type) {
    TwinPage::said(type);
    emit posted(QString::fromStdString(type));
}

}  // namespace nuvro::ui
