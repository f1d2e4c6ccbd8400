#pragma once

#include "basalt/basalt_export.h"

#include <QHash>
#include <QString>

#include <cstdint>

// The number a text line is compared by in the line diff of two texts. With ignoreBlanks every
// blank and tab is removed first, with ignoreCase the text is lower-cased by the system locale's
// rules; then the CRC-32 of the low byte of each UTF-16 code unit is taken. An empty text hashes
// to 0. Characters sharing their low byte (most Cyrillic letters among them) hash alike, so equal
// hashes do not prove equal lines.
BASALT_EXPORT int32_t HashLine(const QString &line, bool ignoreCase, bool ignoreBlanks);
// The text HashLine takes the checksum of: without blanks and tabs with ignoreBlanks, lower-cased
// with ignoreCase. Two lines are the same line for a comparison when these texts are equal.
BASALT_EXPORT QString NormalizedLine(const QString &line, bool ignoreCase, bool ignoreBlanks);

// Gives every distinct line its own number, from 0 in the order first seen, with the rules of
// NormalizedLine: equal numbers are equal lines, which equal hashes are not. Comparisons that
// must never take one line for another diff these numbers.
class BASALT_EXPORT LineNumbers
{
public:
    LineNumbers(bool ignoreCase, bool ignoreBlanks);
    int32_t Number(const QString &line);

private:
    QHash<QString, int32_t> fNumbers;
    bool fIgnoreCase;
    bool fIgnoreBlanks;
};
