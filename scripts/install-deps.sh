#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Idempotent and quiet when everything is already there.
#   scripts/install-deps.sh          everything (build, run and test)
#   scripts/install-deps.sh --run    only what building and running the program needs
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=(build app store mail test)
[ "${1:-}" = "--run" ] && lists=(build app store mail)

wanted=()
for list in "${lists[@]}"; do
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    wanted+=("$pkg")
  done <"$here/packages/$list.txt"
done

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# postfix asks how to configure itself; the tests only use its smtp-sink and smtp-source.
echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
