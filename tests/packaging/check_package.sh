#!/bin/sh
# Builds the Debian package from a build tree (as scripts/package does, into WORK) and
# checks what it holds: programs, templates, help, unit and maintainer scripts, the
# control fields, and the unit with systemd-analyze verify where that tool exists.
#   check_package.sh BUILD_DIR WORK VERSION [CPACK]
set -eu
BUILD_DIR=$1
WORK=$2
VERSION=$3
CPACK=${4:-cpack}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$WORK"
mkdir -p "$WORK"
if ! "$CPACK" --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK" >"$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log" >&2
    fail "cpack"
fi
ARCH=$(dpkg --print-architecture)
DEB="$WORK/karstellserver_${VERSION}_${ARCH}.deb"
[ -f "$DEB" ] || fail "no package $DEB: $(ls "$WORK")"

# The files, all owned by root.
dpkg-deb -c "$DEB" >"$WORK/contents"
for f in \
    ./usr/bin/karstellserver ./usr/bin/karstell-admin ./usr/bin/karstell-client ./usr/bin/karstell-data \
    ./usr/bin/karstell-sheet \
    ./usr/lib/systemd/system/karstellserver.service \
    ./usr/bin/karstell-web ./usr/lib/systemd/system/karstell-web.service \
    ./usr/share/karstell/templates/XNAM32.TGB ./usr/share/karstell/templates/PNAM32.TGB \
    ./usr/share/karstell/templates/LIMITS.INI ./usr/share/karstell/templates/JPARM32.TGB \
    ./usr/share/karstell/hilfe.ini ./usr/share/karstell/news-server5.csv \
    ./usr/share/doc/karstellserver/README.md; do
    grep -q " $f\$" "$WORK/contents" || fail "$f is not in the package"
done
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/karstellserver$' "$WORK/contents" || fail "karstellserver: mode or owner"
if awk '{ print $2 }' "$WORK/contents" | grep -v '^root/root$' >/dev/null; then
    fail "files not owned by root: $(grep -v ' root/root ' "$WORK/contents")"
fi
# Only what an installation needs: no test programs, nothing under /var (the data
# directory belongs to the operator, not to the package) or /etc.
if grep -E 'tests|karstell-screens|bench|\./var/|\./etc/' "$WORK/contents"; then
    fail "files that do not belong into the package"
fi

# Control fields; the library dependencies come from dpkg-shlibdeps.
dpkg-deb -I "$DEB" >"$WORK/info"
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = karstellserver ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$ARCH" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
DEPENDS=$(field Depends)
for dep in adduser init-system-helpers libqt6core6 libqt6network6 libsystemd0 libfreexl1 libzip4 libc6; do
    echo "$DEPENDS" | grep -q "\\b$dep\\b" || fail "Depends lacks $dep: $DEPENDS"
done

# Maintainer scripts: present, executable, valid shell; the user and the data directory
# are made on configure; the data directory is never deleted.
dpkg-deb -e "$DEB" "$WORK/control"
for script in postinst prerm postrm; do
    [ -x "$WORK/control/$script" ] || fail "$script missing or not executable"
    sh -n "$WORK/control/$script" || fail "$script: syntax"
done
grep -q 'adduser --system' "$WORK/control/postinst" || fail "postinst makes no system user"
grep -q 'install -d -o karstell -g karstell -m 0750 "$DATA_DIR"' "$WORK/control/postinst" ||
    fail "postinst makes no data directory"
grep -q '\[ -d /run/systemd/system \]' "$WORK/control/postinst" || fail "postinst calls systemctl unguarded"
# The browser view is installed, not switched on.
if grep -E "enable 'karstell-web|invoke start 'karstell-web" "$WORK/control/postinst"; then
    fail "postinst enables or starts karstell-web"
fi
if grep -E 'rm |rmdir|deluser|userdel' "$WORK/control/postrm" "$WORK/control/prerm"; then
    fail "removal deletes data or the user"
fi

