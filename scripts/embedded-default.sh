#!/usr/bin/env bash
# Creates the embedded default where nothing is set up yet, and never overwrites anything:
#  - when no ODBC data source "Ostrenda" exists: an SQLite file with the message store (the three
#    tables and the one MAXY row 0, 0) and a user data source for it in ~/.odbc.ini;
#  - when no mail profile exists: a profile on two local Maildirs, one as the inbox and one as
#    the drop for outgoing mail.
# Prints what it created.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}/tralvik

if odbcinst -q -s -n Ostrenda >/dev/null 2>&1; then
  echo "ODBC data source Ostrenda exists: left as it is."
else
  db="$data_home/ostrenda.db"
  mkdir -p "$data_home"
  if [ -e "$db" ]; then
    echo "Using the existing store $db."
  else
    sqlite3 -bail "$db" <"$root/store/schema/sqlite.sql" >/dev/null
    echo "Created the message store $db."
  fi
  # The driver manager reads the user's file named by ODBCINI, else the one in the home directory
  # of the account (not $HOME); ask it which.
  odbcini=${ODBCINI:-$(odbcinst -j | sed -n 's/^USER DATA SOURCES\.*: *//p')}
  odbcini=${odbcini:-$HOME/.odbc.ini}
  # WAL with synchronous NORMAL keeps writes fast and readers out of the writers' way; the busy
  # time-out (ms) lets a writer wait for another one instead of failing at once.
  { [ -s "$odbcini" ] && echo; cat <<INI
[Ostrenda]
Description = Tralvik message store (embedded default)
Driver      = Tralvik SQLite3
Database    = $db
JournalMode = WAL
SyncPragma  = NORMAL
Timeout     = 15000
INI
  } >>"$odbcini"
  echo "Created the ODBC data source Ostrenda in $odbcini."
fi

profile=${TRALVIK_PROFILE:-${XDG_CONFIG_HOME:-$HOME/.config}/tralvik/profile.ini}
if [ -e "$profile" ]; then
  echo "Mail profile $profile exists: left as it is."
else
  inbox="$data_home/mail/inbox"
  outbox="$data_home/mail/outgoing"
  for box in "$inbox" "$outbox"; do
    mkdir -p "$box/cur" "$box/new" "$box/tmp"
  done
  mkdir -p "$(dirname "$profile")"
  cat >"$profile" <<INI
# Tralvik mail profile (embedded default): mail is read from a local Maildir, and outgoing mail
# is dropped into another one.
inbox = maildir:$inbox
outgoing = maildir:$outbox
from = tralvik@localhost
INI
  echo "Created the mail profile $profile (inbox $inbox, outgoing drop $outbox)."
fi
