/*
 * Parses a mask string once into one position record per edit-text character, then answers every
 * question about an edit text from those records: what a position takes, how a value is laid out,
 * what value an edit text holds, and where it first fails. The constructor sets the position list
 * and the save-literals, blank-character and leading-blank settings; no other method changes them,
 * so a new mask means a new object. Accept is the single character test that Conform, FormatText
 * and InvalidPosition all go through.
 */
#include "platform/gui/EditMask.h"

#include "platform/core/FormatSettings.h"

TResourceString SMaskEditErr("Invalid input value.  Use escape key to abandon changes");

namespace {

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The end of the mask proper: the first ";" that no "\" escapes.
int MaskFieldEnd(const QString &mask)
{
    // The character after a backslash is skipped, so "\;" stays inside the mask proper; -1 means
    // there is no separator and the whole string is the mask.
    for (int i = 0; i < mask.size(); ++i) {
        if (mask[i] == u'\\')
            ++i;
        else if (mask[i] == u';')
            return i;
    }
    return -1;
}

} // namespace

TEditMask::TEditMask(const QString &AEditMask)
    : FEditMask(AEditMask)
{
    const int end = MaskFieldEnd(AEditMask);
    const QString mask = end < 0 ? AEditMask : AEditMask.left(end);
    // Example: "!99-99;0;*" ends the mask at index 6, the rest "0;*" turns saved literals off and
    // sets the blank to "*". In "99;" the empty second field is not "0", so literals stay saved.
    // In "99;0;" the third field is empty and "_" stays. Only the first character of the third
    // field is used.
    if (end >= 0) {
        const QString rest = AEditMask.mid(end + 1);
        const int semicolon = rest.indexOf(u';');
        FSaveLiterals = (semicolon < 0 ? rest : rest.left(semicolon)) != u"0";
        if (semicolon >= 0 && semicolon + 1 < rest.size())
            FBlankChar = rest[semicolon + 1];
    }

    // Case changes persist over all later positions until another ">", "<" or "<>". The add lambda
    // captures letterCase by reference, so each position takes the case in force when it is read;
    // literals always stay as typed.
    TMaskCase letterCase = mcAsTyped;
    const auto addLiteral = [this](QChar c) {
        FPositions.append({mcLiteral, false, mcAsTyped, c});
    };
    const auto add = [this, &letterCase](TMaskCharKind kind, bool required) {
        FPositions.append({kind, required, letterCase, QChar()});
    };
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        switch (c.unicode()) {
        case u'!':
            FLeadingBlanks = true;
            break;
        case u'>':
            letterCase = mcUpper;
            break;
        case u'<':
            // "<>" is read as one two-character directive, hence the extra step past the ">".
            if (i + 1 < mask.size() && mask[i + 1] == u'>') {
                letterCase = mcAsTyped;
                ++i;
            } else {
                letterCase = mcLower;
            }
            break;
        case u'\\':
            // A trailing backslash with nothing after it adds no position.
            if (i + 1 < mask.size())
                addLiteral(mask[++i]);
            break;
        case u'L':
        case u'l':
            add(mcLetter, c == u'L');
            break;
        case u'A':
        case u'a':
            add(mcLetterOrDigit, c == u'A');
            break;
        case u'C':
        case u'c':
            add(mcAnyChar, c == u'C');
            break;
        case u'0':
        case u'9':
            add(mcDigit, c == u'0');
            break;
        case u'#':
            add(mcDigitOrSign, false);
            break;
        case u':':
            // The separators are read once here, so a later change to FormatSettings does not
            // alter a mask already built.
            addLiteral(FormatSettings.TimeSeparator);
            break;
        case u'/':
            addLiteral(FormatSettings.DateSeparator);
            break;
        case u'_':
            addLiteral(u' ');
            break;
        default:
            addLiteral(c);
        }
    }
}

TEditMask::TMaskCharKind TEditMask::Kind(int APos) const
{
    // Out-of-range positions count as literals, so IsLiteral is true past the end; callers that
    // need a real literal also check the range.
    return APos >= 0 && APos < Length() ? FPositions[APos].Kind : mcLiteral;
}

bool TEditMask::IsEditable(int APos) const
{
    return APos >= 0 && APos < Length() && FPositions[APos].Kind != mcLiteral;
}

bool TEditMask::IsRequired(int APos) const
{
    return IsEditable(APos) && FPositions[APos].Required;
}

QChar TEditMask::Literal(int APos) const
{
    return IsLiteral(APos) && APos >= 0 && APos < Length() ? FPositions[APos].Literal : QChar();
}

QChar TEditMask::Accept(int APos, QChar AChar) const
{
    if (!IsEditable(APos))
        return {};
    const TMaskPosition &position = FPositions[APos];
    // The blank test comes before the kind test, so a blank is handled the same in every kind of
    // position and never reaches the character checks.
    if (AChar == u' ' || AChar == FBlankChar)
        return position.Required ? QChar() : FBlankChar;
    bool fits = false;
    switch (position.Kind) {
    case mcLetter:
        fits = AChar.isLetter();
        break;
    case mcLetterOrDigit:
        // Letters may be any Unicode letter, but digits are only ASCII 0 to 9.
        fits = AChar.isLetter() || IsAsciiDigit(AChar);
        break;
    case mcAnyChar:
        fits = AChar.isPrint();
        break;
    case mcDigit:
        fits = IsAsciiDigit(AChar);
        break;
    case mcDigitOrSign:
        fits = IsAsciiDigit(AChar) || AChar == u'+' || AChar == u'-';
        break;
    case mcLiteral:
        break;
    }
    if (!fits)
        return {};
    switch (position.Case) {
    case mcUpper:
        return AChar.toUpper();
    case mcLower:
        return AChar.toLower();
    case mcAsTyped:
        break;
    }
    return AChar;
}

