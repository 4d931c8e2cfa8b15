#!/usr/bin/env bash
# The machine-wide part of the set-up (run as root, or through sudo by run.sh):
# the system's group, the shared runtime folder, the database service's spool
# folder, the system database with the demo installation and its ODBC data
# source "VantorDB"; with a program folder, the settings files of the docking service
# and the download tool.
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
# The docking service and the download tool keep the number of the last transaction
# they copied from a printer module in Harbex.ini and db.ini beside their programs,
# written through a temporary file renamed into place: the system's users (the
# group) must be able to write the files and their folder.
folder="${2:-}"
if [ -n "$folder" ]; then
    for ini in Harbex.ini db.ini; do
        [ -e "$folder/$ini" ] ||
            install -m 0660 -o "$(stat -c %U "$folder")" -g vantor /dev/null "$folder/$ini"
        chgrp vantor "$folder/$ini"
        chmod g+rw "$folder/$ini"
    done
    chgrp vantor "$folder"
    chmod g+rwxs "$folder"
fi
