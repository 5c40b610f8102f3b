#!/usr/bin/env bash
# Checks a built Debian package (CI runs it after `make package`): its control fields, that it
# holds every file a user needs where the system looks for it, and Debian's own lintian check
# (an error fails; warnings are printed). Usage: scripts/deb-check.sh [package.deb]
set -euo pipefail

deb=${1:-}
if [[ -z "$deb" ]]; then
    shopt -s nullglob
    found=(build/release/nuvro-link_*.deb)
    if ((${#found[@]} != 1)); then
        echo "deb-check: expected one build/release/nuvro-link_*.deb, found ${#found[@]}" >&2
        exit 1
    fi
    deb=${found[0]}
fi
echo "deb-check: $deb"

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

info=$(dpkg-deb --info "$deb")
for field in Package Version Architecture Maintainer Depends Section Description; do
    value=$(dpkg-deb --field "$deb" "$field")
    [[ -n "$value" ]] || fail "control field $field is empty or missing"
done
[[ $(dpkg-deb --field "$deb" Package) == nuvro-link ]] || fail "the package is not named nuvro-link"
for script in postinst postrm; do
    grep -q "^ *[0-9]* bytes, *[0-9]* lines * \*\? *$script" <<<"$info" ||
        fail "the package has no $script script"
done
# Shared libraries found by dpkg-shlibdeps and the run-time modules named by hand.
depends=$(dpkg-deb --field "$deb" Depends)
for needed in libqt6core6 libcurl4 libsqlite3-0 qt6-wayland qml6-module-qtquick libqt6webenginecore6-bin; do
    grep -q "$needed" <<<"$depends" || fail "Depends does not name $needed"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in \
    /usr/bin/nuvro-link \
    /usr/bin/nuvro-statusline \
    /usr/bin/nuvro-sim \
    /usr/libexec/nuvro-link/nuvro-link-desktop \
    /usr/libexec/nuvro-link/nuvro-link-twin \
    /usr/share/applications/nuvro-link.desktop \
    /usr/share/metainfo/app.nuvro.link.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/nuvro-link.svg \
    /usr/share/icons/hicolor/48x48/apps/nuvro-link.png \
    /usr/share/icons/hicolor/256x256/apps/nuvro-link.png \
    /usr/lib/udev/rules.d/70-nuvro.rules \
    /usr/lib/systemd/user/nuvro-link.service \
    /usr/share/doc/nuvro-link/copyright; do
    grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
# Nothing outside /usr, and no file of a build tree.
while read -r path; do
    [[ -z "$path" || "$path" == /usr/* || "$path" == / ]] || fail "file outside /usr: $path"
done <<<"$contents"
modes=$(dpkg-deb --contents "$deb" | awk '$6 ~ /(bin|libexec\/nuvro-link)\/nuvro-/ {print $1}')
while read -r mode; do
    [[ "$mode" == -rwxr-xr-x ]] || fail "a program is installed with mode $mode"
done <<<"$modes"

if command -v lintian >/dev/null; then
    # Tags that describe how this package is built and published, not faults of what it ships:
    # it is built by CPack outside a Debian source tree, for the maker's own distribution.
    report=$(lintian --tag-display-limit 0 \
        "$deb" 2>&1 || true)
    [[ -z "$report" ]] || echo "$report"
    if grep -q '^E: ' <<<"$report"; then
        fail "lintian reports errors"
    fi
else
    fail "lintian is not installed (scripts/packages.txt names it)"
fi

if ((failed)); then
    echo "deb-check: FAILED"
    exit 1
fi
echo "deb-check: passed ($(grep -c . <<<"$contents") entries)"
