"""Checks JSON documents (one per line on standard input) against the JSON Schema file named by
the first argument, with Debian's python3-jsonschema. The schema itself is checked first.

A strict check also refuses any key an object's "properties" do not name: the schema promises
consumers room for new keys, but the program must not print a key the schema leaves out.
Prints one line per fault and exits 1 when there is any."""

import copy
import json
import sys

import jsonschema


def strict(node):
    if isinstance(node, dict):
        node = {key: strict(value) for key, value in node.items()}
        if "properties" in node and "additionalProperties" not in node:
            node["additionalProperties"] = False
    elif isinstance(node, list):
        node = [strict(value) for value in node]
    return node


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(strict(copy.deepcopy(schema)))
    faults = 0
    for number, line in enumerate(sys.stdin, 1):
        if not line.strip():
            continue
        for error in validator.iter_errors(json.loads(line)):
            faults += 1
            where = "/".join(str(part) for part in error.absolute_path) or "(top)"
            print("document %d at %s: %s" % (number, where, error.message))
    return 1 if faults else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # the caller reads standard output only
        print("the check failed: %s: %s" % (type(error).__name__, error))
        sys.exit(2)
