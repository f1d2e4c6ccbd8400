// Writes a generated pair of texts for the comparison benchmark:
// diff_pairs LINES PERCENT SEED OLD NEW
#include "tests/tools/basalt-diff/TextPairs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fputs("usage: diff_pairs LINES PERCENT SEED OLD NEW\n", stderr);
        return 2;
    }
    const TextPair pair = MakeTextPair(std::strtoull(argv[3], nullptr, 10),
                                       std::strtoull(argv[1], nullptr, 10),
                                       std::atof(argv[2]) / 100);
    std::ofstream(argv[4], std::ios::binary) << pair.oldText;
    std::ofstream(argv[5], std::ios::binary) << pair.newText;
    return 0;
}
