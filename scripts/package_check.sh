#!/usr/bin/env bash
# The install test of the Debian packages (run by `package.sh --check`, as root): in a
# clean bookworm root made with mmdebstrap from this machine's apt sources, the packages
# are installed with apt, the engine's unit is verified, the engine is started as its
# unit starts it against the packaged bus simulator and one dispense of the demo
# installation is played; then an upgrade, a remove and a purge. One line per step; a
# failed step fails the command. The root is removed at the end, whatever happened.
#   package_check.sh PACKAGE_FOLDER VERSION
source "$(dirname "$0")/lib.sh"
out="$(cd "${1:?package folder}" && pwd)"
version="${2:?version}"
logs="$out/logs"
mkdir -p "$logs"
[ "$(id -u)" = 0 ] || { echo "the install test needs root (mmdebstrap, chroot, mount)" >&2; exit 1; }

names=(vantor-common vantor-engine vantor-desktop)
unit=lib/systemd/system/vantor-engine.service
database=/var/lib/vantor/db/vantor.db
scratch=/tmp/engine-check  # inside the root: the simulator's control socket

root="$(mktemp -d /var/tmp/package-check.XXXXXX)"
# Each step runs in a subshell of its own: what outlives a step (the programs started
# in the root, the mounts) is found again from files and from /proc/mounts.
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
cleanup() {
    stop_started
    local m
    for m in $(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r); do
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    done
    # Never into a mount that is left: the host's /dev is bound into the root.
    if ! grep -q " $root/" /proc/mounts; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {  # wait_for SECONDS COMMAND...
    local limit=$(($1 * 10)) i; shift
    for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
    return 1
}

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

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
apt_in_root() { in_root DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 "$@"; }

make_root() {
    # The host's own apt sources, as they are (one-line lists and deb822 files).
    local sources=() f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        if [ -s "$f" ]; then sources+=("$f"); fi
    done
    [ ${#sources[@]} -gt 0 ] || { echo "no apt sources on this machine"; return 1; }
    # systemd for systemd-analyze (the packages themselves do not need it).
    mmdebstrap --mode=root --variant=apt --include=systemd bookworm "$root" "${sources[@]}"
    rm -f "$root/etc/resolv.conf"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    apt_in_root update
}

debs_of() {  # debs_of FOLDER VERSION
    local n
    for n in "${names[@]}"; do printf '%s\n' "$1/${n}_${2}_amd64.deb"; done
}

install_packages_in_root() {
    mkdir -p "$root/tmp/packages"
    cp $(debs_of "$out" "$version") "$root/tmp/packages/"
    apt_in_root install --no-install-recommends $(debs_of /tmp/packages "$version")
    # Every program finds every library it needs (the desktop ones cannot be started here).
    local missing
    missing="$(in_root sh -c 'for f in $(find /usr/lib/vantor -type f); do
        if head -c 4 "$f" | grep -q ELF; then ldd "$f" | sed -n "s|^|$f: |; /not found/p"; fi; done')"
    [ -z "$missing" ] || { echo "$missing"; return 1; }
    in_root dpkg-query -W "${names[@]}"
}

verify_unit() {
    in_root systemd-analyze verify "/$unit"
    # Installed, neither enabled nor started.
    if in_root test -e /etc/systemd/system/multi-user.target.wants/vantor-engine.service; then
        echo "the unit was enabled by the installation"
        return 1
    fi
}

unit_key() { sed -n "s/^$1=//p" "$root/$unit" | tail -n 1; }

# Starts the engine as its unit does, without systemd: the unit's own ExecStart line,
# user, groups, umask, capabilities, no-new-privileges and limits.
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

control() { printf '%s\n' "$1" | socat -t 5 - "UNIX-CONNECT:$root/$scratch/control"; }
transactions() { in_root sqlite3 "$database" "SELECT COUNT(*) FROM FluidTransactions"; }

dispense() {
    # The demo installation's rows, as a commissioning would load them.
    in_root /usr/lib/vantor/database/create_database.sh --demo --force --no-register "$database"
    install -d -m 0770 "$root/$scratch"
    in_root chown vantor:vantor "$scratch"
    start_in_root bussim setpriv --reuid=vantor --regid=vantor --init-groups \
        /usr/lib/vantor/bussim --pty --scenario /usr/share/vantor/scenarios/demo.ini --dir "$scratch"
    wait_for 20 grep -q '^COM' "$root/$scratch/bussim.out" || { cat "$root/$scratch/bussim.out"; return 1; }
    # The installer's step: the bus port, here the simulator's pseudo-terminal.
    local ports
    ports="$(head -n 1 "$root/$scratch/bussim.out")"
    local ini="$root/etc/vantor/Vantoris.ini" edited
    edited="$(PORTS="$ports" awk '{ print } /^\[Ports\]$/ { print ENVIRON["PORTS"] }' "$ini")"
    printf '%s\n' "$edited" > "$ini"  # the same file: its mode and owner stay
    grep -qxF "$ports" "$root/etc/vantor/Vantoris.ini"
    start_engine
    wait_for 30 grep -q 'is loaded at' "$root/var/log/vantor/Hubro.log" 2>/dev/null ||
        { cat "$root/$scratch/engine.out" "$root/var/log/vantor/engine.log" 2>/dev/null; return 1; }
    local before result
    before="$(transactions)"
    control "dispense reel1"
    wait_for 90 sh -c "printf 'result reel1\n' | socat -t 5 - UNIX-CONNECT:$root/$scratch/control | grep -qv ' none\$'" || true
    result="$(control "result reel1")"
    echo "$result"
    case "$result" in *done*) ;; *) cat "$root/var/log/vantor/Hubro.log"; return 1 ;; esac
    wait_for 30 sh -c "[ \"\$(chroot '$root' sqlite3 '$database' 'SELECT COUNT(*) FROM FluidTransactions')\" -gt $before ]" ||
        { echo "no transaction row was stored"; return 1; }
    in_root sqlite3 "$database" "SELECT TransactionNo, JobNo, ReelNo, \"Disp Volume\" FROM FluidTransactions"
    # The engine's logs and its settings are where the packages put them.
    test -s "$root/var/log/vantor/engine.log"
}

stop_engine() {
    # How long a stop takes, for the unit's TimeoutStopSec.
    local start=$SECONDS status
    kill -TERM "$(cat "$root/$scratch/engine.pid")"
    wait_for 120 test -s "$root/$scratch/engine.status"
    echo "the engine stopped in $((SECONDS - start)) s (TimeoutStopSec=$(unit_key TimeoutStopSec))"
    rm -f "$root/$scratch/engine.pid"
    status="$(cat "$root/$scratch/engine.status")"
    [ "$status" = 0 ] || { echo "the engine ended with $status on SIGTERM"; cat "$root/$scratch/engine.out"; return 1; }
    stop_started
    # What the engine left in /tmp (Qt's runtime folder): the unit's PrivateTmp= gives it a
    # /tmp of its own, discarded when it stops.
    rm -rf "$root/tmp/runtime-$(unit_key User)"
}

state_of_site() {  # what an upgrade or a remove must keep
    (cd "$root" && sha256sum etc/vantor/*.ini var/lib/vantor/*.ini)
    in_root stat -c '%n %a %U:%G' /etc/vantor /etc/vantor/Notifex.ini /var/lib/vantor/db
    in_root sqlite3 "$database" "SELECT COUNT(*) FROM FluidTransactions"
    in_root odbcinst -q -s -l -n VantorDB
}

# A rebuilt version of the same packages, +test1, for the upgrade.
make_test_version() {
    local new="$version+test1" n work="$root/tmp/rebuild"
    mkdir -p "$work" "$root/tmp/packages-new"
    for n in "${names[@]}"; do
        rm -rf "$work/$n"
        dpkg-deb -R "$out/${n}_${version}_amd64.deb" "$work/$n"
        sed -i "s/^Version: .*/Version: $new/; s/vantor-common (= $version)/vantor-common (= $new)/" \
            "$work/$n/DEBIAN/control"
        dpkg-deb --root-owner-group -b "$work/$n" "$root/tmp/packages-new/${n}_${new}_amd64.deb" >/dev/null
    done
}

upgrade() {
    state_of_site > "$root/tmp/site-before"
    make_test_version
    apt_in_root install --no-install-recommends $(debs_of /tmp/packages-new "$version+test1")
    [ "$(in_root dpkg-query -W -f '${Version}' vantor-engine)" = "$version+test1" ]
    state_of_site > "$root/tmp/site-after"
    diff "$root/tmp/site-before" "$root/tmp/site-after"
}

remove() {
    apt_in_root remove "${names[@]}"
    [ ! -e "$root/usr/lib/vantor/engine" ]
    state_of_site > "$root/tmp/site-removed"
    diff "$root/tmp/site-before" "$root/tmp/site-removed"
}

purge() {
    rm -rf "$root/$scratch"
    # dpkg: apt no longer knows packages that came from files and are removed.
    in_root dpkg --purge "${names[@]}"
    local left
    left="$(cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp/packages \
        -o -path ./tmp/packages-new -o -path ./tmp/rebuild -o -path ./var/cache/apt \
        -o -path ./var/lib/apt \) -prune -o \( -iname '*vantor*' -o -name 'Vantoris.ini' \) -print)"
    [ -z "$left" ] || { echo "left after purge:"; echo "$left"; return 1; }
    if grep -q VantorDB "$root/etc/odbc.ini" 2>/dev/null; then echo "VantorDB left in odbc.ini"; return 1; fi
    # The user and the group stay.
    in_root getent passwd vantor
    in_root getent group vantor
}

step "clean bookworm root" make_root
step "install with apt" install_packages_in_root
step "systemd-analyze verify" verify_unit
step "dispense with the engine" dispense
step "engine stop" stop_engine
step "upgrade to $version+test1" upgrade
step "remove" remove
step "purge" purge
