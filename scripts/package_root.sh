# shellcheck shell=bash
# The clean bookworm root of the install test (scripts/package_check.sh), booted with
# systemd as PID 1 in systemd-nspawn. Source it after setting $root (an empty folder)
# and $state (a folder outside the root for what a later step must find again: each
# step of the test runs in a subshell of its own).

# Commands inside the root, with a clean environment: in the booted root through the
# namespaces of its PID 1, before the boot (or where it cannot boot) through chroot.
in_root() {
    local leader
    if leader="$(root_leader)"; then
        nsenter -t "$leader" -m -u -i -n -p -C -r -w -- \
            /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"
    else
        chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"
    fi
}
apt_in_root() { in_root DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 "$@"; }

# The booted root's PID 1 as the host sees it; fails when the root is not booted.
root_leader() {
    local nspawn child
    [ -s "$state/nspawn.pid" ] || return 1
    nspawn="$(cat "$state/nspawn.pid")"
    kill -0 "$nspawn" 2>/dev/null || return 1
    for child in $(cat /proc/"$nspawn"/task/*/children 2>/dev/null); do
        if awk '/^NSpid:/ { exit $NF == 1 ? 0 : 1 }' "/proc/$child/status" 2>/dev/null; then
            echo "$child"
            return 0
        fi
    done
    return 1
}

wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND is, false after SECONDS
    local end=$((SECONDS + $1)); shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}

mount_for_chroot() {
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
}

unmount_all() {
    local m
    for m in $(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r); do
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    done
}

# make_root PACKAGE...: the root from the host's own apt sources (one-line lists and
# deb822 files), with the given packages; its apt lists are kept, so that what is
# installed later needs no network.
make_root() {
    local sources=() f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        if [ -s "$f" ]; then sources+=("$f"); fi
    done
    [ ${#sources[@]} -gt 0 ] || { echo "no apt sources on this machine"; return 1; }
    local include
    include="$(IFS=,; echo "$*")"
    mmdebstrap --mode=root --variant=apt --include="$include" bookworm "$root" "${sources[@]}"
    rm -f "$root/etc/resolv.conf"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    mount_for_chroot
    apt_in_root update
}

# Boots the root: systemd as PID 1, on a network of its own (everything it needs is
# installed before), not registered with the host's systemd, which may not be running.
boot_root() {
    unmount_all
    (
        exec systemd-nspawn --quiet --boot --register=no --keep-unit --private-network \
            --directory="$root" </dev/null >"$state/boot.out" 2>&1
    ) &
    echo $! >"$state/nspawn.pid"
    if ! wait_for 60 root_leader; then
        echo "systemd-nspawn did not start the root:"; cat "$state/boot.out"
        return 1
    fi
    # systemctl answers once the manager's socket is there.
    wait_for 60 in_root test -S /run/systemd/private || { cat "$state/boot.out"; return 1; }
    local status
    status="$(in_root timeout 120 systemctl is-system-running --wait || true)"
    echo "booted: $status"
    case "$status" in
    running) ;;
    *) in_root systemctl --failed --no-pager || true; return 1 ;;
    esac
}

power_off_root() {
    [ -s "$state/nspawn.pid" ] || return 0
    local nspawn
    nspawn="$(cat "$state/nspawn.pid")"
    if root_leader >/dev/null; then in_root systemctl poweroff --no-block >/dev/null 2>&1 || true; fi
    wait_for 30 sh -c "! kill -0 $nspawn 2>/dev/null" || kill -KILL "$nspawn" 2>/dev/null || true
    rm -f "$state/nspawn.pid"
}
