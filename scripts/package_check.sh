#!/usr/bin/env bash
# The install test of the Debian packages (run by `package.sh --check`, as root): a clean
# bookworm root made with mmdebstrap from this machine's apt sources, booted with systemd
# as PID 1 (systemd-nspawn). In it the README's own lines of "Installing on a workshop PC"
# are run as written: the install, the commissioning with the packaged bus simulator and
# the demo rows, the service enabled and started, a dispense, the mail password; the
# restart while a dispense's record waits for the database's lock (stored once); a
# dealer-system driver built on 1.0.0 tried first by a desktop user, then the engine's
# hand-overs kept in its cache; an upgrade (the engine still running, files of an earlier
# version opened to the group, a second dispense), a kill of the engine (restarted by the
# unit, a dispense), a kill while a dealer driver holds a stored record's answer (the reel's
# next copy met by the restarted engine: stored once), a remove (the engine stopped) and
# the README's purge; a PC of the
# last release kept in debian/released/, laid out as each of its records says, upgraded
# and rolled back with the README's lines (scripts/package_check_release.sh, which also
# compares the packages' files with every record kept); the README's PC without
# the bus: its check of another PC's engine as two desktop users with the PC's one key,
# and the cache editor on a record in the site folder. Where
# this machine cannot boot the root, the test says so and runs the rows that need no
# systemd in a chroot instead. One line per step; a failed step fails the command. The
# root is removed at the end, whatever happened.
#   package_check.sh PACKAGE_FOLDER VERSION
source "$(dirname "$0")/lib.sh"
out="$(cd "${1:?package folder}" && pwd)"
version="${2:?version}"
logs="$out/logs"
mkdir -p "$logs"
[ "$(id -u)" = 0 ] || { echo "the install test needs root (mmdebstrap, systemd-nspawn, mount)" >&2; exit 1; }

names=(vantor-common vantor-engine vantor-desktop)
unit=lib/systemd/system/vantor-engine.service
database=/var/lib/vantor/db/vantor.db
site=/var/lib/vantor/site
held_cache="$site/Held.\$\$\$"  # immutable in the upgrade rows
readme="$VANTOR_ROOT/README.md"
max_exposure=4.5

root="$(mktemp -d /var/tmp/package-check.XXXXXX)"
state="$(mktemp -d /var/tmp/package-check-state.XXXXXX)"
source "$VANTOR_ROOT/scripts/package_root.sh"
source "$VANTOR_ROOT/scripts/package_check_release.sh"

