#pragma once

#include "basalt/basalt_export.h"
#include "basalt/utils/DiffUnit.h"

#include <QList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// One displayed line of a side-by-side comparison: the line-level record (its kind colours the
// line, its indices are the line's numbers in the two texts) and, for a modified line pair, the
// character-level comparison of the two lines. The comparison view owns both.
struct BASALT_EXPORT TDiffLineInfo
{
    TCompareRec Rec;
    TDiff *LineDiff = nullptr;

    void Init(const TCompareRec &ARec, TDiff *ALineDiff);
    // A record on the heap, initialised; the caller owns it.
    static TDiffLineInfo *NewInfo(const TCompareRec &ARec, TDiff *ALineDiff);
};
using PDiffLineInfo = TDiffLineInfo *;

// A named colouring of tokens, as the highlighter's settings list them.
struct TSynHighlighterAttributes
{
    QString Name;
    QString StorageName;
    QTextCharFormat Format;
};

// Colours a text by its comparison with another: whole lines by their record's kind and, inside a
// modified line, the characters that differ. Entry i of DiffList describes line i; Diff_2 is set
// on the highlighter of the second text's editor.
class BASALT_EXPORT TSynDiffSyn : public QSyntaxHighlighter
{
public:
    explicit TSynDiffSyn(QTextDocument *document);
    ~TSynDiffSyn() override;

    const QList<PDiffLineInfo> &DiffList() const { return FDiffList; }
    // Assign before the editor shows any line; the records must outlive their use here.
    void SetDiffList(const QList<PDiffLineInfo> &list);
    bool Diff_2() const { return FDiff_2; }
    void SetDiff_2(bool value);

    const TSynHighlighterAttributes &AddAttri() const { return fAddAttri; }
    const TSynHighlighterAttributes &DeleteAttri() const { return fDeleteAttri; }
    const TSynHighlighterAttributes &ModifyAttri() const { return fModifyAttri; }
    // The attributes in the order they were registered.
    QList<const TSynHighlighterAttributes *> Attributes() const;
    // Changes an attribute's background; the editors repaint.
    void SetAttributeBackground(const QString &name, const QColor &color);

    // The tokenizer: DoSetLine, then Next until GetEol.
    void DoSetLine(const QString &Value, int LineNumber);
    void Next();
    bool GetEol() const { return Run > fLine.size(); }
    TChangeKind GetTokenKind() const { return fTokenID; }
    int GetTokenPos() const { return fTokenPos; }
    int GetTokenLength() const { return int(Run - fTokenPos); }
    // The attribute of the token's kind; none for unchanged text.
    const TSynHighlighterAttributes *GetTokenAttribute() const;
    // There are no defaults for the editor's standard roles.
    const TSynHighlighterAttributes *GetDefaultAttribute(int Index) const;

protected:
    void highlightBlock(const QString &text) override;

private:
    QList<PDiffLineInfo> FDiffList;
    bool FDiff_2 = false;
    TChangeKind fTokenID = ckNone;
    TSynHighlighterAttributes fAddAttri;
    TSynHighlighterAttributes fDeleteAttri;
    TSynHighlighterAttributes fModifyAttri;
    PDiffLineInfo FCurLineInfo = nullptr;
    int FCurLineDiff_Idx = 0;
    QString fLine;
    qsizetype Run = 0;
    int fTokenPos = 0;
};
