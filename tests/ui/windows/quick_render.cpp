/*
 * Loads a QML view into a real window, drives it with mouse and accessibility actions, and reads
 * back its items, colours, accessible nodes and pictures. Loading creates the root item, parents
 * it into the window, fits the window to it and waits until a frame has been drawn; lookups,
 * clicks and renders rely on that having succeeded. Context properties have to be set before
 * loading. Waiting is done by running the event loop until a condition holds, with a counter of
 * swapped frames telling when something new was drawn.
 */
#include "quick_render.h"

#include "ui/theme/fonts.h"
#include "ui/theme/palette_qml.h"
#include "ui/twin/twin_view.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nuvro::ui::testing {
namespace {

// Depth-first over the visual tree, then the object tree (Loader and Repeater children are only
// in one of them).
QQuickItem* findItem(QQuickItem* under, const QString& name) {
    if (under == nullptr) {
        return nullptr;
    }
    // A child's whole subtree is searched before its next sibling, so with duplicate names the
    // first in that order wins. The starting item itself is not compared.
    for (QQuickItem* child : under->childItems()) {
        if (child->objectName() == name) {
            return child;
        }
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return under->findChild<QQuickItem*>(name);
}

// Unlike findItem, this also finds objects that are not items. The object tree comes first, then
// the visual children, whose QObject parent may lie elsewhere.
QObject* findObject(QObject* under, const QString& name) {
    if (under == nullptr) {
        return nullptr;
    }
    if (QObject* found = under->findChild<QObject*>(name)) {
        return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(under)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == name) {
                return child;
            }
            if (QObject* found = findObject(child, name)) {
                return found;
            }
        }
    }
    return nullptr;
}

}  // namespace

bool runUntil(const std::function<bool()>& done, double seconds) {
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    // The condition is tested before the deadline, so it runs at least once even with zero
    // seconds. When it stays false, the call takes the full time: 0.5 means waiting for 500 ms.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Gives the processor away when the queue is empty, instead of spinning until the
        // deadline.
        QThread::msleep(2);
    }
    return true;
}

QAccessibleInterface* accessibleOf(QQuickItem* item) {
    return item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

// Lists nodes parent first, starting with the window. The nodes keep plain item pointers, so the
// list must not outlive the view.
std::vector<AccessibleNode> accessibleTree(QQuickWindow* window) {
    std::vector<AccessibleNode> nodes;
    const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node,
                                                                     int depth) {
        // A generous floor against a cycle in a broken tree.
        if (node == nullptr || depth > 64) {
            return;
        }
        nodes.push_back({node->role(), node->text(QAccessible::Name), node->state().checked != 0,
                         qobject_cast<QQuickItem*>(node->object())});
        // Nodes whose object is not an item, such as the window, are kept with a null item; users
        // of the list have to check for that.
        for (int i = 0; i < node->childCount(); ++i) {
            walk(node->child(i), depth + 1);
        }
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return nodes;
}

QStringList unreachableTexts(QQuickWindow* window) {
    const auto tree = accessibleTree(window);
    QStringList missing;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        // Visibility covers the ancestors too, so a hidden item's subtree can be skipped. An item
        // at opacity 0 still counts as visible.
        if (!item->isVisible()) {
            return;
        }
        const QString text =
            item->inherits("QQuickText") ? item->property("text").toString() : QString();
        if (!text.isEmpty()) {
            // A text is also reached through an ancestor of the same name: a button called "Quit"
            // speaks for the label inside it. The name must match exactly, so a container with a
            // longer name does not count.
            const bool reached = std::any_of(tree.begin(), tree.end(), [&](const auto& node) {
                return node.name == text && node.item != nullptr &&
                       (node.item == item || node.item->isAncestorOf(item));
            });
            if (!reached) {
                missing.append(text);
            }
        }
        for (QQuickItem* child : item->childItems()) {
            visit(child);
        }
    };
    visit(window->contentItem());
    return missing;
}

