/*
 * Turns text lines into integers for the line diff. Both HashLine and LineNumbers first normalize
 * a line by removing spaces and tabs and lower-casing it in the system locale. HashLine then
 * returns a CRC-32 of the result, while LineNumbers gives each distinct normalized line its own
 * consecutive number.
 */
#include "basalt/utils/HashUnit.h"

#include "platform/codec/Crc32.h"

#include <QLocale>
#include <QVarLengthArray>

QString NormalizedLine(const QString &line, bool ignoreCase, bool ignoreBlanks)
{
    QString text = line;
    if (ignoreBlanks) {
        text.remove(u' ');
        text.remove(u'\t');
    }
    if (ignoreCase)
        text = QLocale::system().toLower(text);
    return text;
}

int32_t HashLine(const QString &line, bool ignoreCase, bool ignoreBlanks)
{
    const QString text = NormalizedLine(line, ignoreCase, ignoreBlanks);
    // An empty normalized line hashes to 0 without calling the CRC.
    if (text.isEmpty())
        return 0;
    QVarLengthArray<uint8_t, 256> bytes(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<uint8_t>(text.at(i).unicode() & 0xFF);
    return static_cast<int32_t>(Crc32Update(0, bytes.constData(), size_t(bytes.size())));
}

LineNumbers::LineNumbers(bool ignoreCase, bool ignoreBlanks)
    : fIgnoreCase(ignoreCase)
    , fIgnoreBlanks(ignoreBlanks)
{}

int32_t LineNumbers::Number(const QString &line)
{
    const QString key = NormalizedLine(line, fIgnoreCase, fIgnoreBlanks);
    auto it = fNumbers.constFind(key);
    if (it == fNumbers.cend())
        it = fNumbers.insert(key, int32_t(fNumbers.size()));
    return *it;
}
