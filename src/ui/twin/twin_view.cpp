/*
 * Ties a web page's life to whether the item is on screen. Completion, scene and visibility
 * changes and the window's first frame all lead to follow(), which makes the page, shows or hides
 * it, and starts or stops the timer that ends in release(). The page answers through two
 * callbacks: onLive feeds the live property, while onFrame turns on painting and clicks and
 * schedules updatePaintNode().
 */
#include "ui/twin/twin_view.h"

#include "ui/twin/twin_hub.h"

#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace nuvro::ui {

TwinView::TwinView(QQuickItem* parent) : QQuickItem(parent) {
    release_.setSingleShot(true);
    release_.setInterval(kReleaseDelayMs);
    connect(&release_, &QTimer::timeout, this, &TwinView::release);
}

TwinView::~TwinView() {
    // Cut by hand because QObject drops them only in its own destructor, after this class's
    // members are gone.
    QObject::disconnect(windowShown_);
    QObject::disconnect(windowFrame_);
    release_.stop();
    page_.reset();
}

void TwinView::componentComplete() {
    QQuickItem::componentComplete();
    follow();
}

void TwinView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        QObject::disconnect(windowShown_);
        awaitFrame(value.window);
        if (value.window != nullptr) {
            QQuickWindow* window = value.window;
            windowShown_ = connect(window, &QWindow::visibleChanged, this, [this, window] {
                // Hiding the window also clears windowDrawn_, so a reopened window must swap a
                // frame before a new page is made; a page still held is shown again at once.
                awaitFrame(window);
                follow();
            });
        }
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) {
        follow();
    }
}

void TwinView::awaitFrame(QQuickWindow* window) {
    QObject::disconnect(windowFrame_);
    windowDrawn_ = false;
    if (window != nullptr) {
        // Emitted on the render thread where there is one: the call comes here queued.
        windowFrame_ = connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                windowDrawn_ = true;
                follow();
            },
            Qt::SingleShotConnection);
    }
}

bool TwinView::shown() const {
    return isComponentComplete() && isVisible() && window() != nullptr && window()->isVisible();
}

void TwinView::follow() {
    if (!shown()) {
        if (page_) {
            page_->setShown(false);
            // Further calls while hidden leave a running countdown alone, so the delay counts from
            // the first one.
            if (!release_.isActive()) {
                release_.start();
            }
        }
        return;
    }
    release_.stop();
    if (page_) {
        page_->setShown(true);
        return;
    }
    if (!windowDrawn_) {
        return;  // after the window's first frame
    }
    TwinHub* hub = TwinHub::of(qmlEngine(this));
    if (hub == nullptr) {
        return;
    }
    page_ = hub->makeView(options(), *this);
    if (page_) {
        page_->onLive = [this](bool live) { setLive(live); };
        page_->onFrame = [this] {
            // Without this flag the scene graph does not call updatePaintNode().
            setFlag(ItemHasContents, true);
            setAcceptedMouseButtons(Qt::LeftButton);
            update();
        };
    }
}

void TwinView::setLive(bool live) {
    if (live_ != live) {
        live_ = live;
        emit liveChanged();
    }
}

// Once set, ItemHasContents stays set, so update() still reaches updatePaintNode(), which finds no
// page and deletes the old node.
void TwinView::release() {
    setLive(false);
    page_.reset();
    setAcceptedMouseButtons(Qt::NoButton);
    update();
}

QSGNode* TwinView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const QImage frame = page_ ? page_->frame() : QImage();
    if (frame.isNull() || window() == nullptr || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (node == nullptr) {
        node = window()->createImageNode();
        // Each frame brings a new texture; ownership makes the node delete the one it replaces.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(window()->createTextureFromImage(frame));
    node->setRect(boundingRect());
    return node;
}

void TwinView::mousePressEvent(QMouseEvent* event) {
    event->accept();  // the release is ours too
}

void TwinView::mouseReleaseEvent(QMouseEvent* event) {
    if (page_ && contains(event->position())) {
        // The page gets device pixels: at a ratio of 2, a release at (10, 20) is passed on as (20,
        // 40).
        const double dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
        page_->click(event->position().x() * dpr, event->position().y() * dpr);
    }
    event->accept();
}

}  // namespace nuvro::ui