// Wraps a page, given by its QML type name, in a 610 wide background. With margins of 36 on both
// sides the page gets 538; a page 400 high makes the host 34 + 400 + 30 = 464 high.
QByteArray settingsPageHost(const char* page) {
    return QByteArray(
               "import Nuvro.Theme 1.0\n"
               "import QtQuick\n"
               "Rectangle {\n"
               "    width: 610\n"
               "    height: page.y + page.height + 30\n"
               "    color: Theme.bgDeep\n") +
           page + " { id: page; x: 36; y: 34; width: parent.width - 72 }\n}\n";
}

// True means that the action was offered and invoked, not that it had an effect; the caller checks
// that separately.
bool accessibleAction(QQuickItem* item, const QString& action) {
    QAccessibleInterface* node = accessibleOf(item);
    if (node == nullptr || node->actionInterface() == nullptr ||
        !node->actionInterface()->actionNames().contains(action)) {
        return false;
    }
    node->actionInterface()->doAction(action);
    return true;
}

QuickRender::QuickRender()
    : engine_(std::make_unique<QQmlEngine>()), window_(std::make_unique<QQuickWindow>()) {
    // The popover's rounded corners show the desktop through; a neutral grey stands in for it.
    window_->setColor(QColor(58, 58, 64));
    // With a threaded render loop this signal comes from the render thread. The window as context
    // object moves the increment to the GUI thread, so the counter advances while events are
    // processed.
    QObject::connect(window_.get(), &QQuickWindow::frameSwapped, window_.get(),
                     [this] { ++frames_; });
}

QuickRender::~QuickRender() {
    // The root goes first, while the window and engine it uses still exist. Its visual parent does
    // not own it, so it has to be deleted here; the engine goes last because bindings evaluate in
    // its context.
    delete root_.data();
    window_.reset();
    engine_.reset();
}

void QuickRender::setContextProperty(const QString& name, QObject* object) {
    // The engine does not take ownership: the object has to stay alive as long as the view uses
    // it.
    engine_->rootContext()->setContextProperty(name, object);
}

bool QuickRender::load(const QUrl& url) {
    QQmlComponent component(engine_.get(), url);
    if (component.isError()) {
        errors_ = component.errorString();
        return false;
    }
    root_ = qobject_cast<QQuickItem*>(component.create());
    if (component.isError() || root_ == nullptr) {
        errors_ = component.errorString();
        return false;
    }
    return show();
}

bool QuickRender::loadText(const QByteArray& qml, const QUrl& base) {
    QQmlComponent component(engine_.get());
    // The base URL decides where type names and relative imports are looked up, so a page from the
    // same directory resolves without an import of its own.
    component.setData(qml, base);
    root_ = qobject_cast<QQuickItem*>(component.create());
    if (component.isError() || root_ == nullptr) {
        errors_ = component.errorString();
        return false;
    }
    return show();
}

void QuickRender::fitWindow() {
    if (root_ == nullptr) {
        return;
    }
    // Takes the larger of actual and implicit size, rounds up so that a fraction is not cut off
    // (300.2 becomes 301), and never goes below 1, which keeps the window valid for an empty view.
    const auto side = [](qreal size, qreal implicit) {
        return static_cast<int>(std::ceil(std::max<qreal>(std::max(size, implicit), 1)));
    };
    const QSize size(side(root_->width(), root_->implicitWidth()),
                     side(root_->height(), root_->implicitHeight()));
    if (window_->size() != size) {
        window_->resize(size);
    }
}

bool QuickRender::show() {
    root_->setParentItem(window_->contentItem());
    // The window follows the view's size, as the popover's panel does when it opens.
    QObject::connect(root_, &QQuickItem::widthChanged, window_.get(), [this] { fitWindow(); });
    QObject::connect(root_, &QQuickItem::heightChanged, window_.get(), [this] { fitWindow(); });
    // Fitted before it is shown, so the first frame already has the view's size.
    fitWindow();
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get(), 10000)) {
        errors_ = QStringLiteral("the window was never exposed");
        return false;
    }
    return waitForFrame();
}

bool QuickRender::waitForFrame() {
    // The count is read before the update is requested, so a frame swapped in between is not
    // missed. The request is needed because an idle scene draws nothing by itself.
    const int before = frames_;
    window_->update();
    return runUntil([&] { return frames_ > before; });
}

