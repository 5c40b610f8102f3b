/*
 * Copies an AppModel's usage, connections, visibility and device into a ReportInput, and takes
 * both providers' paces at the same `now` that the report is judged at. `source` is left at its
 * default, app.
 */
#include "app/cli/model_report.h"

#include "app/model/app_model.h"

namespace nuvro::app {

ReportInput reportInput(const AppModel& model, double now) {
    ReportInput input;
    input.claude = model.claude();
    input.openai = model.openai();
    input.claudeConn = model.claudeConn();
    input.openaiConn = model.openaiConn();
    input.showClaude = model.showClaude();
    input.showOpenAI = model.showOpenAI();
    input.connecting = model.connecting();
    input.device = model.device();
    input.now = now;
    input.claudePace = model.paces(model::Provider::claude, now);
    input.openaiPace = model.paces(model::Provider::openai, now);
    return input;
}

}  // namespace nuvro::app
