#!/usr/bin/env bash
# Runs the system on its embedded defaults: the demo installation on the simulated
# bus, the engine with the database service, a demo database of its own; then plays
# one dispense (PIN, job, tank, dispensing, transaction record) and shows what a
# workshop would check.
#   demo.sh BUILD_DIR [--database sqlite|mariadb] [--once]
#                                       (--once: stop after the demo instead of running on;
#                                        --database mariadb: the demo database on a private
#                                        MariaDB server of its own instead of a SQLite file)
#   demo.sh BUILD_DIR --port DEVICE     (a real bus on DEVICE, e.g. /dev/ttyUSB0, with the
#                                        system database "VantorDB"; runs until Ctrl-C)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?build folder}" && pwd)"; shift || true
once=0; device=""; database=sqlite
usage() { echo "usage: demo.sh BUILD_DIR [--database sqlite|mariadb] [--once] | --port DEVICE" >&2; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --once) once=1 ;;
        --port) device="${2:?--port needs a device, e.g. /dev/ttyUSB0}"; shift ;;
        --database) database="${2:?--database needs sqlite or mariadb}"; shift ;;
        *) usage ;;
    esac
    shift
done
case "$database" in sqlite|mariadb) ;; *) usage ;; esac
[ -z "$device" ] || [ "$database" = sqlite ] || usage
dist="$build/dist"
data="$build/demo"

say() { printf '\n== %s\n' "$*"; }
control() { printf '%s\n' "$1" | socat -t 5 - "UNIX-CONNECT:$data/sim/control"; }
wait_for() {  # wait_for SECONDS COMMAND...
    local limit=$(( $1 * 10 )); shift
    for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
    return 1
}

pids=()
stop_all() {  # the engine first, then the bus it runs on
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# The program folder's settings: the bus port and the database service, which sends
# a receipt piece lost on the bus again, as an installer sets it up.
services="Hubro.so"
write_settings() {  # write_settings PORTS_LINE HUBRO_LOG [SPOOL_FOLDER]
    cat > "$dist/Vantoris.ini" <<INI
[Log]
FileName=engine.log
MaxLines=1000
[Net]
Port=COM1
DisableBroadcastServer=1
[Ports]
$1
[Service]
Service=$services
INI
    cat > "$dist/Hubro.ini" <<INI
[Log]
FileName=$2
MaxLines=5000
Flags=+iqrt
[Service]
PmPrintRetries=2
PmPrintRetryDelay=1
INI
    if [ -n "${3:-}" ]; then printf '[ForwardTransaction]\nSpoolFolder=%s\n' "$3" >> "$dist/Hubro.ini"; fi
    rm -f "$dist/engine.log"
}

if [ -n "$device" ]; then
    [ -c "$device" ] || { echo "$device is not a serial device" >&2; exit 1; }
    mkdir -p "$data"
    write_settings "COM1=$device" "$data/Hubro.log" /var/lib/vantor/spool
    say "The engine on $device with the database service (data source VantorDB); Ctrl-C stops it"
    exec "$dist/engine" -h
fi

# A fresh demo database with its own data source, and a private runtime folder.
rm -rf "$data"; mkdir -p "$data/run" "$data/sim"; chmod 0700 "$data/run"
db="$data/db/vantor.db"
server="$data/mariadb"
if [ "$database" = mariadb ]; then
    # A private server of the demo's own, never the system's service: its data, socket and
    # log under the demo folder, TCP only on 127.0.0.1 at a free port, run as nobody when
    # started as root.
    say "Starting a private MariaDB server for the demo database"
    mkdir -p "$server/tmp"
    server_args=(--tmpdir="$server/tmp")
    admin="$(id -un)"
    if [ "$(id -u)" = 0 ]; then chown -R nobody "$server"; server_args+=(--user=nobody); admin=root; fi
    mariadb-install-db --no-defaults --datadir="$server/data" --auth-root-authentication-method=socket \
        --skip-test-db "${server_args[@]}" > "$server/install.log" 2>&1 || { cat "$server/install.log"; exit 1; }
    db_port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    mariadbd --no-defaults --datadir="$server/data" --socket="$server/server.sock" \
        --pid-file="$server/server.pid" --log-error="$server/server.log" --bind-address=127.0.0.1 \
        --port="$db_port" --skip-name-resolve "${server_args[@]}" > "$server/server.out" 2>&1 < /dev/null &
    pids+=($!)
    wait_for 60 test -S "$server/server.sock" || { cat "$server/server.log"; exit 1; }
    echo "MariaDB on 127.0.0.1:$db_port and $server/server.sock"
    "$root/db/create_mariadb_database.sh" --socket "$server/server.sock" --admin-user "$admin" \
        --user-host localhost --password-file "$data/db.pw" --demo --odbc-folder "$data/odbc" \
        --group "$(id -gn)" >/dev/null
else
    "$root/db/create_database.sh" --demo --odbc-folder "$data/odbc" "$db" >/dev/null
fi
export ODBCSYSINI="$data/odbc" ODBCINI="$data/odbc/odbc.ini" VANTOR_RUNDIR="$data/run"
# What the demo reads and changes in the database, through the database's own client.
# The services write the database while the demo reads it: a read waits for a write to end.
sql() {  # sql STATEMENT: the values, one row a line
    if [ "$database" = mariadb ]; then
        mariadb --socket="$server/server.sock" -u "$admin" -N -B \
            --init-command="SET sql_mode='MSSQL,NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES'" vantor -e "$1"
    else
        sqlite3 -cmd '.timeout 10000' "$db" "$1"
    fi
}
sql_table() {  # sql_table STATEMENT: a table with a header
    if [ "$database" = mariadb ]; then
        mariadb --socket="$server/server.sock" -u "$admin" -t \
            --init-command="SET sql_mode='MSSQL,NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES'" vantor -e "$1"
    else
        sqlite3 -cmd '.timeout 10000' -header -column "$db" "$1"
    fi
}

# The messaging service mails to a local mail sink; tank 1 stands just above its
# reorder level with one recipient, so that the demo dispense raises an alert.
say "Starting a local mail sink for the messaging service"
smtp_port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
/usr/bin/python3 -u -m aiosmtpd -n -l "127.0.0.1:$smtp_port" > "$data/mail.out" 2>&1 < /dev/null &
pids+=($!)
echo "SMTP on 127.0.0.1:$smtp_port (messages to $data/mail.out)"
services="Hubro.so;Notifex.so"
(umask 077; cat > "$dist/Notifex.ini" <<INI
[Log]
FileName=$data/Notifex.log
MaxLines=2000
Flags=+i
[System]
DbCheckInterval=1
[MailService]
SmtpServer=127.0.0.1
SmtpPort=$smtp_port
EmailAccount=tanks@demo.example
NetworkCredential=0
[E-Mail]
Subject=Tank alert
Greeting=Dear
[Site]
Name=Demo Workshop
Address=Harbour Road 1
Area=1000 Demo Town
INI
)
sql "UPDATE Fluid SET Stock=205, MessageFlag='LevelOK' WHERE TankNo='1';
  INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod, NotificationAddress, Reminder,
    RecipientName, RecipientOrganization, Message)
  VALUES ('1', 'REORDER', 'EMAIL', 'stores@demo.example', 0, 'Stores', 'Demo Workshop',
    'Engine oil is running low, please order.');"