# The unit and the programs as installed.
dpkg-deb -x "$DEB" "$WORK/root"
UNIT="$WORK/root/usr/lib/systemd/system/karstellserver.service"
for line in 'Type=notify' 'User=karstell' 'Group=karstell' 'Restart=on-failure' \
    'ExecStart=/usr/bin/karstellserver --headless --data-dir /var/lib/karstell' \
    'NoNewPrivileges=yes' 'ProtectSystem=strict' 'ReadWritePaths=/var/lib/karstell' 'PrivateTmp=yes' \
    'ProtectHome=yes' 'WantedBy=multi-user.target' 'MemoryMax=1G' 'ProtectProc=invisible' 'ProcSubset=pid' \
    'MemoryDenyWriteExecute=yes' 'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX'; do
    grep -qx "$line" "$UNIT" || fail "unit lacks $line"
done
STOP=$(sed -n 's/^TimeoutStopSec=\([0-9]*\)$/\1/p' "$UNIT")
[ -n "$STOP" ] && [ "$STOP" -gt 8 ] || fail "TimeoutStopSec must exceed the 8-second countdown: '$STOP'"
[ "$("$WORK/root/usr/bin/karstellserver" --version)" = "karstellserver $VERSION" ] || fail "--version"
WEB_UNIT="$WORK/root/usr/lib/systemd/system/karstell-web.service"
for line in 'Type=notify' 'User=karstell-web' 'ExecStart=/usr/bin/karstell-web' 'ProtectSystem=strict' \
    'PrivateTmp=yes' 'NoNewPrivileges=yes' 'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX'; do
    grep -qx "$line" "$WEB_UNIT" || fail "karstell-web unit lacks $line"
done
if grep -q '^ReadWritePaths=' "$WEB_UNIT"; then fail "karstell-web gets a writable path"; fi
[ "$("$WORK/root/usr/bin/karstell-web" --version)" = "karstell-web $VERSION" ] || fail "karstell-web --version"

if command -v systemd-analyze >/dev/null 2>&1; then
    # The unit as systemd reads it, pointing at the unpacked program (systemd-analyze checks
    # that it exists and can be run).
    mkdir -p "$WORK/verify"
    sed "s|^ExecStart=/usr/bin/|ExecStart=$WORK/root/usr/bin/|" "$UNIT" >"$WORK/verify/karstellserver.service"
    if ! systemd-analyze verify --man=no "$WORK/verify/karstellserver.service" >"$WORK/verify.log" 2>&1; then
        cat "$WORK/verify.log" >&2
        fail "systemd-analyze verify"
    fi
    if [ -s "$WORK/verify.log" ]; then
        cat "$WORK/verify.log" >&2
        fail "systemd-analyze verify has remarks"
    fi
    # The sandbox as systemd rates it (0 = fully confined, 10 = none; 1.5 now).
    if ! systemd-analyze security --offline=true --threshold=20 "$WORK/verify/karstellserver.service" \
        >"$WORK/security.log" 2>&1; then
        tail -n 1 "$WORK/security.log" >&2
        fail "the unit's exposure is above 2.0"
    fi
    sed "s|^ExecStart=/usr/bin/|ExecStart=$WORK/root/usr/bin/|" "$WEB_UNIT" >"$WORK/verify/karstell-web.service"
    if ! systemd-analyze verify --man=no "$WORK/verify/karstell-web.service" >"$WORK/verify-web.log" 2>&1 ||
        [ -s "$WORK/verify-web.log" ]; then
        cat "$WORK/verify-web.log" >&2
        fail "systemd-analyze verify of karstell-web.service"
    fi
    systemd-analyze security --offline=yes --threshold=30 "$WORK/verify/karstell-web.service" >/dev/null 2>&1 ||
        fail "the exposure of karstell-web.service is above 3.0"
    echo "unit verified with $(systemd-analyze --version | head -n 1): $(tail -n 1 "$WORK/security.log")"
else
    echo "systemd-analyze not found: the unit was not verified"
fi
echo "package $DEB checked"
