# shellcheck shell=bash
# The install test's rows against the release records kept in debian/released/ (sourced
# by scripts/package_check.sh; each record lists each package's files of a release, made
# by scripts/release_files.sh): every file that changed package since a release is
# taken over by its new package (a higher version, Breaks and Replaces that cover the
# release), a recorded version is built in its record's layout, every released version
# of the changelog has its record, and a PC of the last release, laid out as each of its
# records says, is upgraded with the README's line and rolled back with the README's
# lines. Set $released and $changelog to check other records than the tree's.

released="${released:-$VANTOR_ROOT/debian/released}"
changelog="${changelog:-$VANTOR_ROOT/debian/changelog}"

# A record is VERSION.files or, for a version built in more than one layout,
# VERSION_LABEL.files: its version is its name up to the first "_", which no Debian
# version holds.
record_name() {
    local name="${1##*/}"
    printf '%s\n' "${name%.files}"
}
record_version() {
    local name="${1##*/}"
    name="${name%.files}"
    printf '%s\n' "${name%%_*}"
}
records() {
    local record
    for record in "$released"/*.files; do
        if [ -f "$record" ]; then printf '%s\n' "$record"; fi
    done
}
records_of() {  # records_of VERSION: the records of that version
    local record
    while IFS= read -r record; do
        if [ "$(record_version "$record")" = "$1" ]; then printf '%s\n' "$record"; fi
    done < <(records)
}

# The last release kept: the highest version of the records; nothing when none is kept.
last_release() {
    local record release last=""
    while IFS= read -r record; do
        release="$(record_version "$record")"
        if [ -z "$last" ] || dpkg --compare-versions "$release" gt "$last"; then last="$release"; fi
    done < <(records)
    if [ -n "$last" ]; then printf '%s\n' "$last"; fi
}

# record_made RECORD: its first line names its version and the commit its packages
# were built at, as scripts/release_files.sh writes it; else it says what is wrong.
record_made() {
    local first version
    first="$(head -n 1 "$1")"
    version="$(record_version "$1")"
    if [[ ! "$first" =~ ^\#\ vantor\ ([^ ]+)\ at\ commit\ [0-9a-f]{40}: ]]; then
        echo "$(record_name "$1").files: its first line names no commit: make it with scripts/release_files.sh"
        return 1
    fi
    if [ "${BASH_REMATCH[1]}" != "$version" ]; then
        echo "$(record_name "$1").files: its first line is of version ${BASH_REMATCH[1]}, its name of $version"
        return 1
    fi
}

# Every version of the changelog below the top one was released and needs its
# record; with one entry none is needed.
changelog_versions_recorded() {
    local v faults=0
    while IFS= read -r v; do
        if [ -z "$(records_of "$v")" ]; then
            echo "$v, released by the changelog, has no record: add debian/released/$v.files (scripts/release_files.sh)"
            faults=1
        fi
    done < <(dpkg-parsechangelog -l "$changelog" --all --format rfc822 | sed -n 's/^Version: *//p' | tail -n +2)
    return "$faults"
}

# covers FIELD PACKAGE VERSION: the relation field's text (Breaks, Replaces) names
# PACKAGE at VERSION.
covers() {
    local entry name op bound
    local relation='^ *([^ (]+) *(\((.*)\))? *$' restriction='^ *([<>=]+) *([^ ]+) *$'
    while IFS= read -r entry; do
        [[ "$entry" =~ $relation ]] || continue
        name="${BASH_REMATCH[1]}"
        [ "${name%%:*}" = "$2" ] || continue
        [ -n "${BASH_REMATCH[2]}" ] || return 0  # no version: every version
        [[ "${BASH_REMATCH[3]}" =~ $restriction ]] || continue
        op="${BASH_REMATCH[1]}"; bound="${BASH_REMATCH[2]}"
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
         /^#/ { next }
         { p = $1; sub(/^[^ ]+ /, "") }
         ($0 in then_in) && then_in[$0] != p { print $0 "\t" p "\t" then_in[$0] }' "$1" "$2"
}

