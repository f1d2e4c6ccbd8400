#pragma once

#include "basalt/utils/DiffUnit.h"
#include "platform/text/Encodings.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One side of a comparison: the file's bytes and its lines (without their line feeds).
struct TextLines
{
    QByteArray data;
    std::vector<std::string_view> lines;
    // False when the last line has no line feed.
    bool finalNewline = true;
};

// The file's lines; EFOpenError when it cannot be read.
TextLines ReadTextLines(const QString &fileName);

// How lines are made comparable: with neither flag a line is its bytes, otherwise the decoded
// text without blanks and tabs (ignoreBlanks) and lower-cased (ignoreCase).
struct LineCompareMode
{
    bool ignoreCase = false;
    bool ignoreBlanks = false;
    TEncoding encoding = TEncoding::UTF8;
};

// Numbers the lines of both sides so that two lines get the same number exactly when they are
// the same line under the mode.
void NumberLines(const TextLines &oldText,
                 const TextLines &newText,
                 const LineCompareMode &mode,
                 std::vector<int32_t> &oldNumbers,
                 std::vector<int32_t> &newNumbers);

// The edit script of the records in the unified format with three lines of context; empty when
// the sides are equal.
std::string UnifiedDiff(const TDiff &diff,
                        const TextLines &oldText,
                        const TextLines &newText,
                        const std::string &oldHeader,
                        const std::string &newHeader);
