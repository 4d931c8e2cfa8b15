// dbcopy: copies the system database from one ODBC data source to another.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/dbcopy/dbcopy.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return dbcopy::Run(args, {std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1});
}
