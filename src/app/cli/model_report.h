#pragma once

#include "app/cli/status_report.h"

namespace nuvro::app {

class AppModel;

/// What the running app reports of its model, judged at wall-clock `now`: the one place the
/// command channel's status line (and its tests) gather a report from.
ReportInput reportInput(const AppModel& model, double now);

}  // namespace nuvro::app