# Host step: this build against every record kept (a site may skip releases): a file
# in another package than a record says needs a version above the record's, and
# Breaks and Replaces on the record's package that cover its version. A build of a
# version that has a record holds each file where that record says: a version is
# built in one layout. Each record names its commit, and every released version of
# the changelog has one.
moves_since_releases() {
    local current="$state/files-now" record release name path now then field faults=0
    local -A relations=()  # "PACKAGE FIELD": the field of this build's package
    "$VANTOR_ROOT/scripts/release_files.sh" "$out" "$version" >"$current"
    while IFS= read -r record; do
        record_made "$record" || faults=1
        release="$(record_version "$record")"
        name="$(record_name "$record")"
        while IFS=$'\t' read -r path now then; do
            if dpkg --compare-versions "$version" eq "$release"; then
                echo "$path: in $now in this build of $version, in $then in $name.files: a version is built in one layout; another needs a new version"
                faults=1
                continue
            fi
            echo "$path: $then $release ($name.files), now $now $version"
            if ! dpkg --compare-versions "$version" gt "$release"; then
                echo "  the version $version is not above the release $release: add a changelog entry"
                faults=1
            fi
            for field in Breaks Replaces; do
                [ -v "relations[$now $field]" ] ||
                    relations["$now $field"]="$(dpkg-deb -f "$out/${now}_${version}_amd64.deb" "$field")"
                if ! covers "${relations[$now $field]}" "$then" "$release"; then
                    echo "  $now's $field does not cover $then $release"
                    faults=1
                fi
            done
        done < <(moved_since "$record" "$current")
    done < <(records)
    changelog_versions_recorded || faults=1
    return "$faults"
}

# The layouts of the last release: the names of its records (one a line).
release_layouts() {
    local release record
    release="$(last_release)"
    [ -n "$release" ] || return 0
    while IFS= read -r record; do record_name "$record"; done < <(records_of "$release")
}

# The packages as the last release laid them out, at its version, made from this
# build once for each of its records: each file in the package that held it then; a
# file the release did not have is left out, and one it had that this build lacks is
# named (it cannot be made). The releases kept had no Breaks or Replaces. Each layout
# goes to /srv/packages-old/NAME in the root (NAME: the record's), the files that moved
# since to $state/moved-NAME for its row.
make_release_layouts() {
    local release name record work="$state/layout" n path now then
    release="$(last_release)"
    "$VANTOR_ROOT/scripts/release_files.sh" "$out" "$version" >"$state/files-now"
    for name in $(release_layouts); do
        record="$released/$name.files"
        mkdir -p "$work" "$root/srv/packages-old/$name"
        for n in "${names[@]}"; do
            rm -rf "${work:?}/$n"
            dpkg-deb -R "$out/${n}_${version}_amd64.deb" "$work/$n"
            sed -i "s/^Version: .*/Version: $release/; s/vantor-common (= $version)/vantor-common (= $release)/;
                /^Breaks: /d; /^Replaces: /d" "$work/$n/DEBIAN/control"
        done
        moved_since "$record" "$state/files-now" >"$state/moved-$name"
        while IFS=$'\t' read -r path now then; do
            mkdir -p "$work/$then$(dirname "$path")"
            mv "$work/$now$path" "$work/$then$path"
        done <"$state/moved-$name"
        # What this build has that the release did not.
        awk 'NR == FNR { if ($0 !~ /^#/ && NF > 1) { sub(/^[^ ]+ /, ""); had[$0] = 1 } next }
             /^#/ { next }
             { p = $1; sub(/^[^ ]+ /, ""); if (!($0 in had)) print p "\t" $0 }' "$record" "$state/files-now" |
            while IFS=$'\t' read -r n path; do
                echo "not in $name: $path ($n)"
                rm -f "$work/$n$path"
            done
        awk 'NR == FNR { if ($0 !~ /^#/) { sub(/^[^ ]+ /, ""); have[$0] = 1 } next }
             $0 !~ /^#/ && NF > 1 { p = $1; sub(/^[^ ]+ /, ""); if (!($0 in have)) print "not in this build: " $0 " (" p ")" }' \
            "$state/files-now" "$record"
        for n in "${names[@]}"; do
            (cd "$work/$n" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
                xargs -0 -r md5sum) >"$work/$n/DEBIAN/md5sums"
            dpkg-deb --root-owner-group -b "$work/$n" "$root/srv/packages-old/$name/${n}_${release}_amd64.deb" >/dev/null
        done
        echo "$name laid out; moved since:"
        cat "$state/moved-$name"
    done
}

