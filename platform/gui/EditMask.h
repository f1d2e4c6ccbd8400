#pragma once

#include "platform/core/Exception.h"
#include "platform/core/ResourceString.h"
#include "platform/platform_export.h"

#include <QChar>
#include <QList>
#include <QString>

// The error of a masked or data-aware edit whose text does not fit its mask or field.
QOR_DECLARE_EXCEPTION(EDBEditError, Exception);

// "Invalid input value.  Use escape key to abandon changes": the message of EDBEditError.
PLATFORM_EXPORT extern TResourceString SMaskEditErr;

// An edit mask: what a masked edit accepts at each character position of its text.
//
// A mask has up to three fields separated by ";": the mask proper, the save-literals flag ("0":
// Text leaves the literal characters out; anything else, or no field: Text keeps them) and the
// blank character that marks an empty position in the edit text (default "_"). A ";" inside the
// mask proper is written "\;".
//
// Characters of the mask proper, each one a position unless said otherwise:
//   L  a letter, required          l  a letter, optional
//   A  a letter or digit, required a  a letter or digit, optional
//   C  any character, required     c  any character, optional
//   0  a digit, required           9  a digit, optional
//   #  a digit, "+" or "-", optional
//   :  the locale's time separator /  the locale's date separator (literals, read at parsing)
//   _  a blank (a literal space)   \  the next character is a literal whatever it is
//   >  letters after it are upper-cased, <  lower-cased, <>  left as typed (not positions)
//   !  (not a position) optional characters are leading blanks: an assigned text shorter than
//      the mask fills it from the right, and Text drops leading rather than trailing blanks
//   any other character is a literal.
//
// Positions are 0-based indexes into the edit text. "Next/previous editable" answer -1 when there
// is none. A position is blank when it holds the blank character or a space. A value of the
// mask's type; any thread.
class PLATFORM_EXPORT TEditMask
{
public:
    enum TMaskCharKind { mcLiteral, mcLetter, mcLetterOrDigit, mcAnyChar, mcDigit, mcDigitOrSign };
    enum TMaskCase { mcAsTyped, mcUpper, mcLower };

    TEditMask() = default;
    explicit TEditMask(const QString &AEditMask);

    // The mask as written, all three fields.
    QString EditMask() const { return FEditMask; }
    // Whether the mask has any position; an empty mask proper leaves the edit unmasked.
    bool IsMasked() const { return !FPositions.isEmpty(); }
    bool SaveLiterals() const { return FSaveLiterals; }
    QChar BlankChar() const { return FBlankChar; }
    bool LeadingBlanks() const { return FLeadingBlanks; }
    // The number of positions, which is the length of every edit text.
    int Length() const { return int(FPositions.size()); }

    TMaskCharKind Kind(int APos) const;
    bool IsLiteral(int APos) const { return Kind(APos) == mcLiteral; }
    bool IsEditable(int APos) const;
    bool IsRequired(int APos) const;
    // The character a literal position always shows.
    QChar Literal(int APos) const;

    // What position APos stores when AChar is typed there (with the case conversion of the
    // position), or a null character when the position does not take it. A space or the blank
    // character gives the blank character in an optional position and is refused in a required
    // one; a literal position takes nothing.
    QChar Accept(int APos, QChar AChar) const;
    bool IsBlank(int APos, const QString &AEditText) const;

    int NextEditable(int APos) const; // the first editable position at or after APos
    int PrevEditable(int APos) const; // the last editable position at or before APos
    int FirstEditable() const { return NextEditable(0); }
    int LastEditable() const { return PrevEditable(Length() - 1); }

    // The edit text of an empty edit: the literals, and the blank character elsewhere.
    QString BlankEditText() const;
    // Any text made a well-formed edit text: cut or filled to Length(), the literals in place,
    // characters that do not fit their position blanked.
    QString Conform(const QString &AText) const;
    // The edit text for a value (Text): with saved literals the value is laid over the positions
    // one character each, a literal of the value stepping over the same literal of the mask;
    // without them its characters fill the editable positions in order. A value shorter than the
    // mask starts at the left, or ends at the right with "!". Characters that do not fit leave
    // their position blank.
    QString FormatText(const QString &AText) const;
    // The value (Text) of an edit text: blank positions become spaces, literals stay when they
    // are saved, and the trailing spaces (leading ones with "!") go.
    QString ExtractText(const QString &AEditText) const;
    // The first position that makes the edit text invalid (a blank required position, or a
    // character its position does not take), or -1 when it is valid.
    int InvalidPosition(const QString &AEditText) const;

private:
    struct TMaskPosition
    {
        TMaskCharKind Kind;
        bool Required;
        TMaskCase Case;
        QChar Literal;
    };

    QString FEditMask;
    QList<TMaskPosition> FPositions;
    bool FSaveLiterals = true;
    bool FLeadingBlanks = false;
    QChar FBlankChar = u'_';
};
