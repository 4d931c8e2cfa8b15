#!/usr/bin/env bash
# Creates the system database on a MariaDB server, its user, and registers the ODBC data
# source: for a workshop whose PCs share one database (SQLite must not be shared over a
# network file system).
#
#   create_mariadb_database.sh [options]
#
# The server (one of):
#   --socket PATH          the server's Unix socket (on the server's own PC)
#   --host HOST            the server's host name or address (default: 127.0.0.1)
#   --port PORT            its TCP port (default: 3306)
# Signing in to create the database and the user:
#   --admin-user NAME      a server account that may create databases and users
#                          (default: root, through the socket)
#   --admin-password-file FILE
#                          a file holding that account's password (first line)
# What is created:
#   --database NAME        the database (default: vantor)
#   --user NAME            the account the programs use (default: vantor)
#   --user-host HOST       where it may connect from (default: %, any PC)
#   --password-file FILE   a file of mode 0600 holding its password (first line); when the
#                          file does not exist, a new random password is written there
#   --demo                 load the demo installation (demo.sql) after the schema
#   --force                drop an existing database first (its rows are lost)
# The data source:
#   --dsn NAME             its name (default: VantorDB)
#   --odbc-folder DIR      register it in DIR/odbc.ini, a private ODBC folder used through
#                          ODBCSYSINI=DIR and ODBCINI=DIR/odbc.ini; default: the system's
#                          odbc.ini (/etc/odbc.ini, as root)
#   --group NAME           the system's users' group, who may read the data source's file
#                          (default: "vantor" when that group exists, else the caller's)
#   --lock-timeout MS      how long a writer waits for a lock (default: 2000)
#   --connect-timeout S    how long connecting may take (default: 5)
#   --driver NAME          the ODBC driver's name in odbcinst.ini (default: MariaDB Unicode)
#   --no-register          create the database and the user only
#   --register-only        register the data source only (a further PC of the workshop:
#                          the database and the user exist, the password file is given)
#   --convert              bring an existing database made with the earlier collation
#                          (utf8mb4_general_ci, where 'WO-1 ' equals 'WO-1') to the
#                          schema's, in place: rows, triggers and row ids are kept. Nothing
#                          else is done (no --password-file needed); run again, it finds
#                          nothing to change. Needs the account that may alter the database.
#
# An existing database is kept (only the user's password and rights and the data source
# are brought up to date), so the set-up can run this again at any time. The user may
# read and write the rows and create tables (the database service adds its spool table),
# nothing else. The password never appears on a command line or in this script's output:
# it goes to the server on the client's input and to the data source's file, which is
# made readable by its owner and the system's group only (mode 0640).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
schema="$here/schema_mariadb.sql"
demo_sql="$here/demo.sql"
# shellcheck source=odbc_folder.sh source-path=SCRIPTDIR
. "$here/odbc_folder.sh"

die() { echo "create_mariadb_database: $*" >&2; exit 1; }

socket="" host="" port="" admin_user=root admin_password_file="" database=vantor user=vantor
user_host="%" password_file="" demo=0 force=0 dsn=VantorDB odbc_folder="" group="" timeout=2000
connect_timeout=5 driver="MariaDB Unicode" register=1 create=1 convert=0
while [ $# -gt 0 ]; do
    case "$1" in
        --socket) socket="${2:?--socket needs a path}"; shift ;;
        --host) host="${2:?--host needs a name}"; shift ;;
        --port) port="${2:?--port needs a number}"; shift ;;
        --admin-user) admin_user="${2:?--admin-user needs a name}"; shift ;;
        --admin-password-file) admin_password_file="${2:?--admin-password-file needs a file}"; shift ;;
        --database) database="${2:?--database needs a name}"; shift ;;
        --user) user="${2:?--user needs a name}"; shift ;;
        --user-host) user_host="${2:?--user-host needs a host}"; shift ;;
        --password-file) password_file="${2:?--password-file needs a file}"; shift ;;
        --demo) demo=1 ;;
        --force) force=1 ;;
        --dsn) dsn="${2:?--dsn needs a name}"; shift ;;
        --odbc-folder) odbc_folder="${2:?--odbc-folder needs a folder}"; shift ;;
        --group) group="${2:?--group needs a name}"; shift ;;
        --lock-timeout) timeout="${2:?--lock-timeout needs milliseconds}"; shift ;;
        --connect-timeout) connect_timeout="${2:?--connect-timeout needs seconds}"; shift ;;
        --driver) driver="${2:?--driver needs a name}"; shift ;;
        --no-register) register=0 ;;
        --register-only) create=0 ;;
        --convert) convert=1 ;;
        -h|--help) sed -n '2,/^set -e/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown argument $1 (see --help)" ;;
    esac
    shift
