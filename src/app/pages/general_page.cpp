/*
 * Serves the General page: the choices as raw names with their options, the menu bar's figure as
 * text and level, and the switches as a property map. The model holds the settings; a write goes
 * there first and the page shows what the model then reports. SwitchMap stays in step both ways:
 * refresh() copies the model into the map and updateValue() handles writes from QML.
 */
#include "app/pages/general_page.h"

#include "app/pages/page_values.h"
#include "app/pages/qt_text.h"
#include "app/rules/format.h"
#include "app/rules/view_texts.h"

namespace nuvro::app {

SwitchMap::SwitchMap(AppModel& model, QObject* parent)
    : QQmlPropertyMap(this, parent), model_(model) {
    // Fills the map before anything can bind to it; the signal covers only later changes.
    refresh();
    connect(&model_, &AppModel::noticeSwitchesChanged, this, &SwitchMap::refresh);
}

void SwitchMap::refresh() {
    for (const auto& row : kGeneralSwitches) {
        const QString key = qs(row.key);
        const bool on = model_.switchOn(row.key);
        // A key not yet in the map gives an invalid value, which differs from false too, so the
        // first pass inserts every row. Later passes touch only the switches that changed.
        if (value(key) != QVariant(on)) {
            insert(key, on);
        }
    }
}

QVariant SwitchMap::updateValue(const QString& key, const QVariant& input) {
    const std::string name = key.toStdString();
    // Whatever is returned becomes the property's value. Returning the current one means that an
    // unknown key, or a value that is not a bool such as the string "true", changes nothing.
    if (!isGeneralSwitch(name) || input.metaType().id() != QMetaType::Bool) {
        return value(key);
    }
    model_.setSwitch(name, input.toBool());
    return model_.switchOn(name);
}

GeneralPage::GeneralPage(AppModel& model, QObject* parent)
    : QObject(parent), model_(model), switches_(model, this) {
    connect(&model_, &AppModel::launchAtLoginChanged, this, &GeneralPage::launchAtLoginChanged);
    connect(&model_, &AppModel::menuShowsChanged, this, &GeneralPage::menuShowsChanged);
    connect(&model_, &AppModel::menuNumberChanged, this, &GeneralPage::menuNumberChanged);
    connect(&model_, &AppModel::menuFigureChanged, this, &GeneralPage::figureChanged);
}

QString GeneralPage::menuShows() const {
    return qs(rawValue(model_.menuShows()));
}

void GeneralPage::setMenuShows(const QString& raw) {
    if (const auto v = menuShowsFrom(raw.toStdString())) {
        model_.setMenuShows(*v);
    }
}

QVariantList GeneralPage::menuShowsOptions() {
    return choiceOptions(kMenuShows);
}

QString GeneralPage::menuNumber() const {
    return qs(rawValue(model_.menuNumber()));
}

void GeneralPage::setMenuNumber(const QString& raw) {
    if (const auto v = menuNumberFrom(raw.toStdString())) {
        model_.setMenuNumber(*v);
    }
}

QString GeneralPage::menuNumberLabel() const {
    return qs(label(model_.menuNumber()));
}

QVariantList GeneralPage::menuNumberOptions() {
    return choiceOptions(kMenuNumbers);
}

QString GeneralPage::figureText() const {
    const auto figure = model_.menuFigure();
    return qs(percentText(figure ? std::optional(figure->pct) : std::nullopt));
}

QString GeneralPage::figureLevel() const {
    const auto figure = model_.menuFigure();
    return qs(levelName(figure ? levelOf(figure->pct) : Level::calm));
}

}  // namespace nuvro::app
