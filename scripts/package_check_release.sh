# shellcheck shell=bash
# The install test's rows against the releases kept in debian/released/ (sourced by
# scripts/package_check.sh; VERSION.files lists each package's files of that release,
# made by scripts/release_files.sh): every file that changed package since a release
# is taken over by its new package (a higher version, Breaks and Replaces that cover
# the release), and a PC of the last release, laid out as it was, is upgraded with the
# README's line and rolled back with the README's lines.

released="$VANTOR_ROOT/debian/released"

# The last release kept: the highest version of debian/released/*.files.
last_release() {
    local record release last=""
    for record in "$released"/*.files; do
        [ -f "$record" ] || continue
        release="$(basename "$record" .files)"
        if [ -z "$last" ] || dpkg --compare-versions "$release" gt "$last"; then last="$release"; fi
    done
    [ -n "$last" ] || { echo "no release kept in $released" >&2; return 1; }
    printf '%s\n' "$last"
}

# covers FIELD PACKAGE VERSION: the relation field's text (Breaks, Replaces) names
# PACKAGE at VERSION.
covers() {
    local entry name relation op bound
    while IFS= read -r entry; do
        entry="$(printf '%s' "$entry" | sed 's/^ *//; s/ *$//')"
        name="${entry%%[ (]*}"
        [ "${name%%:*}" = "$2" ] || continue
        relation="$(printf '%s' "$entry" | sed -n 's/^[^(]*( *\([<>=]*\) *\([^ )]*\) *)$/\1 \2/p')"
        [ -n "$relation" ] || return 0  # no version: every version
        read -r op bound <<<"$relation"
        case "$op" in
        '<<') op=lt ;; '<=') op=le ;; '=') op=eq ;; '>=') op=ge ;; '>>') op=gt ;;
        *) continue ;;
        esac
        if dpkg --compare-versions "$3" "$op" "$bound"; then return 0; fi
    done < <(printf '%s\n' "$1" | tr ',' '\n')
    return 1
}

# moved_since RECORD CURRENT: "PATH<TAB>PACKAGE NOW<TAB>PACKAGE THEN" for each file
# both lists hold in different packages.
moved_since() {
    awk 'NR == FNR {
             if ($0 !~ /^#/ && NF > 1) { p = $1; sub(/^[^ ]+ /, ""); then_in[$0] = p }
             next
         }
         { p = $1; sub(/^[^ ]+ /, "") }
         ($0 in then_in) && then_in[$0] != p { print $0 "\t" p "\t" then_in[$0] }' "$1" "$2"
}

# Host step: this build against every release kept (a site may skip releases).
moves_since_releases() {
    local current="$state/files-now" record release path now then field faults=0
    "$VANTOR_ROOT/scripts/release_files.sh" "$out" "$version" >"$current"
    last_release >/dev/null
    for record in "$released"/*.files; do
        release="$(basename "$record" .files)"
        while IFS=$'\t' read -r path now then; do
            echo "$path: $then $release, now $now $version"
            if ! dpkg --compare-versions "$version" gt "$release"; then
                echo "  the version $version is not above the release $release: add a changelog entry"
                faults=1
            fi
            for field in Breaks Replaces; do
                if ! covers "$(dpkg-deb -f "$out/${now}_${version}_amd64.deb" "$field")" "$then" "$release"; then
                    echo "  $now's $field does not cover $then $release"
                    faults=1
                fi
            done
        done < <(moved_since "$record" "$current")
    done
    return "$faults"
}

# The packages as the last release laid them out, at its version, made from this
# build: each file in the package that held it then; a file the release did not have
# is left out, and one it had that this build lacks is named (it cannot be made). The
# releases kept had no Breaks or Replaces. The files that moved since are kept in
# $state/moved for the row.
make_release_layout() {
    local release record work="$state/layout" n path now then
    release="$(last_release)"
    record="$released/$release.files"
    mkdir -p "$work" "$root/srv/packages-old"
    "$VANTOR_ROOT/scripts/release_files.sh" "$out" "$version" >"$state/files-now"
    for n in "${names[@]}"; do
        rm -rf "${work:?}/$n"
        dpkg-deb -R "$out/${n}_${version}_amd64.deb" "$work/$n"
        sed -i "s/^Version: .*/Version: $release/; s/vantor-common (= $version)/vantor-common (= $release)/;
            /^Breaks: /d; /^Replaces: /d" "$work/$n/DEBIAN/control"
    done
    moved_since "$record" "$state/files-now" >"$state/moved"
    while IFS=$'\t' read -r path now then; do
        mkdir -p "$work/$then$(dirname "$path")"
        mv "$work/$now$path" "$work/$then$path"
    done <"$state/moved"
    # What this build has that the release did not.
    awk 'NR == FNR { if ($0 !~ /^#/ && NF > 1) { sub(/^[^ ]+ /, ""); had[$0] = 1 } next }
         { p = $1; sub(/^[^ ]+ /, ""); if (!($0 in had)) print p "\t" $0 }' "$record" "$state/files-now" |
        while IFS=$'\t' read -r n path; do
            echo "not in $release: $path ($n)"
            rm -f "$work/$n$path"
        done
    awk 'NR == FNR { sub(/^[^ ]+ /, ""); have[$0] = 1; next }
         $0 !~ /^#/ && NF > 1 { p = $1; sub(/^[^ ]+ /, ""); if (!($0 in have)) print "not in this build: " $0 " (" p ")" }' \
        "$state/files-now" "$record"
    for n in "${names[@]}"; do
        (cd "$work/$n" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
            xargs -0 -r md5sum) >"$work/$n/DEBIAN/md5sums"
        dpkg-deb --root-owner-group -b "$work/$n" "$root/srv/packages-old/${n}_${release}_amd64.deb" >/dev/null
    done
    printf '%s\n' "$release" >"$state/release"
    echo "$release laid out; moved since:"
    cat "$state/moved"
}

