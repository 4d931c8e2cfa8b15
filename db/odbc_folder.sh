# shellcheck shell=bash
# Sourced by the database creation scripts, which register their data source with
# odbcinst: both may register it in a private ODBC folder instead of the system's.

# use_odbc_folder DIR: odbcinst, and every ODBC program started from here on, reads
# and writes DIR/odbc.ini and DIR/odbcinst.ini (created empty when missing) instead
# of the system's files. An empty DIR leaves the system's files in use.
use_odbc_folder() {
    [ -n "$1" ] || return 0
    mkdir -p "$1"
    # Taken apart from the export so that a folder that cannot be entered stops the
    # script, instead of registering in /odbc.ini.
    local folder
    folder="$(cd "$1" && pwd -P)"
    export ODBCSYSINI="$folder"
    export ODBCINI="$ODBCSYSINI/odbc.ini"
    touch "$ODBCSYSINI/odbc.ini" "$ODBCSYSINI/odbcinst.ini"
}