bool TEditMask::IsBlank(int APos, const QString &AEditText) const
{
    // Positions beyond the text count as blank, so a short edit text reads as blank rather than
    // out of range.
    if (APos < 0 || APos >= AEditText.size())
        return true;
    const QChar c = AEditText[APos];
    return c == FBlankChar || c == u' ';
}

int TEditMask::NextEditable(int APos) const
{
    // A negative start is clamped to 0; PrevEditable below clamps to the last position, and with
    // no positions both return -1.
    for (int i = qMax(APos, 0); i < Length(); ++i) {
        if (IsEditable(i))
            return i;
    }
    return -1;
}

int TEditMask::PrevEditable(int APos) const
{
    for (int i = qMin(APos, Length() - 1); i >= 0; --i) {
        if (IsEditable(i))
            return i;
    }
    return -1;
}

QString TEditMask::BlankEditText() const
{
    QString result;
    result.reserve(Length());
    for (const TMaskPosition &position : FPositions)
        result += position.Kind == mcLiteral ? position.Literal : FBlankChar;
    return result;
}

QString TEditMask::Conform(const QString &AText) const
{
    if (!IsMasked())
        return AText;
    QString result = BlankEditText();
    // Extra characters are dropped and missing ones leave blanks. Literal positions keep the
    // mask's literal, because Accept refuses any character there. Example: mask "99-99" and text
    // "1a3" give "1_-__", since "a" fails a digit and "3" falls on the literal.
    for (int i = 0; i < Length() && i < AText.size(); ++i) {
        const QChar c = Accept(i, AText[i]);
        if (!c.isNull())
            result[i] = c;
    }
    return result;
}

QString TEditMask::FormatText(const QString &AText) const
{
    if (!IsMasked())
        return AText;
    QString result = BlankEditText();
    const auto put = [&](int pos, QChar c) {
        const QChar accepted = Accept(pos, c);
        if (!accepted.isNull())
            result[pos] = accepted;
    };
    QString text = AText;
    if (FSaveLiterals) {
        // Padding counts all positions here, literals included, because the value carries its
        // literals. Padded spaces become blanks in optional positions and are refused in required
        // ones, which leaves them blank either way.
        if (FLeadingBlanks && text.size() < Length())
            text.prepend(QString(Length() - text.size(), u' '));
        int i = 0;
        for (int pos = 0; pos < Length() && i < text.size(); ++pos) {
            if (IsLiteral(pos)) {
                // A value literal that does not match the mask literal is not consumed; it goes to
                // the next editable position. Example: mask "99-99" with "1234" gives "12-34", the
                // same as with "12-34".
                if (text[i] == FPositions[pos].Literal)
                    ++i;
                continue;
            }
            put(pos, text[i++]);
        }
        return result;
    }
    int editable = 0;
    for (int pos = 0; pos < Length(); ++pos)
        editable += IsEditable(pos) ? 1 : 0;
    // Without saved literals only editable positions are counted. Example: "!99-99;0" with "12"
    // pads to "  12" and gives "__-12".
    if (FLeadingBlanks && text.size() < editable)
        text.prepend(QString(editable - text.size(), u' '));
    int i = 0;
    for (int pos = NextEditable(0); pos >= 0 && i < text.size(); pos = NextEditable(pos + 1))
        put(pos, text[i++]);
    return result;
}

QString TEditMask::ExtractText(const QString &AEditText) const
{
    if (!IsMasked())
        return AEditText;
    QString result;
    for (int pos = 0; pos < Length(); ++pos) {
        if (IsLiteral(pos)) {
            if (FSaveLiterals)
                result += FPositions[pos].Literal;
        } else {
            // Interior blanks stay as spaces; only one end is trimmed, the start with "!" and the
            // end otherwise. Example: "12-__" with saved literals gives "12-".
            result += IsBlank(pos, AEditText) ? QChar(u' ') : AEditText[pos];
        }
    }
    if (FLeadingBlanks) {
        int first = 0;
        while (first < result.size() && result[first] == u' ')
            ++first;
        return result.mid(first);
    }
    int size = int(result.size());
    while (size > 0 && result[size - 1] == u' ')
        --size;
    return result.left(size);
}

int TEditMask::InvalidPosition(const QString &AEditText) const
{
    // Only editable positions are checked, and a blank optional position is valid.
    for (int pos = NextEditable(0); pos >= 0; pos = NextEditable(pos + 1)) {
        if (IsBlank(pos, AEditText)) {
            if (FPositions[pos].Required)
                return pos;
        } else if (Accept(pos, AEditText[pos]).isNull()) {
            return pos;
        }
    }
    return -1;
}
