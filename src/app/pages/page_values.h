#pragma once

#include "app/model/app_model.h"
#include "app/rules/pace.h"

#include <QVariant>
#include <QVariantList>

#include <array>
#include <optional>

// The model's state in the shapes QML reads: maps and lists of plain values, every text already
// made by the display rules.

namespace nuvro::app {

/// A provider's figures {five, week, plan, scoped, source, observed, freshness, stale, level} as
/// they stand at `now`; each window is {name, pct, reset, pctText, resetText, level, known,
/// waiting, stale}, and `scoped` lists the model limits that apply, in the same shape.
/// `freshness` says where old figures come from ("From Codex logs · 14 min ago"), empty while
/// they are fresh. Null without figures.
/// `paces` are the 5-hour and long windows' paces (`AppModel::pace`); each window then says
/// `paceText`.
QVariant usageValue(const std::optional<model::ProviderUsage>& usage, double now,
                    const std::array<std::optional<Pace>, 2>& paces = {});
/// [{value, label}] of a picker, in order.
template <typename E, std::size_t N>
QVariantList choiceOptions(const std::array<E, N>& values);
/// A case colour as "#rrggbb".
QString swatchText(CaseColor color);
/// A number QML handed over; absent for undefined, null and anything that is not a number.
std::optional<double> numberFrom(const QVariant& value);

}  // namespace nuvro::app
