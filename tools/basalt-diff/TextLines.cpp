#include "tools/basalt-diff/TextLines.h"

#include "basalt/utils/HashUnit.h"
#include "platform/core/Exception.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr int Context = 3;

// An open-addressing table from line bytes to line numbers; the lines stay in the files' data.
// Its slots are eight bytes, so that the table of a million lines stays in the cache as far as
// possible, and Number prefetches the slot of a line some calls ahead.
class LineTable
{
public:
    explicit LineTable(size_t lineCount)
    {
        size_t capacity = 16;
        while (capacity < lineCount * 2)
            capacity *= 2;
        fSlots.assign(capacity, Slot{});
        fMask = capacity - 1;
        fFirst.reserve(lineCount);
    }

    static uint64_t Hash(std::string_view line)
    {
        // FNV-1a over 8-byte words with a final mix: quick on short lines, spread enough for
        // linear probing.
        uint64_t h = 0xcbf29ce484222325ull ^ line.size();
        size_t i = 0;
        for (; i + 8 <= line.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, line.data() + i, 8);
            h = (h ^ word) * 0x100000001b3ull;
            h ^= h >> 29;
        }
        uint64_t tail = 0;
        std::memcpy(&tail, line.data() + i, line.size() - i);
        h = (h ^ tail) * 0x100000001b3ull;
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ull;
        h ^= h >> 32;
        return h;
    }

    void Prefetch(uint64_t hash) const { __builtin_prefetch(&fSlots[size_t(hash) & fMask]); }

    int32_t Number(std::string_view line, uint64_t hash)
    {
        const uint32_t tag = uint32_t(hash >> 32);
        for (size_t i = size_t(hash) & fMask;; i = (i + 1) & fMask) {
            Slot &slot = fSlots[i];
            if (slot.number < 0) {
                slot = Slot{tag, int32_t(fFirst.size())};
                fFirst.push_back(line);
                return slot.number;
            }
            if (slot.tag == tag && fFirst[size_t(slot.number)] == line)
                return slot.number;
        }
    }

private:
    struct Slot
    {
        uint32_t tag = 0;
        int32_t number = -1;
    };

    std::vector<Slot> fSlots;
    size_t fMask = 0;
    // The first line of each number.
    std::vector<std::string_view> fFirst;
};

void NumberAll(LineTable &table, const TextLines &text, std::vector<int32_t> &numbers)
{
    constexpr size_t Ahead = 16;
    const std::vector<std::string_view> &lines = text.lines;
    std::vector<uint64_t> hashes(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        hashes[i] = LineTable::Hash(lines[i]);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i + Ahead < lines.size())
            table.Prefetch(hashes[i + Ahead]);
        numbers[i] = table.Number(lines[i], hashes[i]);
    }
}

void AppendRange(std::string &out, int start, int count)
{
    // A range of no lines names the line before it, as diff -u does.
    out += std::to_string(count == 0 ? start : start + 1);
    if (count != 1) {
        out += ',';
        out += std::to_string(count);
    }
}

void AppendLine(std::string &out, char mark, const TextLines &text, int index)
{
    out += mark;
    out += text.lines[size_t(index)];
    out += '\n';
    if (size_t(index) + 1 == text.lines.size() && !text.finalNewline)
        out += "\\ No newline at end of file\n";
}

} // namespace

TextLines ReadTextLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    TextLines text;
    text.data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    const char *p = text.data.constData();
    const char *end = p + text.data.size();
    text.lines.reserve(size_t(text.data.size() / 32));
    while (p < end) {
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol) {
            text.lines.emplace_back(p, size_t(end - p));
            text.finalNewline = false;
            break;
        }
        text.lines.emplace_back(p, size_t(eol - p));
        p = eol + 1;
    }
    if (text.lines.size() > size_t(INT32_MAX / 2))
        throw EInOutError(QStringLiteral("%1: too many lines").arg(fileName));
    return text;
}

