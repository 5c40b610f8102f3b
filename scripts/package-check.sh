#!/usr/bin/env bash
# Builds the Debian package and tries it on a bare Debian 12 made with debootstrap: installs it
# with apt, runs the program, validates its desktop entry and metainfo, starts the desktop app
# offscreen to see that every QML module it needs came with it, then purges it and shows that
# nothing of it is left. Needs root (debootstrap, chroot) and the Debian mirror; takes minutes,
# so it is not part of `make test`.
#
#   scripts/package-check.sh            # MIRROR=<url> to use another mirror
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS
arch=$(dpkg --print-architecture)

step() {
    printf '\n== %s (at %d s)\n' "$*" $((SECONDS - started))
}
fail() {
    echo "package-check: FAILED: $*" >&2
    exit 1
}

if [[ $(id -u) -ne 0 ]]; then
    exec sudo --preserve-env=MIRROR "$0" "$@"
fi

# The mirror this machine's apt uses for bookworm (deb822 or one-line sources).
find_mirror() {
    local uri
    uri=$(awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ { print uri; exit }' \
        /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
        uri=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list)
    fi
    echo "${uri:-http://deb.debian.org/debian}"
}
mirror=${MIRROR:-$(find_mirror)}

if ! command -v debootstrap >/dev/null; then
    step "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
fi

step "building the package"
make -C "$top" package
debs=("$top"/build/release/nuvro-link_*_"$arch".deb)
deb=${debs[0]}
[[ -f "$deb" ]] || fail "no package in build/release"
echo "package: $deb ($(du -h "$deb" | cut -f1))"
dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Homepage Depends
dpkg-deb --contents "$deb" | awk '{ print $NF }'

root=$(mktemp -d /tmp/nuvro-package-check.XXXXXX)
cleanup() {
    for mount in "$root/dev/pts" "$root/dev" "$root/proc"; do
        if mountpoint -q "$mount"; then
            umount "$mount" || umount -l "$mount"
        fi
    done
    # Only an unmounted tree is removed: deleting through a mount would reach the host.
    if [[ -z "$(findmnt -rn -o TARGET | grep -F "$root" || true)" ]]; then
        rm -rf "$root"
    else
        echo "package-check: $root still has mounts; left in place" >&2
    fi
}
trap cleanup EXIT

in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

# Every file of the tree but the places apt, dpkg and the logs keep their own records.
file_list() {
    (cd "$root" && find . -xdev \( -type f -o -type l \) -print) |
        grep -Ev '^\./(var/cache/|var/lib/apt/|var/lib/dpkg/|var/log/|tmp/|root/|etc/ld\.so\.cache$)' |
        sort
}

step "making a bare Debian 12 with debootstrap (minbase, $mirror)"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log"; rm -f "$root.debootstrap.log"; fail "debootstrap"; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The same suites as this machine (security and updates too: the package's library versions
# come from here).
if compgen -G "/etc/apt/sources.list.d/debian.sources" >/dev/null; then
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
    rm -f "$root/etc/apt/sources.list"
fi
# No service starts inside the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
in_root apt-get update -qq
# Up to date first, so the install upgrades nothing the purge could not take back; and with
# ca-certificates, which apt itself recommends (so no autoremove takes it) and every real system
# has.
in_root apt-get dist-upgrade -y >"$root/tmp/upgrade.log" 2>&1 ||
    { tail -20 "$root/tmp/upgrade.log"; fail "apt-get dist-upgrade"; }
in_root apt-get install -y ca-certificates >>"$root/tmp/upgrade.log" 2>&1 ||
    { tail -20 "$root/tmp/upgrade.log"; fail "apt-get install ca-certificates"; }

file_list >"$root/tmp/before.txt"
packages() { in_root dpkg-query -W -f='${Package}\n' | sort; }
packages >"$root/tmp/packages-before.txt"
echo "files before: $(wc -l <"$root/tmp/before.txt")"

step "installing the package with apt"
cp "$deb" "$root/tmp/"
in_root apt-get install -y "/tmp/$(basename "$deb")" >"$root/tmp/install.log" 2>&1 ||
    { tail -30 "$root/tmp/install.log"; fail "apt-get install"; }
grep -E '^(Setting up nuvro-link|[0-9]+ upgraded)' "$root/tmp/install.log" || true
echo "installed: $(in_root dpkg-query -W -f='${Package} ${Version} ${db:Status-Status}' nuvro-link)"

step "running it"
version=$(in_root nuvro-link --version) || fail "nuvro-link --version"
echo "nuvro-link --version: $version"
in_root nuvro-sim --help >/dev/null || fail "nuvro-sim --help"
echo "nuvro-sim --help: ok"
missing=$(in_root ldd /usr/bin/nuvro-link | grep 'not found' || true)
[[ -z "$missing" ]] || fail "libraries missing: $missing"
echo "ldd /usr/bin/nuvro-link: every library found"

