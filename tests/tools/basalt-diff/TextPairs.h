#pragma once

#include <cstdint>
#include <random>
#include <string>

// Pairs of texts for comparing difference engines: the old text draws its lines from a pool of
// unique lines and, now and then, from a small pool of lines that repeat (blank lines, braces);
// the new text is the old one with about `editShare` of its lines edited, in runs of one to eight
// lines inserted, deleted or replaced. The same seed gives the same pair.
struct TextPair
{
    std::string oldText;
    std::string newText;
};

inline TextPair MakeTextPair(uint64_t seed, size_t lines, double editShare)
{
    static const char *const repeated[]
            = {"", "{", "}", "    }", "        return 0;", "};", "else"};
    std::mt19937_64 random(seed);
    uint64_t next = 0;
    auto uniqueLine = [&] {
        // Distinct by the counter; the rest only gives the lines a code-like length.
        const uint64_t word = random();
        return "    value_" + std::to_string(next++) + " = compute(" + std::to_string(word % 9973)
               + ", \"" + std::to_string(word >> 40) + "\");";
    };
    auto anyLine = [&]() -> std::string {
        if (random() % 100 < 15)
            return repeated[random() % std::size(repeated)];
        return uniqueLine();
    };

    TextPair pair;
    std::vector<std::string> old;
    old.reserve(lines);
    for (size_t i = 0; i < lines; ++i)
        old.push_back(anyLine());
    for (const std::string &line : old)
        pair.oldText += line + '\n';

    // A run starts at a line with this chance; runs average 4.5 lines.
    const uint64_t runChance = uint64_t(editShare / 4.5 * 1e9);
    for (size_t i = 0; i < old.size();) {
        if (random() % 1000000000 >= runChance) {
            pair.newText += old[i++] + '\n';
            continue;
        }
        const size_t run = 1 + random() % 8;
        switch (random() % 3) {
        case 0: // insertion before this line
            for (size_t k = 0; k < run; ++k)
                pair.newText += anyLine() + '\n';
            pair.newText += old[i++] + '\n';
            break;
        case 1: // deletion
            i += run;
            break;
        default: // replacement by a run of another length
            i += run;
            for (size_t k = 1 + random() % 8; k > 0; --k)
                pair.newText += anyLine() + '\n';
            break;
        }
    }
    return pair;
}
