// veluna-seedcatalog: writes the seed catalogue as CSV (the format of `veluna-server import`).
//   veluna-seedcatalog [--seed N] [--out FILE]
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/seedcatalog/CatalogCsv.h"
#include "tools/seedcatalog/SeedCatalog.h"

// Parses the options first, so a bad command line exits with 2 before anything is generated or any
// file is opened; a failed write exits with 1.
int main(int argc, char** argv) {
    using namespace veluna::catalog;
    std::uint64_t seed = SeedCatalog::DEFAULT_SEED;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last without its value falls through to the usage message; a repeated
        // option overrides the earlier one.
        if (a == "--seed" && i + 1 < argc) {
            char* end = nullptr;
            seed = std::strtoull(argv[++i], &end, 10);
            // Parsing stops at the first non-digit, so "12x" leaves end on the x and is refused.
            if (end == nullptr || *end != '\0') {
                std::cerr << "veluna-seedcatalog: --seed takes a decimal number\n";
                return 2;
            }
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::cerr << "usage: veluna-seedcatalog [--seed N] [--out FILE]\n";
            return 2;
        }
    }
    CatalogData data = SeedCatalog::generate(seed);
    if (out.empty()) {
        CatalogCsv::write(std::cout, data.shades);
        return std::cout ? 0 : 1;
    }
    std::ofstream file(out, std::ios::binary);
    CatalogCsv::write(file, data.shades);
    // Closing flushes buffered output, so the check below catches late write errors as well as a
    // failed open.
    file.close();
    if (!file) {
        std::cerr << "veluna-seedcatalog: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