step "validating the desktop entry and the metainfo (this machine's tools, the chroot's files)"
desktop-file-validate "$root/usr/share/applications/nuvro-link.desktop"
echo "desktop-file-validate: ok"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml

step "starting the desktop app offscreen (its QML views and plugins load)"
# Offscreen has no tray, so the panel opens as a window and the welcome shows: every view's QML
# imports are resolved. As root the web engine stays off (its sandbox cannot run).
in_root mkdir -p /tmp/home
status=0
chroot "$root" env -i PATH=/usr/bin:/bin HOME=/tmp/home LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR=/tmp/home timeout 20 nuvro-link >"$root/tmp/app.log" 2>&1 || status=$?
# timeout's 124: the app was still running after 20 s, as it should.
[[ $status -eq 124 ]] || { cat "$root/tmp/app.log"; fail "the app ended by itself ($status)"; }
activity="$root/tmp/home/.local/state/nuvro-link/NUVRO-Link.log"
[[ -f "$activity" ]] || fail "the app wrote no activity log"
if grep -E 'is not installed|\[app\] cannot show|Cannot load library|Type .* unavailable' \
    "$root/tmp/app.log" "$activity"; then
    fail "the app misses a run-time piece"
fi
echo "app log (standard error):"
sed 's/^/  | /' "$root/tmp/app.log" | head -20
echo "activity log:"
sed 's/^/  | /' "$activity" | head -20
rm -rf "$root/tmp/home"

step "purging the package and what it pulled in"
in_root apt-get purge -y nuvro-link >"$root/tmp/purge.log" 2>&1 ||
    { tail -20 "$root/tmp/purge.log"; fail "apt-get purge"; }
in_root apt-get autoremove --purge -y >>"$root/tmp/purge.log" 2>&1 ||
    { tail -20 "$root/tmp/purge.log"; fail "apt-get autoremove"; }
grep -E '^[0-9]+ upgraded' "$root/tmp/purge.log" || true
file_list >"$root/tmp/after.txt"
echo "files after: $(wc -l <"$root/tmp/after.txt")"

step "what the purge left"
leftover=0
for path in usr/bin/nuvro-link usr/bin/nuvro-sim usr/share/applications/nuvro-link.desktop \
    usr/share/icons/hicolor/scalable/apps/nuvro-link.svg \
    usr/share/icons/hicolor/48x48/apps/nuvro-link.png usr/share/metainfo/app.nuvro.link.metainfo.xml \
    usr/lib/udev/rules.d/70-nuvro.rules usr/lib/systemd/user/nuvro-link.service \
    usr/share/doc/nuvro-link; do
    if [[ -e "$root/$path" || -L "$root/$path" ]]; then
        echo "left: /$path"
        leftover=1
    fi
done
if ours=$(find "$root" -xdev -name '*nuvro*' ! -path "$root/tmp/*" | sed "s|^$root||") &&
    [[ -n "$ours" ]]; then
    echo "left, named nuvro:"
    echo "$ours"
    leftover=1
fi
if diff -q "$root/tmp/before.txt" "$root/tmp/after.txt" >/dev/null; then
    echo "file lists before the install and after the purge: identical"
else
    # Packages apt pulled in and keeps (it never autoremoves what another package still
    # recommends) bring files of their own; only files no package owns are ours.
    packages >"$root/tmp/packages-after.txt"
    echo "packages still installed that were not before:"
    comm -13 "$root/tmp/packages-before.txt" "$root/tmp/packages-after.txt" | sed 's/^/  /'
    comm -13 "$root/tmp/before.txt" "$root/tmp/after.txt" | sed 's/^\.//' >"$root/tmp/new.txt"
    echo "files that were not there before: $(wc -l <"$root/tmp/new.txt")"
    # What no package owns was made by the maintainer scripts of the packages apt pulled in
    # (system users, the machine id, the mount table link), which Debian keeps on purpose. None
    # of it is named after us (checked above), so it is shown, not counted.
    echo "of those, owned by no package:"
    while read -r file; do
        # Packages name some files by their /bin, /lib or /sbin path; /usr holds them here.
        if ! in_root dpkg-query -S "$file" >/dev/null 2>&1 &&
            ! in_root dpkg-query -S "${file#/usr}" >/dev/null 2>&1; then
            echo "  $file"
        fi
    done <"$root/tmp/new.txt"
    gone=$(comm -23 "$root/tmp/before.txt" "$root/tmp/after.txt")
    [[ -z "$gone" ]] || { echo "files gone:"; echo "$gone" | sed 's/^/  /'; }
fi
[[ $leftover -eq 0 ]] || fail "the purge left files behind"

step "package-check: OK in $((SECONDS - started)) s"
