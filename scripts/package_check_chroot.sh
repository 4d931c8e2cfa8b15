# shellcheck shell=bash
# The install test's rows for a machine that cannot boot the clean root with systemd
# (sourced by scripts/package_check.sh): the root is a chroot with /proc, /dev and
# /dev/pts mounted, and the engine is started as its unit starts it, without systemd:
# the unit's own ExecStart line, user, groups, umask, capabilities, no-new-privileges
# and limits. What needs systemd as PID 1 (the sandbox keys, KillMode, Restart=, the
# restart after an upgrade, the stop on remove) is not exercised here.

scratch=/var/tmp/engine-check  # inside the root: the simulator's control socket

# start_in_root NAME COMMAND...: runs COMMAND in the root in the background; its pid
# goes to NAME.pid and, once it has ended, its exit status to NAME.status.
start_in_root() {
    local name="$1"; shift
    (
        set +e
        chroot "$root" /bin/sh -c 'echo $$ > "$0"; exec "$@"' "$scratch/$name.pid" "$@" \
            > "$root/$scratch/$name.out" 2>&1 < /dev/null
        echo $? > "$root/$scratch/$name.status"
    ) &
    wait_for 10 test -s "$root/$scratch/$name.pid"
}

stop_started() {
    local f pid
    for f in "$root/$scratch"/*.pid; do
        [ -s "$f" ] || continue
        pid="$(cat "$f")"
        kill -TERM "$pid" 2>/dev/null || true
        wait_for 10 sh -c "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null || true
        rm -f "$f"
    done
}

chroot_install() {
    apt_in_root install --no-install-recommends $(debs_of /srv/packages "$version")
    in_root dpkg-query -W "${names[@]}"
    in_root systemd-analyze verify "/$unit"
    if in_root test -e /etc/systemd/system/multi-user.target.wants/vantor-engine.service; then
        echo "the unit was enabled by the installation"
        return 1
    fi
}

start_engine() {
    local user group groups umask cap nofile rtprio exec_start caps
    user="$(unit_key User)"; group="$(unit_key Group)"; groups="$(unit_key SupplementaryGroups)"
    umask="$(unit_key UMask)"; cap="$(unit_key AmbientCapabilities)"
    nofile="$(unit_key LimitNOFILE)"; rtprio="$(unit_key LimitRTPRIO)"
    exec_start="$(unit_key ExecStart)"
    caps="$(printf '%s' "${cap,,}" | sed 's/cap_//g; s/[^ ]\+/+&/g; s/ /,/g')"
    # A limit this machine does not let even root raise (a container) is left as it is.
    local limits="" limit
    for limit in "--nofile=$nofile" "--rtprio=$rtprio"; do
        if in_root prlimit "$limit" true 2>/dev/null; then
            limits="$limits $limit"
        else
            echo "not applied here (not permitted on this machine): prlimit $limit"
        fi
    done
    start_in_root engine /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/var/lib/vantor \
        LANG=C.UTF-8 /bin/sh -c "umask $umask && exec prlimit$limits \
        setpriv --reuid=$user --regid=$group --groups=${groups// /,} --inh-caps=$caps \
        --ambient-caps=$caps --bounding-set=-all,$caps --no-new-privs $exec_start"
}

chroot_control() { printf '%s\n' "$1" | socat -t 5 - "UNIX-CONNECT:$root/$scratch/control"; }

chroot_dispense() {
    in_root sh -c "$readme_demo"
    install -d -m 0770 "$root/$scratch"
    in_root chown vantor:vantor "$scratch"
    start_in_root bussim setpriv --reuid=vantor --regid=vantor --init-groups \
        /usr/lib/vantor/bussim --pty --scenario /usr/share/vantor/scenarios/demo.ini --dir "$scratch"
    wait_for 20 port_line "$root/$scratch/bussim.out" >/dev/null || { cat "$root/$scratch/bussim.out"; return 1; }
    local ports ini="$root/etc/vantor/Vantoris.ini" edited
    ports="$(port_line "$root/$scratch/bussim.out")"
    edited="$(PORTS="$ports" awk '{ print } /^\[Ports\]$/ { print ENVIRON["PORTS"] }' "$ini")"
    printf '%s\n' "$edited" > "$ini"
    grep -qxF "$ports" "$ini"
    start_engine
    wait_for 30 grep -q 'is loaded at' "$root/var/log/vantor/Hubro.log" 2>/dev/null ||
        { cat "$root/$scratch/engine.out" "$root/var/log/vantor/engine.log" 2>/dev/null; return 1; }
    local before result
    before="$(transactions)"
    chroot_control "dispense reel1"
    wait_for 90 sh -c "printf 'result reel1\n' | socat -t 5 - UNIX-CONNECT:$root/$scratch/control | grep -qv ' none\$'" || true
    result="$(chroot_control "result reel1")"
    echo "$result"
    case "$result" in *done*) ;; *) cat "$root/var/log/vantor/Hubro.log"; return 1 ;; esac
    wait_for 30 sh -c "[ \"\$(chroot '$root' sqlite3 '$database' 'SELECT COUNT(*) FROM FluidTransactions')\" -gt $before ]" ||
        { echo "no transaction row was stored"; return 1; }
    test -s "$root/var/log/vantor/engine.log"
}

chroot_stop_engine() {
    # How long a stop takes, for the unit's TimeoutStopSec.
    local start=$SECONDS status
    kill -TERM "$(cat "$root/$scratch/engine.pid")"
    wait_for 120 test -s "$root/$scratch/engine.status"
    echo "the engine stopped in $((SECONDS - start)) s (TimeoutStopSec=$(unit_key TimeoutStopSec))"
    rm -f "$root/$scratch/engine.pid"
    status="$(cat "$root/$scratch/engine.status")"
    [ "$status" = 0 ] || { echo "the engine ended with $status on SIGTERM"; cat "$root/$scratch/engine.out"; return 1; }
    stop_started
    rm -rf "$root/tmp/runtime-$(unit_key User)"
}

chroot_upgrade() {
    state_of_site > "$state/site-before"
    apt_in_root install --no-install-recommends $(debs_of /srv/packages-new "$version+test1")
    [ "$(in_root dpkg-query -W -f '${Version}' vantor-engine)" = "$version+test1" ]
    state_of_site > "$state/site-after"
    diff "$state/site-before" "$state/site-after"
}

chroot_remove() {
    apt_in_root remove "${names[@]}"
    [ ! -e "$root/usr/lib/vantor/engine" ]
    state_of_site > "$state/site-removed"
    diff "$state/site-before" "$state/site-removed"
}

chroot_purge() {
    rm -rf "${root:?}/$scratch"
    # dpkg: apt no longer knows packages that came from files and are removed.
    in_root dpkg --purge "${names[@]}"
    local left
    left="$(cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./srv/packages \
        -o -path ./srv/packages-new -o -path ./srv/packages-old -o -path ./var/cache/apt -o -path ./var/lib/apt \) -prune -o \
        \( -iname '*vantor*' -o -name 'Vantoris.ini' \) -print)"
    [ -z "$left" ] || { echo "left after purge:"; echo "$left"; return 1; }
    if grep -q VantorDB "$root/etc/odbc.ini" 2>/dev/null; then echo "VantorDB left in odbc.ini"; return 1; fi
    in_root getent passwd vantor
    in_root getent group vantor
}

chroot_rows() {
    mount_for_chroot
    step "install with apt (chroot)" chroot_install
    step "dispense with the engine (chroot)" chroot_dispense
    step "engine stop (chroot)" chroot_stop_engine
    step "upgrade to $version+test1 (chroot)" chroot_upgrade
    step "remove (chroot)" chroot_remove
    step "purge (chroot)" chroot_purge
}