void NumberLines(const TextLines &oldText,
                 const TextLines &newText,
                 const LineCompareMode &mode,
                 std::vector<int32_t> &oldNumbers,
                 std::vector<int32_t> &newNumbers)
{
    oldNumbers.resize(oldText.lines.size());
    newNumbers.resize(newText.lines.size());
    if (!mode.ignoreCase && !mode.ignoreBlanks) {
        LineTable table(oldText.lines.size() + newText.lines.size());
        NumberAll(table, oldText, oldNumbers);
        NumberAll(table, newText, newNumbers);
    } else {
        LineNumbers numbers(mode.ignoreCase, mode.ignoreBlanks);
        auto number = [&](std::string_view line) {
            return numbers.Number(
                    DecodeText(QByteArrayView(line.data(), qsizetype(line.size())), mode.encoding));
        };
        for (size_t i = 0; i < oldText.lines.size(); ++i)
            oldNumbers[i] = number(oldText.lines[i]);
        for (size_t i = 0; i < newText.lines.size(); ++i)
            newNumbers[i] = number(newText.lines[i]);
    }
    // A last line without its line feed differs from the same text with one: patch must add or
    // remove the line feed. Only the other side's unterminated last line can equal it.
    const bool oldOpen = !oldText.finalNewline;
    const bool newOpen = !newText.finalNewline;
    if (oldOpen && newOpen && oldNumbers.back() == newNumbers.back()) {
        oldNumbers.back() = newNumbers.back() = -1;
    } else {
        if (oldOpen)
            oldNumbers.back() = -1;
        if (newOpen)
            newNumbers.back() = -2;
    }
}

std::string UnifiedDiff(const TDiff &diff,
                        const TextLines &oldText,
                        const TextLines &newText,
                        const std::string &oldHeader,
                        const std::string &newHeader)
{
    const std::vector<TCompareRec> &recs = diff.CompareList();
    std::string out;
    const size_t count = recs.size();
    size_t i = 0;
    while (i < count && recs[i].Kind == ckNone)
        ++i;
    if (i == count)
        return out;
    out += "--- " + oldHeader + "\n+++ " + newHeader + "\n";
    while (i < count) {
        // A hunk: context before the first change, changes joined while no more than twice the
        // context lies between them, context after the last.
        const size_t first = i >= size_t(Context) ? i - Context : 0;
        size_t last = i;
        size_t j = i;
        while (j < count) {
            while (j < count && recs[j].Kind != ckNone)
                ++j;
            last = j;
            size_t gap = j;
            while (gap < count && recs[gap].Kind == ckNone)
                ++gap;
            if (gap == count || gap - j > size_t(2 * Context))
                break;
            j = gap;
        }
        const size_t end = std::min(count, last + Context);

        // Start lines: the line consumed before the hunk plus one, on each side.
        const TCompareRec &head = recs[first];
        const int start1 = head.Kind == ckAdd ? head.oldIndex1 + 1 : head.oldIndex1;
        const int start2 = head.Kind == ckDelete ? head.oldIndex2 + 1 : head.oldIndex2;
        int lines1 = 0;
        int lines2 = 0;
        for (size_t r = first; r < end; ++r) {
            lines1 += recs[r].Kind != ckAdd;
            lines2 += recs[r].Kind != ckDelete;
        }
        out += "@@ -";
        AppendRange(out, start1, lines1);
        out += " +";
        AppendRange(out, start2, lines2);
        out += " @@\n";
        for (size_t r = first; r < end;) {
            if (recs[r].Kind == ckNone) {
                AppendLine(out, ' ', oldText, recs[r].oldIndex1);
                ++r;
                continue;
            }
            // A block of changes: the old side's lines, then the new side's.
            size_t blockEnd = r;
            while (blockEnd < end && recs[blockEnd].Kind != ckNone)
                ++blockEnd;
            for (size_t b = r; b < blockEnd; ++b)
                if (recs[b].Kind != ckAdd)
                    AppendLine(out, '-', oldText, recs[b].oldIndex1);
            for (size_t b = r; b < blockEnd; ++b)
                if (recs[b].Kind != ckDelete)
                    AppendLine(out, '+', newText, recs[b].oldIndex2);
            r = blockEnd;
        }
        i = end;
        while (i < count && recs[i].Kind == ckNone)
            ++i;
    }
    return out;
}
