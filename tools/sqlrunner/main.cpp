// Quarv: runs a script of SQL statements against an ODBC data source, one per line.
#include <iostream>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "support/file_version.h"
#include "tools/sqlrunner/quarv.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return quarv::Run(args, std::cout, BrandGetProductGroupName(),
                          support::GetFileVersionString());
    } catch (const std::exception& e) {
        std::cout << "Error: " << e.what() << std::endl;
        return 1;
    }
}