done

# Names go into statements and files unquoted: plain ones only.
[[ "$database" =~ ^[A-Za-z0-9_]{1,64}$ ]] || die "invalid database name '$database'"
[[ "$user" =~ ^[A-Za-z0-9_.-]{1,80}$ ]] || die "invalid user name '$user'"
[[ "$admin_user" =~ ^[A-Za-z0-9_.-]{1,80}$ ]] || die "invalid admin user name '$admin_user'"
[[ "$user_host" =~ ^[A-Za-z0-9_.%:-]{1,255}$ ]] || die "invalid user host '$user_host'"
[[ "$dsn" =~ ^[A-Za-z0-9_.-]+$ ]] || die "invalid data source name '$dsn'"
[[ "$timeout" =~ ^[0-9]{1,7}$ ]] || die "invalid lock timeout '$timeout'"
[[ "$connect_timeout" =~ ^[0-9]{1,4}$ ]] && [ "$connect_timeout" -gt 0 ] ||
    die "invalid connect timeout '$connect_timeout'"
[[ "$driver" =~ ^[A-Za-z0-9_.\ /()-]+$ ]] || die "invalid driver name '$driver'"
[ -z "$port" ] || [[ "$port" =~ ^[0-9]{1,5}$ ]] || die "invalid port '$port'"
[ -z "$host" ] || [[ "$host" =~ ^[A-Za-z0-9_.:-]+$ ]] || die "invalid host '$host'"
[ -z "$socket" ] || [ -z "$host$port" ] || die "give --socket or --host/--port, not both"
case "$socket" in *$'\n'*|*';'*) die "unusable socket path '$socket'" ;; esac
[ "$convert" = 0 ] || [ "$create" = 1 ] || die "give --convert or --register-only, not both"
[ "$convert" = 1 ] || [ -n "$password_file" ] || die "no --password-file given (see --help)"
[ -r "$schema" ] || die "missing $schema"
[ "$demo" = 0 ] || [ -r "$demo_sql" ] || die "missing $demo_sql"
[ "$create" = 1 ] || [ -e "$password_file" ] || die "--register-only needs an existing --password-file"
[ "$create" = 0 ] || command -v mariadb >/dev/null ||
    die "the mariadb client is not installed (Debian: mariadb-client-core)"
if [ -z "$socket" ] && [ -z "$host" ]; then host=127.0.0.1; fi
if [ -n "$host" ] && [ -z "$port" ]; then port=3306; fi

if [ "$convert" = 0 ]; then
if [ -z "$group" ]; then
    if getent group vantor >/dev/null 2>&1; then group=vantor; else group="$(id -gn)"; fi
fi
getent group "$group" >/dev/null 2>&1 || die "no group '$group'"

