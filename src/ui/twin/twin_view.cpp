#include "ui/twin/twin_view.h"

#include "ui/twin/twin_hub.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace nuvro::ui {

TwinView::TwinView(QQuickItem* parent) : QQuickItem(parent) {
    release_.setSingleShot(true);
    release_.setInterval(kReleaseDelayMs);
    connect(&release_, &QTimer::timeout, this, &TwinView::release);
}

TwinView::~TwinView() {
    QObject::disconnect(windowShown_);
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
        if (value.window != nullptr) {
            windowShown_ =
                connect(value.window, &QWindow::visibleChanged, this, [this] { follow(); });
        }
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) {
        follow();
    }
}

bool TwinView::shown() const {
    return isComponentComplete() && isVisible() && window() != nullptr && window()->isVisible();
}

void TwinView::follow() {
    if (!shown()) {
        if (page_) {
            page_->setShown(false);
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
    TwinHub* hub = TwinHub::of(qmlEngine(this));
    if (hub == nullptr) {
        return;
    }
    page_ = hub->makeView(options(), *this);
    if (page_) {
        page_->onLive = [this](bool live) { setLive(live); };
    }
}

void TwinView::setLive(bool live) {
    if (live_ != live) {
        live_ = live;
        emit liveChanged();
    }
}

void TwinView::release() {
    setLive(false);
    page_.reset();
}

}  // namespace nuvro::ui