stop_simulator() {
    local pid
    [ -s "$state/bussim.pid" ] || return 0
    pid="$(cat "$state/bussim.pid")"
    if root_leader >/dev/null; then in_root pkill -TERM -x bussim 2>/dev/null || true; fi
    kill -TERM "$pid" 2>/dev/null || true
    wait_for 10 sh -c "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null || true
    rm -f "$state/bussim.pid"
}
cleanup() {
    stop_simulator
    stop_started 2>/dev/null || true
    power_off_root
    # A row that failed may leave its immutable file behind.
    chattr -i "$root$held_cache" 2>/dev/null || true
    unmount_all
    # Never into a mount that is left: the host's /dev is bound into the root.
    if ! grep -q " $root/" /proc/mounts; then rm -rf --one-file-system "$root"; fi
    rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# readme_line TEXT: TEXT, which must stand as a line of its own in a code block of the
# README (indented by four blanks or more): the test runs what a reader copies.
readme_line() {
    LINE="$1" awk 'index($0, "    ") == 1 { t = $0; sub(/^ +/, "", t); if (t == ENVIRON["LINE"]) found = 1 }
        END { exit !found }' "$readme" || { echo "the README no longer says: $1" >&2; return 1; }
    printf '%s\n' "$1"
}
readme_install="$(readme_line 'apt install ./vantor-common_*.deb ./vantor-engine_*.deb ./vantor-desktop_*.deb')"
readme_upgrade="$readme_install"
readme_roll_back="$(readme_line 'apt install --allow-downgrades ./vantor-common_*.deb ./vantor-engine_*.deb ./vantor-desktop_*.deb')"
readme_roll_back_start="$(readme_line 'systemctl start vantor-engine')"
readme_simulator="$(readme_line 'runuser -u vantor -- /usr/lib/vantor/bussim --pty --scenario /usr/share/vantor/scenarios/demo.ini --dir /run/vantor')"
readme_demo="$(readme_line '/usr/lib/vantor/database/create_database.sh --demo --force --no-register /var/lib/vantor/db/vantor.db')"
readme_start="$(readme_line 'systemctl enable --now vantor-engine')"
readme_mail="$(readme_line '/usr/lib/vantor/mailpassword')"
readme_restart="$(readme_line 'systemctl restart vantor-engine')"
readme_purge="$(readme_line 'apt purge vantor-engine vantor-desktop vantor-common')"
readme_no_database="$(readme_line 'mkdir -p /etc/vantor && touch /etc/vantor/no-local-database')"
readme_desktop_install="$(readme_line 'apt install ./vantor-common_*.deb ./vantor-desktop_*.deb')"
readme_key="$(readme_line "(umask 077; od -An -tx1 -N32 /dev/urandom | tr -d ' \\n' > /etc/vantor/remote.key)")"
readme_key_owner="$(readme_line 'chown vantor: /etc/vantor/remote.key')"
readme_shared_key="$(readme_line 'chown root:vantor /etc/vantor/remote.key && chmod 0640 /etc/vantor/remote.key')"
readme_second_pc_check="$(readme_line 'enginectl --server INIFILE list')"

# port_line FILE: the line the bus simulator printed for [Ports] (COMn=...). Its output
# may hold other lines before it (on error output, e.g. that its line thread keeps normal
# priority), so the line is found by what it names, not by its place.
port_line() { grep -m 1 '^COM' "$1"; }

debs_of() {  # debs_of FOLDER VERSION
    local n
    for n in "${names[@]}"; do printf '%s\n' "$1/${n}_${2}_amd64.deb"; done
}

# What the packages depend on, from the packages themselves, installed before the boot:
# the booted root has no network.
dependencies_before_boot() {
    local deps="" n
    for n in $(debs_of "$out" "$version"); do
        deps="$deps${deps:+, }$(dpkg-deb -f "$n" Depends)"
    done
    deps="$(printf '%s' "$deps" | tr ',' '\n' | sed 's/^ *//; /^vantor-/d' | sort -u | paste -sd, -)"
    echo "$deps"
    apt_in_root --no-install-recommends satisfy "$deps"
    mkdir -p "$root/srv/packages"
    cp $(debs_of "$out" "$version") "$root/srv/packages/"
    make_test_version
    make_release_layouts
}

# A rebuilt version of the same packages, +test1, for the upgrade.
make_test_version() {
    local new="$version+test1" n work="$state/rebuild"
    mkdir -p "$work" "$root/srv/packages-new"
    for n in "${names[@]}"; do
        rm -rf "$work/$n"
        dpkg-deb -R "$out/${n}_${version}_amd64.deb" "$work/$n"
        sed -i "s/^Version: .*/Version: $new/; s/vantor-common (= $version)/vantor-common (= $new)/" \
            "$work/$n/DEBIAN/control"
        dpkg-deb --root-owner-group -b "$work/$n" "$root/srv/packages-new/${n}_${new}_amd64.deb" >/dev/null
    done
}

install_as_readme() {
    in_root sh -c "cd /srv/packages && $readme_install" </dev/null
    # Every program finds every library it needs.
    local missing
    missing="$(in_root sh -c 'for f in $(find /usr/lib/vantor -type f); do
        if head -c 4 "$f" | grep -q ELF; then ldd "$f" | sed -n "s|^|$f: |; /not found/p"; fi; done')"
    [ -z "$missing" ] || { echo "$missing"; return 1; }
    in_root dpkg-query -W "${names[@]}"
}

exposure() {  # exposure UNIT-FILE-OR-NAME [--offline=true]: the overall exposure figure
    in_root systemd-analyze security --no-pager "$@" 2>&1 |
        sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p'
}

verify_installed() {
    in_root systemd-analyze verify "/$unit"
    # Installed, neither enabled nor started.
    if in_root systemctl is-enabled --quiet vantor-engine; then echo "the install enabled the unit"; return 1; fi
    if in_root systemctl is-active --quiet vantor-engine; then echo "the install started the unit"; return 1; fi
    local level
    level="$(exposure --offline=true "/$unit")"
    echo "exposure of the unit: $level (at most $max_exposure)"
    awk -v l="$level" -v m="$max_exposure" 'BEGIN { exit (l != "" && l <= m) ? 0 : 1 }'
    # The menu entries: desktop-file-validate exits 0 even on its errors, so its output counts.
    local entries report
    entries=("$root"/usr/share/applications/vantor-*.desktop)
    [ ${#entries[@]} = 2 ] || { echo "menu entries: ${entries[*]}"; return 1; }
    report="$(desktop-file-validate "${entries[@]}" 2>&1)"
    [ -z "$report" ] || { echo "$report"; return 1; }
    local icon
    for icon in $(sed -n 's/^Icon=//p' "${entries[@]}"); do
        test -s "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" || { echo "no icon $icon"; return 1; }
    done
    # The tools on PATH, with their manual pages.
    local tool
    for tool in enginectl dbcopy; do
        [ "$(in_root sh -c "command -v $tool")" = "/usr/bin/$tool" ] || { echo "$tool is not on PATH"; return 1; }
        test -s "$root/usr/share/man/man1/$tool.1.gz" || { echo "no manual page for $tool"; return 1; }
    done
    in_root enginectl help >/dev/null
    in_root dbcopy --help >/dev/null
    # The site's own files have a place the group writes.
    [ "$(in_root stat -c '%a %U:%G' /var/lib/vantor/site)" = "2770 root:vantor" ] ||
        { echo "the site folder is $(in_root stat -c '%a %U:%G' /var/lib/vantor/site)"; return 1; }
}

unit_key() { sed -n "s/^$1=//p" "$root/$unit" | tail -n 1; }
engine_pid() { in_root systemctl show -P MainPID vantor-engine; }
transactions() { in_root sqlite3 "$database" "SELECT COUNT(*) FROM FluidTransactions"; }
control() { printf '%s\n' "$1" | in_root socat -t 5 - UNIX-CONNECT:/run/vantor/control; }
logged_since() {  # logged_since LINES TEXT: the database service's log has TEXT after line LINES
    # Read to its end (no grep -q): a tail cut short fails the pipe.
    tail -n +"$(($1 + 1))" "$root/var/log/vantor/Hubro.log" 2>/dev/null | grep -F "$2" >/dev/null
}
engine_ready() {  # the database service has loaded since the given line count of its log
    [ "$(in_root systemctl is-active vantor-engine)" = active ] && logged_since "$1" 'is loaded at'
}
result_ready() { control "result reel1" | grep -qv ' none$'; }
stored_more_than() { [ "$(transactions)" -gt "$1" ]; }
restarted_from() {  # a main process again, not the given one
    local pid
    pid="$(engine_pid)"
    [ "$pid" -gt 0 ] && [ "$pid" != "$1" ]
}
log_lines() { { wc -l < "$root/var/log/vantor/Hubro.log"; } 2>/dev/null || echo 0; }
show_engine() {
    in_root systemctl status --no-pager vantor-engine || true
    in_root journalctl --no-pager -n 40 -u vantor-engine || true
    tail -n 20 "$root/var/log/vantor/engine.log" 2>/dev/null || true
}

# A restarted database service takes a record's first copy within its first ModuleWait
# + 1 s for the reel's repeat of the same bytes stored less than a minute before and
# marked "may be late": the rule's guess, which the demo's dispenses, each the same
# bytes, would meet right after a restart that followed a late answer. A dispense
# therefore begins once the window the service's last start line names has passed (by
# its stamp, in whole seconds: one more).
past_the_service_window() {
    local line stamp window
    line="$(grep -F 'HubroS-FWT: Run [' "$root/var/log/vantor/Hubro.log" 2>/dev/null | tail -n 1)" || true
    [ -n "$line" ] || return 0
    stamp="$(in_root date -d "${line:0:19}" +%s)"
    window="$(printf '%s\n' "$line" | sed -n 's/.*first copy within \[\([0-9]*\)\] ms.*/\1/p')"
    [ "$(in_root date +%s)" -gt "$((stamp + 1 + (${window:-0} + 999) / 1000))" ]
}

# One dispense at reel 1, through the simulator, and its row stored.
dispense() {
    local before result
    wait_for 90 past_the_service_window
    before="$(transactions)"
    control "dispense reel1"
    wait_for 90 result_ready || true
    result="$(control "result reel1")"
    echo "$result"
    case "$result" in *done*) ;; *) show_engine; return 1 ;; esac
    wait_for 30 stored_more_than "$before" ||
        { echo "no transaction row was stored"; return 1; }
    in_root sqlite3 "$database" "SELECT TransactionNo, JobNo, ReelNo, \"Disp Volume\" FROM FluidTransactions"
}

commission_and_dispense() {
    # The README's commissioning: the simulator as the engine's user, its sockets in the
    # runtime folder, where the unit sees them.
    (in_root sh -c "exec $readme_simulator" >"$state/bussim.out" 2>&1 </dev/null) &
    echo $! >"$state/bussim.pid"
    wait_for 20 port_line "$state/bussim.out" >/dev/null || { cat "$state/bussim.out"; return 1; }
    in_root sh -c "$readme_demo"
    # The installer's step: the printed line into [Ports] (the same file: its mode and owner stay).
    local ports ini="$root/etc/vantor/Vantoris.ini" edited
    ports="$(port_line "$state/bussim.out")"
    edited="$(PORTS="$ports" awk '{ print } /^\[Ports\]$/ { print ENVIRON["PORTS"] }' "$ini")"
    printf '%s\n' "$edited" >"$ini"
    grep -qxF "$ports" "$ini"
    local lines
    lines="$(log_lines)"
    in_root sh -c "$readme_start"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    dispense
    prove_unit_keys
}

# What the unit's keys must still let the engine do.
prove_unit_keys() {
    local pid
    pid="$(engine_pid)"
    # Discovery on UDP 991 (03DF), bound through the capability alone.
    in_root sh -c 'cat /proc/net/udp /proc/net/udp6' | awk '$2 ~ /:03DF$/ { found = 1 } END { exit !found }' ||
        { echo "the engine does not listen on UDP 991"; return 1; }
    # Its folders written: logs, database (above), the runtime folder's socket.
    test -s "$root/var/log/vantor/engine.log"
    in_root sh -c 'ls /run/vantor/com-*.sock' >/dev/null
    # Real-time threads where this machine lets a service of the engine's user and limit
    # raise itself (a container may hold the limit at 0, or give its groups no real-time time).
    if in_root systemd-run --quiet --wait --collect -p User=vantor -p "LimitRTPRIO=$(unit_key LimitRTPRIO)" \
        chrt -f 1 true 2>/dev/null; then
        in_root sh -c "cat /proc/$pid/task/*/stat" | awk '{ sub(/.*\) /, ""); if ($39 == 1) found = 1 } END { exit !found }' ||
            { echo "no thread of the engine runs with SCHED_FIFO"; return 1; }
        echo "real-time threads: yes"
    else
        echo "real-time threads: not checked (this machine lets no service raise itself)"
    fi
    echo "exposure of the running unit: $(exposure vantor-engine.service)"
}

mail_password_and_restart() {
    local before after
    before="$(in_root stat -c '%a %U:%G' /etc/vantor/Notifex.ini)"
    printf 'mail secret\n' | in_root sh -c "$readme_mail"
    after="$(in_root stat -c '%a %U:%G' /etc/vantor/Notifex.ini)"
    [ "$before" = "$after" ] || { echo "Notifex.ini was $before, is $after"; return 1; }
    # Coded, never in the clear.
    grep -q '^Password=%' "$root/etc/vantor/Notifex.ini"
    if grep -q 'mail secret' "$root/etc/vantor/Notifex.ini"; then echo "the password is in the clear"; return 1; fi
    local lines pid
    lines="$(log_lines)"; pid="$(engine_pid)"
    in_root sh -c "$readme_restart"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    [ "$(engine_pid)" != "$pid" ]
    dispense
}

# The README's restart while the database service has a dispense's record in hand: the
# stopping engine still answers the record, so the module does not send it again to the
# engine that follows (which would store it a second time). Another program of the site
# holds the database's write lock (BEGIN IMMEDIATE) from before the record arrives until
# the stop has begun, within the service's StoreTimeLimit, so the record is stored by its
# callback, not spooled. The release goes through polls and nsenter/systemctl calls, which
# a loaded machine slows: the site sets StoreTimeLimit=2500, under the module's 3 s wait,
# as the restart test does. That and the callback's line ([Log] Flags=c) are put in
# Hubro.ini for this row with a restart of its own.
sql_as_engine() { in_root runuser -u vantor -- sqlite3 "$database" "$@"; }
write_locked() {
    case "$(sql_as_engine 'BEGIN IMMEDIATE; ROLLBACK;' 2>&1)" in *'database is locked'*) ;; *) return 1 ;; esac
}
stop_began() {  # stop_began PID: the unit no longer runs PID undisturbed
    [ "$(in_root systemctl show -P ActiveState vantor-engine)" != active ] || [ "$(engine_pid)" != "$1" ]
}
restart_while_a_record_is_stored() {
    local hubro="$root/etc/vantor/Hubro.ini" edited lines pid before after restarting seen released
    cp "$hubro" "$state/Hubro.ini-before-record"
    edited="$(awk '/^StoreTimeLimit=/ { next } { print } /^\[Log\]$/ { print "Flags=c" }
        /^\[ForwardTransaction\]$/ { print "StoreTimeLimit=2500" }' "$hubro")"
    printf '%s\n' "$edited" >"$hubro"
    grep -qx 'StoreTimeLimit=2500' "$hubro" || { cat "$hubro"; echo "StoreTimeLimit was not set"; return 1; }
    lines="$(log_lines)"
    in_root sh -c "$readme_restart"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }

    # The lock's holder reads its statements from a fifo this step keeps open: whatever
    # ends the step closes it, and the holder's transaction ends with it.
    mkfifo "$state/lock.fifo"
    sql_as_engine -cmd '.timeout 5000' <"$state/lock.fifo" >"$state/lock.out" 2>&1 &
    exec 7>"$state/lock.fifo"
    printf 'BEGIN IMMEDIATE;\n' >&7
    wait_for 10 write_locked || { cat "$state/lock.out"; echo "the write lock was not taken"; return 1; }
    before="$(transactions)"; lines="$(log_lines)"; pid="$(engine_pid)"
    control "dispense reel1"
    wait_for 60 logged_since "$lines" 'HubroS: cb[Forward transaction]' ||
        { tail -n 20 "$root/var/log/vantor/Hubro.log"; echo "the record did not reach the service"; return 1; }
    seen="$(date +%s%N)"
    (in_root sh -c "$readme_restart" 7>&-) &
    restarting=$!
    wait_for 10 stop_began "$pid" || { show_engine; echo "the restart did not stop the engine"; return 1; }
    printf 'ROLLBACK;\n' >&7
    exec 7>&-
    released="$(date +%s%N)"
    echo "the record's callback seen, the stop begun, the lock released: $(( (released - seen) / 1000000 )) ms"
    wait "$restarting"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    [ "$(engine_pid)" != "$pid" ] || { echo "the engine was not restarted"; return 1; }
    wait_for 30 result_ready || true
    control "result reel1"
    control "record reel1"
    if logged_since "$lines" 'SPOOLED'; then
        grep -F 'SPOOLED' "$root/var/log/vantor/Hubro.log"
        echo "the lock was held past the store's time limit: the record went to the spool"; return 1
    fi
    case "$(control "result reel1")" in *done*) ;; *) show_engine; return 1 ;; esac
    wait_for 30 stored_more_than "$before" || { echo "no transaction row was stored"; return 1; }
    after="$(transactions)"
    echo "transaction rows: $before before, $after after"
    [ "$after" = "$((before + 1))" ] || { tail -n 20 "$root/var/log/vantor/Hubro.log"; echo "the dispense was stored $((after - before)) times"; return 1; }
    # The flag's lines end with the next restart.
    cp "$state/Hubro.ini-before-record" "$hubro"
}