# The password: read from its file, or made and written there (mode 0600).
if [ -e "$password_file" ]; then
    [ -r "$password_file" ] || die "cannot read $password_file"
    perms="$(stat -c %a "$password_file")"
    [ $((8#$perms & 8#077)) = 0 ] || die "$password_file is open to other users (mode $perms): make it 0600"
    IFS= read -r password < "$password_file" || true
else
    password="$(head -c 24 /dev/urandom | base64 | tr -d '/+=\n')"
    (umask 077 && printf '%s\n' "$password" > "$password_file")
    chmod 0600 "$password_file"
    echo "Wrote a new password for '$user' to $password_file"
fi
[ -n "$password" ] || die "the password in $password_file is empty"
case "$password" in
    *[[:cntrl:]]*) die "the password in $password_file holds a control character" ;;
esac
fi

if [ "$create" = 1 ]; then
# The client signs in through a private options file, never through its command line.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 0700 "$work"
{
    echo "[client]"
    echo "user=$admin_user"
    if [ -n "$socket" ]; then echo "socket=$socket"; else echo "host=$host"; echo "port=$port"; echo "protocol=tcp"; fi
    if [ -n "$admin_password_file" ]; then
        IFS= read -r admin_password < "$admin_password_file" || true
        printf 'password="%s"\n' "$(printf '%s' "$admin_password" | sed 's/\\/\\\\/g; s/"/\\"/g')"
    fi
    echo "connect-timeout=$connect_timeout"
} > "$work/admin.cnf"
mode="SET SESSION sql_mode='MSSQL,NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES'"
admin() { mariadb --defaults-extra-file="$work/admin.cnf" --batch --skip-column-names "$@"; }
admin --init-command="$mode" -e "SELECT 1" >/dev/null || die "cannot sign in to the server as '$admin_user'"

sql_text() { printf "'%s'" "${1//\'/\'\'}"; }
exists="$(admin --init-command="$mode" -e "SELECT Count(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '$database'")"
query() { admin --init-command="$mode" -e "$1"; }
# The schema names its tables and, by their COLLATE, the columns that compare as BINARY on
# SQLite; every other text column of its tables takes the tables' collation. A site's own
# table keeps how it compares but for trailing blanks: a binary collation becomes
# utf8mb4_nopad_bin, any other utf8mb4_general_nopad_ci.
tables="$(sed -n 's/^CREATE TABLE IF NOT EXISTS \([A-Za-z0-9_]*\) .*/\1/p' "$schema")"
binary="$(awk '/^CREATE TABLE IF NOT EXISTS/ { t = $6 }
               / COLLATE utf8mb4_nopad_bin/ { c = $1; gsub(/[][]/, "", c); print t "." c }' "$schema")"
schema_list="'${tables//$'\n'/"','"}'"
schemas="'utf8mb4_general_nopad_ci', 'utf8mb4_nopad_bin'"
wanted="CASE WHEN CONCAT(TABLE_NAME, '.', COLUMN_NAME) IN ('${binary//$'\n'/"','"}')
        THEN 'utf8mb4_nopad_bin'
    WHEN TABLE_NAME IN ($schema_list) THEN 'utf8mb4_general_nopad_ci'
    WHEN COLLATION_NAME IN ($schemas) THEN COLLATION_NAME
    WHEN RIGHT(COLLATION_NAME, 4) = '_bin' THEN 'utf8mb4_nopad_bin'
    ELSE 'utf8mb4_general_nopad_ci' END"
# The tables that still compare text with an earlier collation, their names in hex (a
# site's may hold any character): the table's own collation or one of its text columns' is
# neither of the schema's two. The database service's start-up line counts the same tables.
stale_tables() {
    query "SELECT HEX(t.TABLE_NAME) FROM information_schema.TABLES t
        WHERE t.TABLE_SCHEMA = '$database' AND t.TABLE_TYPE = 'BASE TABLE'
            AND (IFNULL(t.TABLE_COLLATION, '') NOT IN ($schemas)
                 OR EXISTS (SELECT 1 FROM information_schema.COLUMNS c
                     WHERE c.TABLE_SCHEMA = t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME
                         AND c.COLLATION_NAME NOT IN ($schemas)))
        ORDER BY t.TABLE_NAME"
}
if [ "$convert" = 1 ]; then
    [ "$exists" != 0 ] || die "there is no database $database to convert"
    db_collation="$(query "SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA
        WHERE SCHEMA_NAME = '$database'")"
    if [ "$db_collation" != utf8mb4_nopad_bin ]; then
        query "ALTER DATABASE \`$database\` CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin" ||
            die "cannot change the default collation of $database"
        echo "The database $database: new tables now take utf8mb4_nopad_bin (was $db_collation)"
    fi
    # The server writes a default, a generated column's expression and a CHECK clause as
    # its parser reads them with backslash escapes ('a\\b' for a\b): read and altered in
    # a session that reads them so, each comes back byte for byte.
    escapes="SET SESSION sql_mode='MSSQL,STRICT_TRANS_TABLES'"
    stale="$(stale_tables)" || die "cannot read the tables of $database"
    converted=0 failed=0
    for hex in $stale; do
        table="$(admin --raw -e "SELECT TABLE_NAME FROM information_schema.TABLES
            WHERE TABLE_SCHEMA = '$database' AND TABLE_NAME = UNHEX('$hex')")"
        alter="$(admin --init-command="$escapes" --raw -e "SELECT CONCAT('ALTER TABLE \`$database\`.\`',
                REPLACE(TABLE_NAME, '\`', '\`\`'), '\` DEFAULT CHARACTER SET utf8mb4 COLLATE ',
                IF(TABLE_NAME NOT IN ($schema_list) AND RIGHT(TABLE_COLLATION, 4) = '_bin',
                   'utf8mb4_nopad_bin', 'utf8mb4_general_nopad_ci'))
            FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$database'
                AND TABLE_NAME = UNHEX('$hex')")" || die "cannot read the table $table"
        # Each text column gets its collation and keeps all else: type, NULL rule, DEFAULT,
        # a generated column's expression and kind, INVISIBLE, COMMENT and a CHECK written
        # with the column (a table's own CHECK constraints stay as they are). One
        # statement, so the table is rebuilt once and never left half converted (CONVERT
        # TO would also override the binary columns' collation given beside it). Read raw:
        # a '\' stays itself.
        modify="$(admin --init-command="$escapes" --raw -e "SELECT CONCAT(', MODIFY \`',
                REPLACE(COLUMN_NAME, '\`', '\`\`'), '\` ', COLUMN_TYPE,
                ' CHARACTER SET utf8mb4 COLLATE ', $wanted,
                IF(IS_GENERATED = 'ALWAYS',
                   CONCAT(' GENERATED ALWAYS AS (', GENERATION_EXPRESSION, ') ',
                          IF(EXTRA LIKE 'STORED%', 'STORED', 'VIRTUAL')),
                   CONCAT(IF(IS_NULLABLE = 'NO', ' NOT NULL', ' NULL'),
                          IF(COLUMN_DEFAULT IS NULL, '', CONCAT(' DEFAULT ', COLUMN_DEFAULT)))),
                IF(EXTRA LIKE '%INVISIBLE%', ' INVISIBLE', ''),
                IF(COLUMN_COMMENT = '', '', CONCAT(' COMMENT ', QUOTE(COLUMN_COMMENT))),
                IFNULL((SELECT CONCAT(' CHECK (', k.CHECK_CLAUSE, ')')
                    FROM information_schema.CHECK_CONSTRAINTS k
                    WHERE k.CONSTRAINT_SCHEMA = c.TABLE_SCHEMA AND k.TABLE_NAME = c.TABLE_NAME
                        AND k.LEVEL = 'Column' AND k.CONSTRAINT_NAME = c.COLUMN_NAME), ''))
            FROM information_schema.COLUMNS c WHERE TABLE_SCHEMA = '$database'
                AND TABLE_NAME = UNHEX('$hex') AND COLLATION_NAME IS NOT NULL
            ORDER BY ORDINAL_POSITION")" || die "cannot read the columns of the table $table"
        # A table that cannot be converted is named, and the ones after it still are.
        if admin --init-command="$escapes" -e "$alter
$modify"; then
            echo "Converted the table $table to ${alter##* }"
            converted=$((converted + 1))
        else
            echo "create_mariadb_database: cannot convert the table $table (it is left as it was)" >&2
            failed=$((failed + 1))
        fi
    done
    if [ "$failed" != 0 ]; then
        die "converted $converted tables of $database; $failed could not be converted"
    elif [ "$converted" = 0 ]; then
        echo "The tables of $database already compare as the schema says: nothing converted"
    else
        echo "Converted $converted tables of $database; their rows, triggers and row ids are kept"
    fi
    exit 0
fi
if [ "$exists" != 0 ] && [ "$force" = 0 ]; then
    echo "Keeping the existing database $database"
    stale="$(stale_tables | wc -l)" || die "cannot read the tables of $database"
    if [ "$stale" != 0 ]; then
        if [ -n "$socket" ]; then server="--socket '$socket'"; else server="--host $host --port $port"; fi
        echo "The database $database still has the old collations in $stale tables" \
             "(trailing blanks ignored: 'WO-1 ' equals 'WO-1'). Convert it in place with:"
        echo "  $0 --convert $server --admin-user $admin_user" \
             "${admin_password_file:+--admin-password-file '$admin_password_file' }--database $database"
    fi
else
    admin --init-command="$mode" -e "DROP DATABASE IF EXISTS \`$database\`;
        CREATE DATABASE \`$database\` CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin"
    admin --init-command="$mode" "$database" < "$schema" || die "the schema did not load"
    if [ "$demo" = 1 ]; then
        admin --init-command="$mode" "$database" < "$demo_sql" || die "the demo rows did not load"
    fi
    echo "Created the database $database$([ "$demo" = 1 ] && echo ' with the demo installation')"
fi

# The user: its password and rights brought up to date; the statement goes on the input.
account="'$user'@'$user_host'"
admin --init-command="$mode" <<EOF || die "cannot create the user '$user'"
CREATE USER IF NOT EXISTS $account IDENTIFIED BY $(sql_text "$password");
ALTER USER $account IDENTIFIED BY $(sql_text "$password");
GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, INDEX, ALTER, CREATE TEMPORARY TABLES
    ON \`$database\`.* TO $account;
EOF
echo "The user '$user'@'$user_host' may read and write the database $database"
fi

[ "$register" = 1 ] || exit 0
command -v odbcinst >/dev/null || die "odbcinst is not installed"
use_odbc_folder "$odbc_folder"
if ! odbcinst -q -d -n "$driver" >/dev/null 2>&1; then
    library=""
    for d in /usr/lib/*/odbc/libmaodbc.so /usr/lib/odbc/libmaodbc.so /usr/lib64/libmaodbc.so; do
        if [ -e "$d" ]; then library="$d"; break; fi
    done
    [ -n "$library" ] || die "the MariaDB ODBC driver is not installed (Debian: odbc-mariadb)"
    printf '[%s]\nDescription=MariaDB Connector/ODBC\nDriver=%s\nThreading=0\n' \
        "$driver" "$library" | odbcinst -i -d -r >/dev/null
fi

ini_file="$(odbcinst -j | sed -n 's/^SYSTEM DATA SOURCES\.*: //p')"
[ -n "$ini_file" ] || die "cannot find the system's odbc.ini"
touch "$ini_file"
# The file holds the password from now on: its owner and the system's group only.
chgrp "$group" "$ini_file"
chmod 0640 "$ini_file"
odbcinst -u -s -l -n "$dsn" >/dev/null 2>&1 || true
{
    printf '[%s]\nDescription=Vantor system database (MariaDB)\nDriver=%s\n' "$dsn" "$driver"
    if [ -n "$socket" ]; then printf 'SOCKET=%s\n' "$socket"; else printf 'SERVER=%s\nPORT=%s\n' "$host" "$port"; fi
    printf 'DATABASE=%s\nUSER=%s\nPASSWORD=%s\n' "$database" "$user" "$password"
    # 2: updates count the rows they match; the programs add it too.
    printf 'OPTION=2\nCHARSET=utf8mb4\nCONN_TIMEOUT=%s\nTimeout=%s\n' "$connect_timeout" "$timeout"
} | odbcinst -i -s -l -r >/dev/null
chgrp "$group" "$ini_file"
chmod 0640 "$ini_file"
echo "Registered the data source $dsn in $ini_file"
