#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>

class QQmlEngine;
class QQuickView;

namespace nuvro::ui {

/// One top-level Qt Quick window made on first need from a view file, on the app's shared QML
/// engine, and dropped when it closes so a closed window holds no scene.
///
/// Thread safety: main thread only.
class QuickWindow final : public QObject {
    Q_OBJECT

public:
    struct Options {
        QUrl source;
        QSize size;  ///< fixed: the window cannot be resized
        QString title;
        QString objectName;
    };

    QuickWindow(QQmlEngine& engine, Options options, QObject* parent = nullptr);
    ~QuickWindow() override;

    /// Makes the window when there is none, centres it on the primary screen, shows it and asks
    /// for the keyboard focus. A view that cannot be loaded is logged and nothing is shown.
    void open();
    void close();
    bool isOpen() const;
    /// The window while it exists.
    QQuickView* view() const { return view_.get(); }

signals:
    void opened();
    /// The window was closed by the user, the window manager or `close`.
    void closed();

private:
    void release();

    QQmlEngine& engine_;
    Options options_;
    std::unique_ptr<QQuickView> view_;
};

}  // namespace nuvro::ui
