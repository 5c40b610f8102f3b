#pragma once

#include "ui/twin/twin_hub.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QWebEngineLoadingInfo>

namespace nuvro::ui {

/// A twin page in a QtWebEngine `WebEngineView`, made inside the twin's own item. Scripts go to
/// the view's `runJavaScript`; the page posts back through a web channel object named "nuvro",
/// whose only method takes one JSON text.
///
/// Thread safety: main thread only.
class WebEnginePage final : public QObject, public TwinPage {
    Q_OBJECT

public:
    /// Logs why no page can show (at most once per run, however many views try).
    using FailureLog = std::function<void(const std::string& why)>;

    /// Takes each message the page posts, as its text (the hub's `receive`).
    using Receiver = std::function<void(TwinPage& page, std::string_view message)>;

    /// A page in `host`, or null when the web view cannot be made (its QML module is missing).
    static std::shared_ptr<WebEnginePage> make(QQuickItem& host, Receiver receive,
                                               const FailureLog& failed);
    ~WebEnginePage() override;

    void load(const std::string& url) override;
    void run(const std::string& script) override;
    void said(const std::string& type) override;
    /// Hides or shows the web view itself, which tells the page (`document.visibilityState`).
    void setShown(bool shown) override;

    QQuickItem* view() const { return view_; }

signals:
    /// Every well-formed message type the page posted ("ready", "tap", "error", "drawn").
    void posted(const QString& type);
    /// Every message as the page sent it, before the hub reads it (for the page's own tests).
    void message(const QString& text);

private slots:
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onRendererGone();

private:
    WebEnginePage(Receiver receive, FailureLog failed);
    void fail(const std::string& why);

    Receiver receive_;
    FailureLog failed_;
    QPointer<QQuickItem> view_;
};

/// The end of the web channel the page talks to. Its one method is all a page can reach.
class TwinChannelEnd final : public QObject {
    Q_OBJECT

public:
    TwinChannelEnd(std::function<void(const QString&)> deliver, QObject* parent);

public slots:
    /// One message: a JSON object as text.
    void post(const QString& message);

private:
    std::function<void(const QString&)> deliver_;
};

}  // namespace nuvro::ui