say "Starting the simulated bus (sim/scenarios/demo.ini)"
"$dist/bussim" --pty --scenario "$root/sim/scenarios/demo.ini" --dir "$data/sim" \
    > "$data/bussim.out" 2>&1 < /dev/null &
pids+=($!)
wait_for 10 grep -q '^COM' "$data/bussim.out" || { cat "$data/bussim.out"; exit 1; }
# The line that names the port: a note on bussim's error output may come before it.
ports="$(grep -m 1 '^COM' "$data/bussim.out")"
echo "$ports"
write_settings "$ports" "$data/Hubro.log"

say "Starting the engine with the database and messaging services"
echo "(the messaging service runs on test time: one service minute lasts one second)"
VANTOR_TEST_MESSAGING_TIME_DIVISOR=60 "$dist/engine" -h > "$data/engine.out" 2>&1 < /dev/null &
engine_pid=$!
pids+=($engine_pid)
wait_for 20 grep -q 'is loaded at' "$data/Hubro.log" 2>/dev/null \
    || { cat "$data/engine.out" "$dist/engine.log" 2>/dev/null; exit 1; }
wait_for 20 sh -c "'$dist/enginectl' list | grep -q KVNX310" || true
"$dist/enginectl" list || true

stock() { sql "SELECT Stock FROM Fluid WHERE TankNo='1'"; }
before="$(stock)"
say "Dispensing at reel 1: PIN, work order WO-1, tank 1, 10.00 litres"
control "dispense reel1" >/dev/null
result=""
wait_for 60 sh -c "printf 'result reel1\n' | socat -t 5 - UNIX-CONNECT:$data/sim/control | grep -qv ' none\$'" || true
result="$(control "result reel1")"
echo "$result"

say "The stored transaction"
sql_table \
  "SELECT TransactionNo, Date, UserName, JobNo, ReelNo, SphereNo, FluidName, \"Disp Volume\" FROM FluidTransactions"
say "Tank 1 stock: $before before, $(stock) after"

say "The reorder alert the messaging service mailed (tank 1 fell below 200 litres)"
wait_for 5 grep -q 'Subject: Tank alert' "$data/mail.out" || true
sed -n '/^---------- MESSAGE FOLLOWS/,/^------------ END MESSAGE/p' "$data/mail.out" | tr -d '\r' || true
grep -q 'Subject: Tank alert' "$data/mail.out" || echo "No alert mail yet; see $data/Notifex.log" >&2

say "The receipt the printer module at 2000 printed"
wait_for 30 grep -qE 'RUN-PRQ.*(SUCCESS|FAILED)' "$data/Hubro.log" || true
# The simulator lists the bytes the module took, the printer's control codes among them.
control "receipts 2000" | /usr/bin/python3 "$root/scripts/receipt_text.py"

case "$result" in *done*) ;; *) echo "The dispense did not complete ($result); see $data" >&2; exit 1 ;; esac
if ! grep -qE 'RUN-PRQ.*SUCCESS' "$data/Hubro.log"; then
    grep -E 'RUN-PRQ.*FAILED' "$data/Hubro.log" >&2 || true
    echo "The receipt was not printed; see $data/Hubro.log" >&2
    exit 1
fi
if [ "$once" = 1 ]; then exit 0; fi
say "The engine runs on (logs in $dist/engine.log and $data/Hubro.log); Ctrl-C stops it"
wait "$engine_pid"
