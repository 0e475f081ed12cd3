// Run by the build: parses a public suffix list and writes its lookup tables as C++
// source, which the core is built with (PublicSuffixList::shared()).
// Usage: PublicSuffixTables LIST.dat OUTPUT.cpp NAME
#include "Domain/PublicSuffixList.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIST.dat OUTPUT.cpp NAME\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || text.empty()) {
        std::fprintf(stderr, "%s: cannot read %s, or it is empty\n", argv[0], argv[1]);
        return 1;
    }
    std::ostringstream source;
    source << "// Generated from " << argv[1] << "; do not edit.\n";
    qg::PublicSuffixList(text).writeTables(source, argv[3]);
    // Written whole or not at all: a build stopped halfway leaves no table that looks done.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << source.str();
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