# Each file that moved since the release belongs to the package that holds it in
# the given layout: now (the new package) or then (the release's).
moved_files_in() {
    local path now then owner expected
    while IFS=$'\t' read -r path now then; do
        if [ "$1" = now ]; then expected="$now"; else expected="$then"; fi
        in_root test -e "$path" -o -L "$path" || { echo "$path is missing"; return 1; }
        owner="$(in_root dpkg-query -S "$path" | cut -d: -f1)"
        [ "$owner" = "$expected" ] || { echo "$path belongs to $owner, not $expected"; return 1; }
    done <"$state/moved"
}

versions_are() {
    local n installed
    for n in "${names[@]}"; do
        installed="$(in_root dpkg-query -W -f '${Version}' "$n")"
        [ "$installed" = "$1" ] || { echo "$n is $installed, not $1"; return 1; }
    done
}

# enginectl and its manual page are there and it runs.
enginectl_there() {
    test -s "$root/usr/share/man/man1/enginectl.1.gz" || { echo "no manual page for enginectl"; return 1; }
    in_root /usr/lib/vantor/enginectl help >/dev/null
}

# A workshop PC of the last release, installed and commissioned as the README says with
# its engine running, upgraded with the README's line to this build and rolled back
# with the README's lines: each time the engine restarted on the other version (a new
# process that loads its services and dispenses), every file that moved where that
# version keeps it, enginectl and its manual page there, the site's state kept.
upgrade_and_roll_back() {
    local release lines pid
    release="$(cat "$state/release")"
    in_root sh -c "cd /srv/packages-old && $readme_install" </dev/null
    versions_are "$release"
    moved_files_in then
    commission_and_dispense
    state_of_site >"$state/site-before"

    lines="$(log_lines)"; pid="$(engine_pid)"
    in_root sh -c "cd /srv/packages && $readme_upgrade" </dev/null
    versions_are "$version"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    [ "$(engine_pid)" != "$pid" ] || { echo "the engine was not restarted by the upgrade"; return 1; }
    moved_files_in now
    enginectl_there
    [ "$(in_root sh -c 'command -v enginectl')" = /usr/bin/enginectl ] || { echo "enginectl is not on PATH"; return 1; }
    dispense
    state_of_site >"$state/site-after"
    diff "$state/site-before" "$state/site-after"

    lines="$(log_lines)"; pid="$(engine_pid)"
    # apt asks before it goes down: the reader answers yes.
    printf 'y\n' | in_root sh -c "cd /srv/packages-old && $readme_roll_back"
    in_root sh -c "$readme_roll_back_start"
    versions_are "$release"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    [ "$(engine_pid)" != "$pid" ] || { echo "the engine was not restarted by the roll-back"; return 1; }
    moved_files_in then
    enginectl_there
    dispense
    state_of_site >"$state/site-after"
    diff "$state/site-before" "$state/site-after"
    purge_as_readme
}