# The README's way for another PC to reach the engine: the key, remote access on, the
# engine restarted; a client as the key's owner then lists the modules over TLS (an
# address is never this PC's name, so the connection is the remote one).
remote_access() {
    in_root sh -c "$readme_key"
    in_root sh -c "$readme_key_owner"
    [ "$(in_root stat -c '%a %U' /etc/vantor/remote.key)" = "600 vantor" ]
    local ini="$root/etc/vantor/Vantoris.ini" edited
    edited="$(awk '{ print } /^\[Net\]$/ { print "RemoteAccess=1"; print "RemoteKeyFile=/etc/vantor/remote.key" }' "$ini")"
    printf '%s\n' "$edited" >"$ini"
    local lines
    lines="$(log_lines)"
    in_root sh -c "$readme_restart"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    # The restarted engine answers before its scan of the bus has found the modules.
    wait_for 30 modules_listed vantor "enginectl --server 127.0.0.1 list" || { echo "$listed"; return 1; }
    echo "$listed"
}

# modules_listed USER COMMAND: COMMAND (an enginectl list) run as USER lists a module;
# its output in $listed.
modules_listed() {
    listed="$(in_root runuser -u "$1" -- sh -c "$2" 2>&1)" && [ -n "$listed" ]
}

# A dealer-system driver built as on 1.0.0 (tests/fixtures/drivers/ulx_own_cache.c, compiled
# on this machine, whose Debian release the root has: the root has no compiler; it makes
# its own cache with open(..., O_CREAT, 0666) under its user's umask and puts every
# hand-over in it) tried first by a desktop user with umask 0077 in the
# emulator, whose file dialog answers the driver (tests/scripts/file_dialog_answer.cpp,
# preloaded); then loaded by the engine from Hubro.ini's driver list: the cache the
# desktop user's load made is the group's, and each hand-over of the engine is kept in it.
driver_tried_on_the_desktop() {
    local driver="$site/Vendor.so" cache="$site/Vendor.\$\$\$" hubro="$root/etc/vantor/Hubro.ini" made
    cc -shared -fPIC -o "$root/srv/Vendor.so" "$VANTOR_ROOT/tests/fixtures/drivers/ulx_own_cache.c"
    # shellcheck disable=SC2046
    g++ -shared -fPIC -o "$root/srv/file_dialog_answer.so" "$VANTOR_ROOT/tests/scripts/file_dialog_answer.cpp" \
        $(pkg-config --cflags --libs Qt6Widgets)
    in_root install -m 0644 /srv/Vendor.so "$driver"
    in_root id dora >/dev/null 2>&1 || desktop_user dora
    in_root systemd-run --quiet --unit=mirrex-dora --uid=dora --gid=vantor -p UMask=0077 \
        -E QT_QPA_PLATFORM=offscreen -E LD_PRELOAD=/srv/file_dialog_answer.so -E VANTOR_FILE_DIALOG_ANSWER="$driver" \
        -p StandardOutput=file:/var/tmp/mirrex-dora.out -p StandardError=file:/var/tmp/mirrex-dora.out \
        /usr/lib/vantor/Mirrex
    wait_for 20 in_root test -e "$cache" || { cat "$root/var/tmp/mirrex-dora.out"; echo "the emulator's load made no cache"; return 1; }
    made="$(in_root stat -c '%a %U:%G' "$cache")"
    in_root systemctl stop mirrex-dora
    echo "made by the emulator's load: $made"
    [ "$made" = "660 dora:vantor" ] || { echo "the cache is not the group's"; return 1; }

    cp "$hubro" "$state/Hubro.ini-before"
    printf '[ULX]\nULX=Vendor.so\n' >>"$hubro"
    local lines kept
    lines="$(log_lines)"
    in_root sh -c "$readme_restart"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    kept="$(in_root sh -c "wc -l < '$cache'")"
    dispense
    dispense
    # Each hand-over in the cache, as the driver wrote it (the service starts its drivers
    # before it takes a record; its line on the start is written only with a log flag).
    wait_for 10 sh -c "[ \"\$(wc -l < '$root$cache')\" -ge $((kept + 2)) ]" ||
        { echo "the cache holds $(wc -l <"$root$cache") lines, $kept before two hand-overs:"; cat "$root$cache"
          tail -n 20 "$root/var/log/vantor/engine.log" "$root/var/log/vantor/Hubro.log"; return 1; }
    cat "$root$cache"
    cp "$state/Hubro.ini-before" "$hubro"
    lines="$(log_lines)"
    in_root sh -c "$readme_restart"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    in_root rm -f "$driver" "$cache" /var/tmp/mirrex-dora.out
}

