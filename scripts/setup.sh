#!/usr/bin/env bash
# Installs the Debian packages in scripts/packages.txt that are not installed yet.
# A second run finds nothing missing and installs nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
list="$here/packages.txt"

missing=()
while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "installed" ]] || missing+=("$pkg")
done <"$list"

# Node.js's own npm comes with it from some sources; Debian ships it as a package of its own.
if ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
fi

install_twin_page() {
    # three.js for the twin page, exactly as the lock file pins it; again only when the lock
    # file changed since.
    local page="$here/../web/twin"
    if [[ ! -f "$page/node_modules/.package-lock.json" ||
        "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]]; then
        echo "setup: installing the twin page's npm packages"
        (cd "$page" && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

if ((${#missing[@]} == 0)); then
    install_twin_page
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
install_twin_page
