#pragma once

#include <string>
#include <vector>

namespace nuvro::testing {

/// Checks each of `documents` (JSON text, one document each) against the JSON Schema file
/// `schema` with Debian's python3-jsonschema (tests/testing/check_json_schema.py), refusing keys
/// the schema does not name. Empty when every document passes; else what is wrong.
std::string schemaFaults(const std::string& schema, const std::vector<std::string>& documents);

}  // namespace nuvro::testing