// A missing item is recorded as a failure without ending the test, so the caller still has to
// handle null.
QQuickItem* QuickRender::expectItem(const QString& objectName, QQuickItem* under) const {
    QQuickItem* found = item(objectName, under);
    EXPECT_NE(found, nullptr) << "no item " << objectName.toStdString();
    return found;
}

// A missing item fails the test besides returning false; otherwise a misspelt name would satisfy
// every check that something is hidden.
bool QuickRender::shown(const QString& objectName) const {
    QQuickItem* found = expectItem(objectName);
    return found != nullptr && found->isVisible();
}

void QuickRender::expectRender(const QString& name) {
    EXPECT_FALSE(render(name).isNull()) << "no frame for " << name.toStdString();
}

// The quiet lookup, for items that may rightly be absent. Without a starting item it searches from
// the root.
QQuickItem* QuickRender::item(const QString& objectName, QQuickItem* under) const {
    return findItem(under != nullptr ? under : root_.data(), objectName);
}

QObject* QuickRender::object(const QString& objectName) const {
    return findObject(root_.data(), objectName);
}

// Returns a null image when no view is loaded or no frame arrives in time; otherwise the picture
// is also saved as a PNG under the given name.
QImage QuickRender::render(const QString& name) {
    if (root_ == nullptr) {
        return {};
    }
    fitWindow();
    // Two frames: the first may still carry layouts polished after the resize.
    if (!waitForFrame() || !waitForFrame()) {
        return {};
    }
    QImage image = window_->grabWindow();
    if (!image.isNull()) {
        image.save(QDir(renderDir()).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

void QuickRender::click(QQuickItem* item) {
    // The centre in scene coordinates, (50, 15) from the corner of a 100 by 30 item. The item must
    // not be null, and whatever lies on top at that point gets the click.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void QuickRender::hover(QQuickItem* item) {
    // Null moves the pointer to the window's last pixel at the bottom right, which ends a hover on
    // items elsewhere.
    const QPointF at = item != nullptr
                           ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2))
                           : QPointF(window_->width() - 1, window_->height() - 1);
    QTest::mouseMove(window_.get(), at.toPoint());
}

QVariant QuickRender::evaluate(QObject* scope, const QString& expression) {
    // Runs in the object's own QML context, so ids and context properties resolve as they do in
    // its file.
    QQmlExpression expr(qmlContext(scope), scope, expression);
    const QVariant result = expr.evaluate();
    if (expr.hasError()) {
        ADD_FAILURE() << expression.toStdString() << ": " << expr.error().toString().toStdString();
    }
    return result;
}

QString qs(const char* text) {
    return QString::fromUtf8(text);
}
QString textOf(QQuickItem* item) {
    // Null gives an empty text, so a check against a real text fails instead of crashing.
    return item != nullptr ? item->property("text").toString() : QString();
}
// Colours compared at 8 bits a channel, as they are drawn.
QRgb colorOf(QQuickItem* item) {
    // Null gives 0, fully transparent black, which differs from any opaque colour a test expects.
    return item != nullptr ? item->property("color").value<QColor>().rgba() : 0;
}
QRgb rgba(palette::Color c) {
    return toQColor(c).rgba();
}
QString nameOf(QQuickItem* item) {
    QAccessibleInterface* node = accessibleOf(item);
    return node != nullptr ? node->text(QAccessible::Name) : QString();
}
QString stateOf(QQuickItem* item) {
    QAccessibleInterface* node = accessibleOf(item);
    return node != nullptr ? node->text(QAccessible::Description) : QString();
}
bool checkedOf(QQuickItem* item) {
    QAccessibleInterface* node = accessibleOf(item);
    return node != nullptr && node->state().checked;
}

std::optional<TwinOptions> twinOptionsOf(QQuickItem* item) {
    const auto* twin = qobject_cast<const TwinView*>(item);
    // Nullopt stands for a null item or one of another type, which keeps it apart from a twin with
    // default options.
    return twin == nullptr ? std::nullopt : std::optional(twin->options());
}

}  // namespace nuvro::ui::testing
