#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program folder and runs the system
# on its embedded defaults (see scripts/demo.sh; --once stops after the demo;
# --database mariadb keeps the demo database on a private MariaDB server).
source "$(dirname "$0")/lib.sh"
install_packages
BUILD="${VANTOR_BUILD:-$VANTOR_ROOT/build}"
configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_TESTS=OFF
as_root "$VANTOR_ROOT/scripts/setup_system.sh" "" "$BUILD/dist"
exec "$VANTOR_ROOT/scripts/demo.sh" "$BUILD" "$@"