state_of_site() {  # what an upgrade or a remove must keep
    (cd "$root" && sha256sum etc/vantor/*.ini var/lib/vantor/*.ini)
    in_root stat -c '%n %a %U:%G' /etc/vantor /etc/vantor/Notifex.ini /var/lib/vantor/db /var/lib/vantor/site
    in_root odbcinst -q -s -l -n VantorDB
}

# Files as a program of an earlier version made them, which configuring this version
# must open to the group, with what each must be after it ("PATH MODE OWNER:GROUP"):
# the monitor's log made 0640 for its first user; driver caches of a desktop user
# (umask 0022) and of root (umask 0077); the named mutex of the caches made by a desktop
# user's program under umask 0077 (/run outlives an upgrade), and the lock of a settings
# file that user's program wrote; a link named like a cache,
# which is no cache, and the file it names, which stays; a cache that configure cannot
# change (immutable), which it names and leaves, and goes on.
earlier_files_after=(
    "/var/log/vantor/Vistra2.log 660 nobody:vantor"
    "$site/Dealer.\$\$\$ 660 nobody:vantor"
    "$site/Shop.\$\$\$ 660 root:vantor"
    "/var/tmp/not-a-cache 600 root:root"
    "/run/vantor/Ulx CacheMutex.lock 660 dora:vantor"
    "/etc/vantor/Vistra2.ini.lock 660 dora:vantor"
    "$held_cache 600 root:root"
)
lay_earlier_files() {
    local held_error
    in_root id dora >/dev/null 2>&1 || desktop_user dora
    in_root install -m 0640 -o nobody -g vantor /dev/null /var/log/vantor/Vistra2.log
    in_root install -m 0644 -o nobody -g vantor /dev/null "$site/Dealer.\$\$\$"
    in_root install -m 0600 -o root -g root /dev/null "$site/Shop.\$\$\$"
    in_root install -m 0600 -o root -g root /dev/null /var/tmp/not-a-cache
    in_root ln -s /var/tmp/not-a-cache "$site/Link.\$\$\$"
    in_root install -m 0600 -o dora -g vantor /dev/null "/run/vantor/Ulx CacheMutex.lock"
    in_root install -m 0600 -o dora -g vantor /dev/null /etc/vantor/Vistra2.ini.lock
    in_root install -m 0600 -o root -g root /dev/null "$held_cache"
    # Immutable; where this machine's file system has no such flag, on a read-only mount.
    if chattr +i "$root$held_cache" 2>/dev/null; then
        held_error="Operation not permitted"
    else
        in_root mount --bind "$held_cache" "$held_cache"
        in_root mount -o remount,bind,ro "$held_cache"
        held_error="Read-only file system"
    fi
    printf '%s\n' "$held_error" >"$state/held-error"
}
# earlier_files_opened APT-OUTPUT: each file as it must be, the unchangeable one named
# with its error in the configure's output; then they go.
earlier_files_opened() {
    local row files=() after
    for row in "${earlier_files_after[@]}"; do files+=("${row% * *}"); done
    after="$(in_root stat -c '%n %a %U:%G' "${files[@]}")"
    echo "$after"
    [ "$after" = "$(printf '%s\n' "${earlier_files_after[@]}")" ] ||
        { echo "not the group's, a link followed or an unchangeable file changed"; return 1; }
    grep -F "cannot open $held_cache to the group (group vantor, mode 0660): $(cat "$state/held-error")" "$1" ||
        { echo "the configure did not name $held_cache"; return 1; }
    chattr -i "$root$held_cache" 2>/dev/null || in_root umount "$held_cache"
    in_root rm -f "${files[@]}" "$site/Link.\$\$\$"
}

upgrade_running() {
    state_of_site >"$state/site-before"
    lay_earlier_files
    local lines pid
    lines="$(log_lines)"; pid="$(engine_pid)"
    in_root sh -c "cd /srv/packages-new && $readme_install" </dev/null 2>&1 | tee "$state/apt.out"
    [ "$(in_root dpkg-query -W -f '${Version}' vantor-engine)" = "$version+test1" ]
    # Restarted onto the new program, not stopped.
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    [ "$(engine_pid)" != "$pid" ] || { echo "the engine was not restarted"; return 1; }
    state_of_site >"$state/site-after"
    diff "$state/site-before" "$state/site-after"
    earlier_files_opened "$state/apt.out"
    dispense
}

kill_and_restart() {
    local lines pid
    lines="$(log_lines)"; pid="$(engine_pid)"
    in_root kill -KILL "$pid"
    # Restart=on-failure after RestartSec=5.
    wait_for 30 restarted_from "$pid" ||
        { show_engine; return 1; }
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    echo "restarts: $(in_root systemctl show -P NRestarts vantor-engine)"
    dispense
}

# A crash while a dealer-system driver holds a stored record's forward: `kill -9` of the
# engine's main process once the reel has its answer (the forward comes after it) and the
# driver (tests/fixtures/drivers/ulx_late_answer.c, built here with cc as the 1.0.0 driver
# is) has written its call. The unit brings the engine back after RestartSec=5 and its
# service finds the forward begun and hands it to the driver once more: the driver's calls
# file shows the TransNo twice, once after the restart; the dispense is stored once and
# the reel sent its record once. The row counts only when the reel's answer came before
# the kill ("not placed" otherwise). The reel tries for 15 s here (Retries=5 in reel 1 of
# a copy of demo.ini, on a simulator of its own in $late_dir, started as the workshop row
# starts its own), so that a copy left without its answer would meet the restarted engine.
late_dir=/run/vantor/late
late_control() { printf '%s\n' "$1" | in_root socat -t 5 - "UNIX-CONNECT:$late_dir/control"; }
late_result_ready() { late_control "result reel1" | grep -qv ' none$'; }
late_driver_called() { in_root test -s "$site/Late.calls"; }
late_forwarded_twice() { [ "$(grep -c "^ForwardTransaction TransNo\[$1\]" "$root$site/Late.calls")" = 2 ]; }
kill_while_a_driver_holds_the_answer() {
    local hubro="$root/etc/vantor/Hubro.ini" ini="$root/etc/vantor/Vantoris.ini" ports edited lines pid
    local before after result record transno
    awk '{ print } /^\[Dispense reel1\]$/ { print "Retries=5" }' \
        "$root/usr/share/vantor/scenarios/demo.ini" >"$root/srv/late.ini"
    in_root install -d -o vantor -g vantor -m 2770 "$late_dir"
    in_root systemd-run --quiet --unit=late-bussim --uid=vantor --gid=vantor \
        -p StandardOutput=file:/srv/late-bussim.out \
        /usr/lib/vantor/bussim --pty --scenario /srv/late.ini --dir "$late_dir"
    wait_for 20 port_line "$root/srv/late-bussim.out" >/dev/null || { cat "$root/srv/late-bussim.out"; return 1; }
    ports="$(port_line "$root/srv/late-bussim.out")"
    cc -shared -fPIC -o "$root/srv/Late.so" "$VANTOR_ROOT/tests/fixtures/drivers/ulx_late_answer.c"
    in_root install -m 0644 /srv/Late.so "$site/Late.so"
    in_root rm -f "$site/Late.calls" "$site/Late.release"
    cp "$hubro" "$state/Hubro.ini-before-late"
    cp "$ini" "$state/Vantoris.ini-before-late"
    printf '[ULX]\nULX=Late.so\n' >>"$hubro"
    # The engine on this row's simulator: its line in place of the commissioning one.
    edited="$(PORTS="$ports" awk -v com="${ports%%=*}=" \
        'index($0, com) == 1 { print ENVIRON["PORTS"]; next } { print }' "$ini")"
    printf '%s\n' "$edited" >"$ini"
    grep -qxF "$ports" "$ini"
    lines="$(log_lines)"
    in_root sh -c "$readme_restart"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }

    before="$(transactions)"; lines="$(log_lines)"; pid="$(engine_pid)"
    wait_for 90 past_the_service_window
    late_control "dispense reel1"
    wait_for 60 late_driver_called ||
        { tail -n 20 "$root/var/log/vantor/Hubro.log"; echo "the driver was not handed the record"; return 1; }
    wait_for 30 late_result_ready || true
    result="$(late_control "result reel1")"
    record="$(late_control "record reel1")"
    echo "$result"
    echo "$record"
    # The reel's answer came before the driver's call, which holds it until the release.
    case "$result" in *' done') ;; *) show_engine; echo "not placed: the reel had no answer before the kill"; return 1 ;; esac
    case "$record" in *' sent 1 '*) ;; *) echo "not placed: the reel sent its record again before the kill"; return 1 ;; esac
    cat "$root$site/Late.calls"
    transno="$(sed -n 's/^ForwardTransaction TransNo\[\([0-9]*\)\].*/\1/p' "$root$site/Late.calls" | head -n 1)"
    [ -n "$transno" ] || { echo "no TransNo in the driver's calls"; return 1; }
    # The unit's main process, as the row "kill -9, restart by the unit" kills it.
    in_root kill -KILL "$pid"
    # The restarted engine's forward goes on at once.
    in_root touch "$site/Late.release"
    wait_for 30 restarted_from "$pid" || { show_engine; return 1; }
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    echo "restarts: $(in_root systemctl show -P NRestarts vantor-engine)"
    wait_for 30 late_forwarded_twice "$transno" ||
        { cat "$root$site/Late.calls"; tail -n 30 "$root/var/log/vantor/Hubro.log"; echo "the cut forward was not handed again"; return 1; }
    cat "$root$site/Late.calls"
    logged_since "$lines" "TransNo[$transno] forwarding was cut" ||
        { tail -n 30 "$root/var/log/vantor/Hubro.log"; echo "the restarted service did not say it forwards again"; return 1; }
    if logged_since "$lines" 'sent again after a restart'; then
        tail -n 30 "$root/var/log/vantor/Hubro.log"; echo "a copy was taken for a repeat: the reel sent one copy"; return 1
    fi
    [ "$(late_control "record reel1")" = "$record" ] || { echo "the reel sent its record again"; return 1; }
    after="$(transactions)"
    echo "transaction rows: $before before, $after after"
    [ "$after" = "$((before + 1))" ] ||
        { tail -n 30 "$root/var/log/vantor/Hubro.log"; echo "the dispense was stored $((after - before)) times"; return 1; }

    # The commissioning's simulator and settings again.
    cp "$state/Hubro.ini-before-late" "$hubro"
    cp "$state/Vantoris.ini-before-late" "$ini"
    in_root systemctl stop late-bussim
    in_root rm -rf "$site/Late.so" "$site/Late.calls" "$site/Late.release" "$late_dir"
    lines="$(log_lines)"
    in_root sh -c "$readme_restart"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
}

remove_engine() {
    local pid
    pid="$(engine_pid)"
    state_of_site >"$state/site-before"
    apt_in_root remove vantor-engine
    [ ! -e "$root/usr/lib/vantor/engine" ]
    [ "$(in_root systemctl is-active vantor-engine || true)" != active ] ||
        { echo "the engine still runs"; return 1; }
    if in_root kill -0 "$pid" 2>/dev/null; then echo "the engine's process $pid still runs"; return 1; fi
    state_of_site >"$state/site-removed"
    diff "$state/site-before" "$state/site-removed"
}

purge_as_readme() {
    stop_simulator
    # apt asks before it removes: the reader answers yes.
    printf 'y\n' | in_root sh -c "$readme_purge"
    local left
    left="$(cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./srv/packages \
        -o -path ./srv/packages-new -o -path ./srv/packages-old -o -path ./var/cache/apt -o -path ./var/lib/apt \) -prune -o \
        \( -iname '*vantor*' -o -name 'Vantoris.ini' \) -print)"
    [ -z "$left" ] || { echo "left after purge:"; echo "$left"; return 1; }
    if in_root test -e /run/vantor; then echo "/run/vantor left"; return 1; fi
    if grep -q VantorDB "$root/etc/odbc.ini" 2>/dev/null; then echo "VantorDB left in odbc.ini"; return 1; fi
    # The user and the group stay.
    in_root getent passwd vantor
    in_root getent group vantor
}

# Another PC with the bus: the packaged engine and simulator unpacked into a folder of
# their own, with settings of their own, run as transient units; the desktop PC reaches
# it over TLS on the loopback address, as it would the workshop PC by its name.
workshop=/srv/workshop
start_workshop_engine() {
    local n program="$workshop/usr/lib/vantor"
    rm -rf "${root:?}$workshop"
    for n in vantor-common vantor-engine; do dpkg-deb -x "$out/${n}_${version}_amd64.deb" "$root$workshop"; done
    mkdir -p "$root$workshop/run"
    (umask 077; od -An -tx1 -N32 /dev/urandom | tr -d ' \n' >"$root$workshop/remote.key")
    in_root systemd-run --quiet --unit=workshop-bussim -p StandardOutput="file:$workshop/bussim.out" \
        "$program/bussim" --pty --scenario "$workshop/usr/share/vantor/scenarios/demo.ini" --dir "$workshop/run"
    wait_for 20 port_line "$root$workshop/bussim.out" >/dev/null || { cat "$root$workshop/bussim.out"; return 1; }
    rm -f "$root$program"/*.ini
    printf '[Log]\nFileName=%s/engine.log\n[Net]\nPort=COM1\nRemoteAccess=1\nRemoteKeyFile=%s/remote.key\n[Ports]\n%s\n[Service]\nService=\n' \
        "$workshop" "$workshop" "$(port_line "$root$workshop/bussim.out")" >"$root$program/Vantoris.ini"
    in_root systemd-run --quiet --unit=workshop-engine -E VANTOR_RUNDIR="$workshop/run" \
        -p StandardOutput="file:$workshop/engine.out" "$program/engine" -h
    wait_for 30 grep -q 'Remote access is set to \[on\]' "$root$workshop/engine.log" 2>/dev/null ||
        { cat "$root$workshop/engine.out" "$root$workshop/engine.log" 2>/dev/null; return 1; }
}
stop_workshop_engine() {
    in_root systemctl stop workshop-engine workshop-bussim 2>/dev/null || true
}

desktop_user() {  # desktop_user NAME: a user of the PC in the group vantor
    in_root useradd --create-home --groups vantor "$1"
}

# The README's PC without the bus and without a database of its own: the README's check
# of the second PC, for two desktop users with the PC's one key, and a dealer-system
# driver's record in the site folder put before a desktop user by the cache editor.
desktop_only_pc() {
    in_root sh -c "$readme_no_database"
    in_root sh -c "cd /srv/packages && $readme_desktop_install" </dev/null
    [ "$(in_root stat -c '%a %U:%G' /etc/vantor)" = "2770 root:vantor" ]
    if in_root test -e "$database"; then echo "a local database was made"; return 1; fi
    if grep -q VantorDB "$root/etc/odbc.ini" 2>/dev/null; then echo "VantorDB was registered"; return 1; fi
    in_root test -s /etc/vantor/Vistra2.ini
    [ "$(in_root sh -c 'command -v enginectl')" = /usr/bin/enginectl ] || { echo "no enginectl"; return 1; }

    start_workshop_engine
    # The copy of the key, as the README makes it for every desktop user.
    cp "$root$workshop/remote.key" "$root/etc/vantor/remote.key"
    in_root sh -c "$readme_shared_key"
    local ini="$root/etc/vantor/Vantoris.ini" edited user
    edited="$(awk '{ print } /^\[Net\]$/ { print "UseServer=127.0.0.1"; print "RemoteKeyFile=/etc/vantor/remote.key" }' "$ini")"
    printf '%s\n' "$edited" >"$ini"
    desktop_user alice
    desktop_user bob
    for user in alice bob; do
        wait_for 30 modules_listed "$user" "$readme_second_pc_check" || { echo "$user: $listed"; return 1; }
        echo "$user: $(printf '%s\n' "$listed" | wc -l) modules"
        printf '%s\n' "$listed" | grep -q KVNX310 || { echo "$listed"; return 1; }
    done
    # A key others may read is refused, and enginectl says why.
    in_root chmod 0644 /etc/vantor/remote.key
    if listed="$(in_root runuser -u alice -- sh -c "$readme_second_pc_check" 2>&1)"; then
        echo "a key readable by others was used"; return 1
    fi
    printf '%s\n' "$listed" | grep -qF "key file /etc/vantor/remote.key (owner root, group vantor, mode 0644) is open to others" || { echo "$listed"; return 1; }
    stop_workshop_engine

    cache_editor_in_site_folder

    printf 'y\n' | in_root apt purge vantor-desktop vantor-common
    if in_root test -e /etc/vantor; then echo "/etc/vantor left"; return 1; fi
}

# A record that needs attention in the site folder's cache of driver "Dealer": the cache
# editor of a desktop user waits with it; killed, its lock does not keep another user out.
editor_running() { [ "$(in_root systemctl is-active "$1")" = active ]; }
editor_ended() { ! editor_running "$1"; }
start_editor() {  # start_editor UNIT USER
    in_root systemd-run --quiet --unit="$1" --uid="$2" --gid=vantor -E QT_QPA_PLATFORM=offscreen \
        -p StandardOutput="file:/var/tmp/$1.out" /usr/lib/vantor/UlxGui Dealer.dll
}
cache_editor_in_site_folder() {
    printf '1,W100-1,240131,134500,U7,Ann Smith,2,3,Engine oil,EO-5W30,12.5,13,1,202401311345000001,,Job unknown\r\n' |
        in_root install -m 0660 -o root -g vantor /dev/stdin /var/lib/vantor/site/Dealer.\$\$\$
    start_editor ulxgui-alice alice
    sleep 5
    editor_running ulxgui-alice || { cat "$root/var/tmp/ulxgui-alice.out"; echo "the editor ended"; return 1; }
    [ "$(in_root stat -c '%a %U' /run/vantor/Dealer.loc)" = "660 alice" ] ||
        { echo "the lock is $(in_root stat -c '%a %U' /run/vantor/Dealer.loc)"; return 1; }
    # One editor per driver: bob's ends at once while alice's runs.
    start_editor ulxgui-bob bob
    wait_for 10 editor_ended ulxgui-bob || { echo "a second editor runs"; return 1; }
    # alice's editor killed: its lock file stays, and bob's editor takes it.
    in_root systemctl kill --signal=KILL ulxgui-alice
    wait_for 10 editor_ended ulxgui-alice
    in_root test -e /run/vantor/Dealer.loc
    start_editor ulxgui-bob-again bob
    sleep 5
    editor_running ulxgui-bob-again || { cat "$root/var/tmp/ulxgui-bob-again.out"; echo "bob's editor ended"; return 1; }
    in_root systemctl stop ulxgui-bob-again
    in_root userdel --remove alice 2>/dev/null || true
    in_root userdel --remove bob 2>/dev/null || true
}

step "files moved since the releases" moves_since_releases
step "clean bookworm root" make_root systemd systemd-sysv socat procps
step "dependencies before the boot" dependencies_before_boot

if (boot_root) >"$logs/boot.log" 2>&1; then
    printf '%-34s ok\n' "boot with systemd"
    step "install as the README says" install_as_readme
    step "unit, menu entries, tools" verify_installed
    step "commissioning, a dispense" commission_and_dispense
    step "mail password, restart" mail_password_and_restart
    step "a restart while a record is stored" restart_while_a_record_is_stored
    step "remote access with a key" remote_access
    step "a 1.0.0 driver tried on the desktop" driver_tried_on_the_desktop
    step "upgrade while running" upgrade_running
    step "kill -9, restart by the unit" kill_and_restart
    step "kill -9 while a driver holds it" kill_while_a_driver_holds_the_answer
    step "remove stops the engine" remove_engine
    step "purge as the README says" purge_as_readme
    for layout in $(release_layouts); do
        step "upgrade from $layout, roll-back" upgrade_and_roll_back "$layout"
    done
    step "a PC without bus or database" desktop_only_pc
else
    # A machine that cannot boot a root (no systemd-nspawn, no permission for its
    # namespaces): the rows that need no systemd, in a chroot.
    printf '%-34s NOT RUN: this machine cannot boot the root (%s)\n' "boot with systemd" "$logs/boot.log"
    power_off_root
    source "$VANTOR_ROOT/scripts/package_check_chroot.sh"
    chroot_rows
fi
