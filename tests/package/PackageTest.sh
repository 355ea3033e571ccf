#!/usr/bin/env bash
# The Debian package as an administrator meets it: built by scripts/package.sh, checked by lintian,
# installed with dpkg -i, its files, user, conffile and unit checked, tralvik-service --check run
# as the user tralvik on an embedded SQLite store, a message queued and sent, and purged again.
#   PackageTest.sh SOURCE_DIR WORK_DIR
# TRALVIK_PACKAGE_DEB=FILE checks that package instead of building one.
# Exits 77 (skipped) where the package cannot be built or installed here: no dpkg-buildpackage or
# debhelper, or not root.
set -euo pipefail
src=$1
work=$2

skip() { echo "SKIPPED: $*"; exit 77; }
command -v dpkg-buildpackage >/dev/null || skip "dpkg-buildpackage is not installed"
command -v dh >/dev/null || skip "debhelper is not installed"
[ "$(id -u)" -eq 0 ] || skip "installing the package needs root"

failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, counts a failure
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

rm -rf "$work"
mkdir -p "$work"
if [ -n "${TRALVIK_PACKAGE_DEB:-}" ]; then
  deb=$TRALVIK_PACKAGE_DEB
else
  bash "$src/scripts/package.sh" "$work" >"$work/package.out" 2>&1 || { cat "$work/package.out"; exit 1; }
  deb=$(ls "$work"/tralvik_*.deb)
fi
echo "built $deb"

if command -v lintian >/dev/null; then
  # Errors fail the test; warnings are shown.
  check "lintian reports no error" lintian --fail-on error --tag-display-limit 0 "$deb"
else
  echo "FAILED: lintian is not installed"
  failures=$((failures + 1))
fi

# One installation at a time on this machine, whichever build tree runs the test.
exec 9>/tmp/tralvik-package-test.lock
flock 9
had_user=0
getent passwd tralvik >/dev/null && had_user=1
cleanup() {
  dpkg --purge tralvik >/dev/null 2>&1 || true
  if [ "$had_user" -eq 0 ]; then
    deluser --system --quiet tralvik >/dev/null 2>&1 || true
    delgroup --system --quiet tralvik >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT
dpkg --purge tralvik >/dev/null 2>&1 || true
dpkg -i "$deb"

for f in /usr/bin/tralvik /usr/bin/tralvik-service /usr/bin/tralvik-queue; do check "$f is a program" test -x "$f"; done
for f in /lib/systemd/system/tralvik-service.service /usr/share/tralvik/schema/sqlite.sql \
  /usr/share/tralvik/schema/postgresql.sql /usr/share/doc/tralvik/README.md /usr/share/doc/tralvik/clients.md \
  /usr/share/doc/tralvik/copyright /usr/share/man/man8/tralvik-service.8.gz /usr/share/man/man1/tralvik.1.gz \
  /usr/share/man/man1/tralvik-queue.1.gz /usr/share/man/man5/tralvik-profile.5.gz; do
  check "$f is installed" test -f "$f"
done
check "/etc/tralvik/profile.ini is a conffile" bash -c "dpkg-query -W -f='\${Conffiles}' tralvik | grep -q ' /etc/tralvik/profile.ini '"
check "the profile's example is all comments" bash -c "! grep -v '^#' /etc/tralvik/profile.ini | grep -q ."
check "the user tralvik has its home in /var/lib/tralvik" bash -c "getent passwd tralvik | grep -q ':/var/lib/tralvik:'"
check "the group tralvik exists" getent group tralvik
check "/var/lib/tralvik belongs to tralvik" test "$(stat -c %U:%G /var/lib/tralvik)" = tralvik:tralvik
check "the unit is not enabled" bash -c "! ls /etc/systemd/system/*.wants/tralvik-service.service 2>/dev/null | grep -q ."
check "tralvik-service --version" bash -c "tralvik-service --version | grep -q '^tralvik-service (Tralvik) '"

# The embedded default of the project's script, made by and for the user tralvik.
kit="$work/kit"
mkdir -p "$kit/scripts" "$kit/store/schema"
cp "$src/scripts/embedded-default.sh" "$kit/scripts/"
cp "$src/store/schema/sqlite.sql" "$kit/store/schema/"
chmod -R a+rX "$work"
as_tralvik() { runuser -u tralvik -- env -i HOME=/var/lib/tralvik PATH=/usr/bin:/bin TEMP=/var/lib/tralvik "$@"; }
as_tralvik bash "$kit/scripts/embedded-default.sh"
check "tralvik-service --check passes as tralvik" as_tralvik tralvik-service --check
echo "A message from the package test." >"$work/body.txt"
chmod a+r "$work/body.txt"
check "tralvik-queue queues a message" as_tralvik tralvik-queue --to jan@example.com --subject "Package" \
  --body-file "$work/body.txt" --note-dir /var/lib/tralvik
check "tralvik-service --once sends it" as_tralvik tralvik-service --once
check "the message lies in the outgoing drop" \
  bash -c "grep -rqs 'A message from the package test.' /var/lib/tralvik/.local/share/tralvik/mail/outgoing/new"

unit=/lib/systemd/system/tralvik-service.service
check "systemd-analyze verify" systemd-analyze verify "$unit"
exposure=$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "exposure: $exposure"
check "systemd-analyze security rates the unit at most 4.0" awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 4.0) }'

dpkg --purge tralvik
check "purge removes the programs" test ! -e /usr/bin/tralvik-service
check "purge removes the state directory" test ! -e /var/lib/tralvik
check "purge removes the configuration" test ! -e /etc/tralvik/profile.ini

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
