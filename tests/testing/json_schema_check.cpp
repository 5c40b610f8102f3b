/*
 * Joins the documents into newline-separated text for the checker script and turns its exit status
 * and output into one string.
 */
#include "testing/json_schema_check.h"

#include "support/tool_runner.h"

namespace nuvro::testing {

std::string schemaFaults(const std::string& schema, const std::vector<std::string>& documents) {
    std::string lines;
    for (const auto& document : documents) {
        // A newline ends a document, so one inside would split it in two.
        if (document.find('\n') != std::string::npos) {
            return "a document spans more than one line";
        }
        lines += document + "\n";
    }
    const auto result = support::runTool("/usr/bin/python3", {NUVRO_SCHEMA_CHECKER, schema}, lines,
                                         support::ToolLimits{.seconds = 60});
    if (result.status == 0) {
        return {};
    }
    // An empty string here would read as a pass.
    return result.output.empty()
               ? "the schema check did not run (status " + std::to_string(result.status) + ")"
               : result.output;
}

}  // namespace nuvro::testing
