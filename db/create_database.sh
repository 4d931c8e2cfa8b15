#!/usr/bin/env bash
# Creates the system database file and registers its ODBC data source.
#
#   create_database.sh [options] DATABASE_FILE
#
#   --demo              load the demo installation (demo.sql) after the schema
#   --dsn NAME          name of the data source (default: VantorDB)
#   --group NAME        group of the system's users, who may read and write the database
#                       (default: "vantor" when that group exists, else the caller's group)
#   --odbc-folder DIR   register the data source in DIR/odbc.ini, a private ODBC folder
#                       used through ODBCSYSINI=DIR and ODBCINI=DIR/odbc.ini (DIR/odbcinst.ini
#                       gets the "SQLite3" driver when it lacks it); default: the system's
#                       odbc.ini (/etc/odbc.ini, as root)
#   --lock-timeout MS   how long a connection waits for a lock (default: 2000)
#   --no-register       create the file only
#   --force             replace an existing database file (its rows are lost)
#
# An existing database file is kept (only its modes and the data source are brought up
# to date), so the set-up can run this again at any time. The file gets mode 0660 in a
# folder of mode 2770, both in the system's group: readable by the system's users only.
# The data source never creates a missing file (NoCreat=1), runs in WAL mode and waits
# at most the lock timeout for a lock, because the database service holds the bus
# while it waits.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
schema="$here/schema.sql"
demo_sql="$here/demo.sql"
# shellcheck source=odbc_folder.sh source-path=SCRIPTDIR
. "$here/odbc_folder.sh"

die() { echo "create_database: $*" >&2; exit 1; }

demo=0 dsn=VantorDB group="" odbc_folder="" timeout=2000 register=1 force=0 file=""
while [ $# -gt 0 ]; do
    case "$1" in
        --demo) demo=1 ;;
        --dsn) dsn="${2:?--dsn needs a name}"; shift ;;
        --group) group="${2:?--group needs a name}"; shift ;;
        --odbc-folder) odbc_folder="${2:?--odbc-folder needs a folder}"; shift ;;
        --lock-timeout) timeout="${2:?--lock-timeout needs milliseconds}"; shift ;;
        --no-register) register=0 ;;
        --force) force=1 ;;
        -h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option $1" ;;
        *) [ -z "$file" ] || die "more than one database file given"; file="$1" ;;
    esac
    shift
done
[ -n "$file" ] || die "no database file given (see --help)"
[[ "$dsn" =~ ^[A-Za-z0-9_.-]+$ ]] || die "invalid data source name '$dsn'"
[[ "$timeout" =~ ^[0-9]+$ ]] || die "invalid lock timeout '$timeout'"
[ -r "$schema" ] || die "missing $schema"
[ "$demo" = 0 ] || [ -r "$demo_sql" ] || die "missing $demo_sql"
command -v sqlite3 >/dev/null || die "sqlite3 is not installed"
case "$file" in
    *$'\n'*|*']'*|*'['*|*';'*) die "unusable database file name '$file'" ;;
esac

if [ -z "$group" ]; then
    if getent group vantor >/dev/null 2>&1; then group=vantor; else group="$(id -gn)"; fi
fi
getent group "$group" >/dev/null 2>&1 || die "no group '$group'"

# The folder is the database's own: created here, or already closed to other users.
folder="$(dirname "$file")"
if [ -d "$folder" ]; then
    folder="$(cd "$folder" && pwd -P)"
    perms="$(stat -c %a "$folder")"
    [ $((8#$perms & 8#007)) = 0 ] ||
        die "$folder is open to other users (mode $perms): give the database a folder of its own"
else
    mkdir -p "$folder"
    folder="$(cd "$folder" && pwd -P)"
fi
chgrp "$group" "$folder"
chmod 2770 "$folder"
file="$folder/$(basename "$file")"

if [ -e "$file" ] && [ "$force" = 0 ]; then
    echo "Keeping the existing database $file"
else
    # Build the new file beside the old one and move it into place in one step.
    tmp="$(mktemp "$folder/.create-XXXXXX")"
    trap 'rm -f "$tmp" "$tmp-wal" "$tmp-shm" "$tmp-journal"' EXIT
    sqlite3 -bail "$tmp" < "$schema" >/dev/null
    if [ "$demo" = 1 ]; then sqlite3 -bail "$tmp" < "$demo_sql" >/dev/null; fi
    chgrp "$group" "$tmp"
    chmod 0660 "$tmp"
    mv -f "$tmp" "$file"
    rm -f "$file-wal" "$file-shm"
    trap - EXIT
    echo "Created the database $file$([ "$demo" = 1 ] && echo ' with the demo installation')"
fi
chgrp "$group" "$file"
chmod 0660 "$file"

[ "$register" = 1 ] || exit 0
command -v odbcinst >/dev/null || die "odbcinst is not installed"

use_odbc_folder "$odbc_folder"

if ! odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
    driver=""
    for d in /usr/lib/*/odbc/libsqlite3odbc.so /usr/lib/odbc/libsqlite3odbc.so \
             /usr/lib64/libsqlite3odbc.so; do
        if [ -e "$d" ]; then driver="$d"; break; fi
    done
    [ -n "$driver" ] || die "the SQLite ODBC driver is not installed (Debian: libsqliteodbc)"
    printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=%s\nSetup=%s\n' \
        "$driver" "$driver" | odbcinst -i -d -r >/dev/null
fi

# Replace the whole entry, so that no key of an older registration survives.
odbcinst -u -s -l -n "$dsn" >/dev/null 2>&1 || true
printf '[%s]\nDescription=Vantor system database\nDriver=SQLite3\nDatabase=%s\nTimeout=%s\nNoCreat=1\nJournalMode=WAL\nSyncPragma=NORMAL\n' \
    "$dsn" "$file" "$timeout" | odbcinst -i -s -l -r >/dev/null
echo "Registered the data source $dsn in $(odbcinst -j | sed -n 's/^SYSTEM DATA SOURCES\.*: //p')"
