#!/usr/bin/env bash
# Registers the ODBC drivers that Tralvik uses (scripts/odbc/drivers.ini) with the unixODBC driver
# manager. Idempotent: a driver already registered under its name is left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
template="$here/odbc/drivers.ini"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

section=""
while IFS= read -r line; do
  case "$line" in
    '['*']')
      section=${line#[}; section=${section%]}
      if odbcinst -q -d -n "$section" >/dev/null 2>&1; then continue; fi
      # odbcinst takes one template per call; hand it just this driver's section.
      awk -v want="[$section]" '
        /^\[/ { on = ($0 == want) }
        on && !/^#/ { print }' "$template" | $sudo odbcinst -i -d -r >/dev/null
      echo "Registered ODBC driver: $section"
      ;;
  esac
done <"$template"
