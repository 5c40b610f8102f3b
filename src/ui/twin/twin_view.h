#pragma once

#include "ui/twin/twin_texts.h"

#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace nuvro::ui {

class TwinPage;

/// Where a 3D twin shows: asks the hub for a web page when it first shows on screen and lets the
/// page go `releaseDelay` ms after it leaves the screen (a quick reopen finds it still there), so
/// a resting app holds no web renderer. The options are read when a page is made; changing them
/// later neither reloads nor re-frames it. Without a hub or a web engine it stays empty, and the
/// placeholder the view's parent shows while `live` is false stays. A page drawn in another
/// process hands its frames to the view, which paints them and passes clicks back.
///
/// Thread safety: main thread only.
class TwinView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double zoom MEMBER zoom_)
    Q_PROPERTY(double amp MEMBER amp_)
    Q_PROPERTY(double base MEMBER base_)
    Q_PROPERTY(bool shadow MEMBER shadow_)
    /// The page has drawn its first frame and is what the user sees.
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)
    Q_PROPERTY(int releaseDelay READ releaseDelay WRITE setReleaseDelay)

public:
    static constexpr int kReleaseDelayMs = 30'000;

    explicit TwinView(QQuickItem* parent = nullptr);
    ~TwinView() override;

    bool live() const { return live_; }
    bool hasPage() const { return page_ != nullptr; }
    TwinPage* page() const { return page_.get(); }
    TwinOptions options() const { return {zoom_, amp_, base_, shadow_}; }
    int releaseDelay() const { return release_.interval(); }
    void setReleaseDelay(int ms) { release_.setInterval(ms); }

signals:
    void liveChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    /// Paints the page's frame where the page is drawn in another process.
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool shown() const;
    void awaitFrame(QQuickWindow* window);
    void follow();
    void setLive(bool live);
    void release();

    double zoom_ = kDefaultTwin.zoom;
    double amp_ = kDefaultTwin.amp;
    double base_ = kDefaultTwin.base;
    bool shadow_ = kDefaultTwin.shadow;
    bool live_ = false;
    std::shared_ptr<TwinPage> page_;
    QTimer release_;
    QMetaObject::Connection windowShown_;
    QMetaObject::Connection windowFrame_;
    /// The window has drawn a frame since it last showed: a new page is made only then, so the
    /// stand-in is on screen at once and the page's start costs the opening nothing.
    bool windowDrawn_ = false;
};

}  // namespace nuvro::ui