# moved_files_in NOW-OR-THEN NAME: each file that moved since the release as record NAME
# has it belongs to the package that holds it in the given layout: now (the new
# package) or then (the release's).
moved_files_in() {
    local path now then owner expected
    while IFS=$'\t' read -r path now then; do
        if [ "$1" = now ]; then expected="$now"; else expected="$then"; fi
        in_root test -e "$path" -o -L "$path" || { echo "$path is missing"; return 1; }
        owner="$(in_root dpkg-query -S "$path" | cut -d: -f1)"
        [ "$owner" = "$expected" ] || { echo "$path belongs to $owner, not $expected"; return 1; }
    done <"$state/moved-$2"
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

# upgrade_and_roll_back NAME: a workshop PC of the last release as its record NAME lays
# it out, installed and commissioned as the README says with its engine running,
# upgraded with the README's line to this build and rolled back with the README's
# lines: each time the engine restarted on the other version (a new process that loads
# its services and dispenses), every file that moved where that version keeps it,
# enginectl and its manual page there, the site's state kept. The upgrade opens the
# files the release's programs made to the group, and carries the modules' wait the
# site set where the release read it (Hubro.ini) to where this version reads it, which
# the engine and the database service then use and say.
upgrade_and_roll_back() {
    local name="$1" release lines pid old="/srv/packages-old/$1"
    release="$(record_version "$released/$name.files")"
    in_root sh -c "cd $old && $readme_install" </dev/null
    versions_are "$release"
    moved_files_in then "$name"
    commission_and_dispense
    lay_earlier_files
    in_root sed -i 's/^\[ForwardTransaction\]$/&\nModuleWait=5000/' /etc/vantor/Hubro.ini
    cp "$root/etc/vantor/Vantoris.ini" "$state/Vantoris.ini-before"
    state_of_site | grep -v ' etc/vantor/Vantoris.ini$' >"$state/site-before"

    lines="$(log_lines)"; pid="$(engine_pid)"
    in_root sh -c "cd /srv/packages && $readme_upgrade" </dev/null 2>&1 | tee "$state/apt.out"
    versions_are "$version"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    [ "$(engine_pid)" != "$pid" ] || { echo "the engine was not restarted by the upgrade"; return 1; }
    moved_files_in now "$name"
    enginectl_there
    [ "$(in_root sh -c 'command -v enginectl')" = /usr/bin/enginectl ] || { echo "enginectl is not on PATH"; return 1; }
    earlier_files_opened "$state/apt.out"
    module_wait_carried "$state/apt.out"
    dispense
    state_of_site | grep -v ' etc/vantor/Vantoris.ini$' >"$state/site-after"
    diff "$state/site-before" "$state/site-after"

    state_of_site >"$state/site-before"
    lines="$(log_lines)"; pid="$(engine_pid)"
    # apt asks before it goes down: the reader answers yes.
    printf 'y\n' | in_root sh -c "cd $old && $readme_roll_back"
    in_root sh -c "$readme_roll_back_start"
    versions_are "$release"
    wait_for 30 engine_ready "$lines" || { show_engine; return 1; }
    [ "$(engine_pid)" != "$pid" ] || { echo "the engine was not restarted by the roll-back"; return 1; }
    moved_files_in then "$name"
    enginectl_there
    dispense
    state_of_site >"$state/site-after"
    diff "$state/site-before" "$state/site-after"
    purge_as_readme
}

# What the engine and the database service say at start when they use ModuleWait 5000 of
# the system INI file.
module_wait_engine_line='Net: ModuleWait 5000[ms] used, from [Net] ModuleWait of the system INI file'
module_wait_service_line='HubroS: ModuleWait 5000[ms] used, from [Net] ModuleWait of the system INI file'

# module_wait_carried APT-OUTPUT: the upgrade's configure copied [ForwardTransaction]
# ModuleWait=5000 of Hubro.ini to [Net] of the system INI file, that one line added,
# and said so; the engine and the database service use 5000 and say so in their logs
# (before, nothing read it: they used the default).
module_wait_carried() {
    grep -F "vantor-common: [ForwardTransaction] ModuleWait=5000 of /etc/vantor/Hubro.ini copied to [Net] ModuleWait of /etc/vantor/Vantoris.ini" "$1" ||
        { echo "the configure did not say it copied the modules' wait"; return 1; }
    local added
    added="$(diff "$state/Vantoris.ini-before" "$root/etc/vantor/Vantoris.ini" | grep '^[<>]' || true)"
    [ "$added" = "> ModuleWait=5000" ] || { echo "Vantoris.ini changed by:"; echo "$added"; return 1; }
    awk '/^\[Net\]$/ { net = 1; next } /^\[/ { net = 0 } net && $0 == "ModuleWait=5000" { found = 1 }
        END { exit !found }' "$root/etc/vantor/Vantoris.ini" || { echo "ModuleWait=5000 is not in [Net]"; return 1; }
    local log text
    for log in engine.log:"$module_wait_engine_line" Hubro.log:"$module_wait_service_line"; do
        text="${log#*:}"; log="${log%%:*}"
        wait_for 30 grep -F "$text" "$root/var/log/vantor/$log" ||
            { echo "$log does not say: $text"; tail -n 20 "$root/var/log/vantor/$log"; return 1; }
    done
}
