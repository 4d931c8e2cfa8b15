#!/usr/bin/env bash
# The machine-wide part of the set-up (run as root, or through sudo by run.sh):
# the system's group, the shared runtime folder, the database service's spool
# folder, the system database with the demo installation and its ODBC data
# source "VantorDB"; with a program folder, the docking service's settings file.
#   setup_system.sh [DATABASE_FILE [PROGRAM_FOLDER]]
#   (DATABASE_FILE empty or missing: /var/lib/vantor/db/vantor.db)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
db="${1:-/var/lib/vantor/db/vantor.db}"

getent group vantor >/dev/null || groupadd --system vantor
# Lock files and sockets shared by the engine and every desktop program.
install -d -m 2770 -o root -g vantor /run/vantor
# Where the database service keeps the dispenses the database could not take
# ([ForwardTransaction] SpoolFolder in Hubro.ini): the engine's user must be able
# to write there, and the program folder is not writable.
install -d -m 2770 -o root -g vantor /var/lib/vantor/spool
"$root/db/create_database.sh" --demo --group vantor "$db"
# The docking service keeps the number of the last transaction it copied from each
# printer module in Harbex.ini beside Harbex.so, written through a temporary file
# renamed into place: the engine's user (in the group) must be able to write the
# file and its folder.
folder="${2:-}"
if [ -n "$folder" ]; then
    [ -e "$folder/Harbex.ini" ] ||
        install -m 0660 -o "$(stat -c %U "$folder")" -g vantor /dev/null "$folder/Harbex.ini"
    chgrp vantor "$folder" "$folder/Harbex.ini"
    chmod g+rw "$folder/Harbex.ini"
    chmod g+rwxs "$folder"
fi
