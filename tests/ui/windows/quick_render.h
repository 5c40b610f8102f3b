#pragma once

#include "ui/theme/palette.h"
#include "ui/twin/twin_texts.h"
#include "ui/ui_testing.h"

#include <QAccessible>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// Failure messages show texts as text rather than as arrays of code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace nuvro::ui::testing {

// Renders QML views from the program's resources offscreen (platform "offscreen", the software
// scene graph), saves what they draw as PNG files and finds their parts for assertions. The
// process's QGuiApplication, the fonts and the QML types are set up once by a gtest environment
// that this file's translation unit registers.
//
// Thread safety: main thread only.

/// Runs Qt events until `done` holds; false when it still does not after `seconds` (a bound
/// against hangs, never a measurement).
bool runUntil(const std::function<bool()>& done, double seconds = 10);

/// One node of a window's accessibility tree.
struct AccessibleNode {
    QAccessible::Role role;
    QString name;
    bool checked;
    QQuickItem* item;  ///< The item behind it; null for the window itself.
};

/// The accessibility tree of `window`, depth first, as a screen reader walks it (hidden items
/// are not in it).
std::vector<AccessibleNode> accessibleTree(QQuickWindow* window);
/// The texts of the visible Text items in `window` that no accessibility node carries, neither
/// the text's own node nor one of its ancestors' (a button named by its label); empty when a
/// screen reader reaches every text on screen.
QStringList unreachableTexts(QQuickWindow* window);
/// The accessible interface of `item` (null when it has none).
QAccessibleInterface* accessibleOf(QQuickItem* item);
/// Runs `action` (e.g. `QAccessibleActionInterface::pressAction()`) on `item` as assistive
/// technology would; false when the item does not offer it.
bool accessibleAction(QQuickItem* item, const QString& action);

/// One QML view in its own engine and offscreen window. The context objects handed in are not
/// owned and must outlive the view.
class QuickRender {
public:
    QuickRender();
    ~QuickRender();
    QuickRender(const QuickRender&) = delete;
    QuickRender& operator=(const QuickRender&) = delete;

    /// Must be called before `load`.
    void setContextProperty(const QString& name, QObject* object);

    /// Loads the file at `url` (e.g. "qrc:/nuvro/menubar/qml/PopoverView.qml"), puts its root
    /// item into the window (which keeps the root's size from then on), shows it and waits for
    /// the first frame. False on any QML error
    /// (`errors` says which) or when no frame came.
    bool load(const QUrl& url);
    /// The same for QML text, resolved as if it were a file at `base`.
    bool loadText(const QByteArray& qml, const QUrl& base);

    QString errors() const { return errors_; }
    QQuickItem* root() const { return root_; }
    QQuickWindow* window() const { return window_.get(); }
    QQmlEngine* engine() const { return engine_.get(); }

    /// The first item called `objectName` under `under` (the root when null), searching both the
    /// visual children and the object children; null when there is none.
    QQuickItem* item(const QString& objectName, QQuickItem* under = nullptr) const;
    /// Any object called `objectName` under the root (timers, menus); null when none.
    QObject* object(const QString& objectName) const;

    /// Lets layouts settle, waits for a fresh frame and saves it as `<renderDir>/<name>.png`. The
    /// grabbed image; null when no frame came.
    QImage render(const QString& name);
    /// `item`, failing the test when there is none.
    QQuickItem* expectItem(const QString& objectName, QQuickItem* under = nullptr) const;
    /// The named item exists (else the test fails) and is visible.
    bool shown(const QString& objectName) const;
    /// `render`, failing the test when no frame came.
    void expectRender(const QString& name);

    /// A left click at the centre of `item`, through the window.
    void click(QQuickItem* item);
    /// Moves the mouse onto the centre of `item`, or off every item when null.
    void hover(QQuickItem* item);
    /// Evaluates a JavaScript expression in the context of `scope` (e.g. "pct = NaN").
    QVariant evaluate(QObject* scope, const QString& expression);

private:
    bool show();
    void fitWindow();
    bool waitForFrame();

    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    QPointer<QQuickItem> root_;
    QString errors_;
    int frames_ = 0;
};

/// QML text that places the settings page `page` (a type such as "AccountsPage") in a
/// window-wide host at the width it has in the settings window; load it with `loadText` as if at
/// "qrc:/nuvro/windows/qml/PageHost.qml".
QByteArray settingsPageHost(const char* page);

/// Small readers for assertions: a UTF-8 literal as QString; an item's "text" and "color"
/// (8 bits a channel, as drawn) and a palette colour the same way; the accessible name and
/// checked state a screen reader gets, and the state words it reads beside the name
/// (the description).
QString qs(const char* text);
QString textOf(QQuickItem* item);
QRgb colorOf(QQuickItem* item);
QRgb rgba(palette::Color c);
QString nameOf(QQuickItem* item);
QString stateOf(QQuickItem* item);
bool checkedOf(QQuickItem* item);
/// The options of a 3D twin's view; absent when `item` is no twin view.
std::optional<TwinOptions> twinOptionsOf(QQuickItem* item);

/// The ways a view test reaches into its view by object name, for a fixture that holds its
/// `QuickRender` as the member `view`: derive the fixture from `ViewParts<Fixture>`.
template <typename Fixture>
class ViewParts {
public:
    QQuickItem* item(std::string_view name, QQuickItem* under = nullptr) {
        return view().expectItem(nameOf(name), under);
    }
    QString text(std::string_view name, QQuickItem* under = nullptr) {
        return textOf(item(name, under));
    }
    bool shown(std::string_view name) { return view().shown(nameOf(name)); }
    void render(std::string_view name) { view().expectRender(nameOf(name)); }

private:
    QuickRender& view() { return static_cast<Fixture&>(*this).view; }
    static QString nameOf(std::string_view name) {
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
};

}  // namespace nuvro::ui::testing
