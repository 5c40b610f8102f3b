#pragma once

#include "history/history_rows.h"

#include <vector>

namespace nuvro::app {

/// The usage history a demo run starts with: a week of readings before wall-clock `now`
/// (seconds since 1970), one every 15 minutes on a fixed grid, for Claude (5-hour window, week,
/// and a Sonnet limit) and OpenAI (5-hour window, week). Busy working hours fill 5-hour windows,
/// some to the limit, quiet nights leave them low, and each week climbs to its reset. Source
/// "demo". Pure: the same `now` gives the same rows.
std::vector<history::HistoryRow> demoPast(double now);

}  // namespace nuvro::app
