/*
 * Colours diff views with a QSyntaxHighlighter. highlightBlock hands each block to DoSetLine with
 * its block number, which selects that line's entry in DiffList. Next is then called until GetEol,
 * each call yielding a token whose kind maps to one of three background attributes. The tokenizer
 * state (fLine, Run, fTokenPos, FCurLineDiff_Idx) is reset for each line.
 */
#include "basalt/controls/NLib.SynHighlighterDiff.h"

namespace {

TSynHighlighterAttributes MakeAttribute(const char *name, const QColor &background)
{
    TSynHighlighterAttributes attr;
    attr.Name = QString::fromLatin1(name);
    // The display name doubles as the storage name, and SetAttributeBackground looks attributes up
    // by it.
    attr.StorageName = attr.Name;
    attr.Format.setBackground(background);
    return attr;
}

} // namespace

void TDiffLineInfo::Init(const TCompareRec &ARec, TDiff *ALineDiff)
{
    Rec = ARec;
    LineDiff = ALineDiff;
}

TDiffLineInfo *TDiffLineInfo::NewInfo(const TCompareRec &ARec, TDiff *ALineDiff)
{
    auto *info = new TDiffLineInfo;
    info->Init(ARec, ALineDiff);
    return info;
}

TSynDiffSyn::TSynDiffSyn(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , fAddAttri(MakeAttribute("diff.add", QColor(204, 255, 204)))
    , fDeleteAttri(MakeAttribute("diff.delete", QColor(204, 204, 255)))
    , fModifyAttri(MakeAttribute("diff.modify", QColor(255, 199, 199)))
{}

TSynDiffSyn::~TSynDiffSyn() = default;

void TSynDiffSyn::SetDiffList(const QList<PDiffLineInfo> &list)
{
    FDiffList = list;
    // Lines already shown are recoloured against the new list.
    rehighlight();
}

void TSynDiffSyn::SetDiff_2(bool value)
{
    if (FDiff_2 == value)
        return;
    FDiff_2 = value;
    rehighlight();
}

QList<const TSynHighlighterAttributes *> TSynDiffSyn::Attributes() const
{
    return {&fAddAttri, &fDeleteAttri, &fModifyAttri};
}

void TSynDiffSyn::SetAttributeBackground(const QString &name, const QColor &color)
{
    for (TSynHighlighterAttributes *attr : {&fAddAttri, &fDeleteAttri, &fModifyAttri})
        if (attr->Name == name)
            attr->Format.setBackground(color);
    // Rehighlights even when no attribute has the given name.
    rehighlight();
}

void TSynDiffSyn::DoSetLine(const QString &Value, int LineNumber)
{
    fLine = Value;
    Run = 0;
    fTokenPos = 0;
    FCurLineInfo = nullptr;
    // A line without an entry gets no line info and so stays uncoloured.
    if (!FDiffList.isEmpty() && LineNumber >= 0 && LineNumber < FDiffList.size())
        FCurLineInfo = FDiffList[LineNumber];
    FCurLineDiff_Idx = 0;
}

void TSynDiffSyn::Next()
{
    fTokenPos = int(Run);
    // An empty line ends at the first call, giving no tokens.
    if (Run >= fLine.size()) {
        // The end of the line: an empty token that makes GetEol true.
        fTokenID = ckNone;
        Run = fLine.size() + 1;
        return;
    }
    TChangeKind kind = ckNone;
    qsizetype endIndex = 0;
    // Without line info the kind stays ckNone and endIndex 0, so each token is one uncoloured
    // character. With line info but no LineDiff, each one-character token takes the line's kind.
    if (FCurLineInfo) {
        kind = FCurLineInfo->Rec.Kind;
        if (const TDiff *lineDiff = FCurLineInfo->LineDiff) {
            const std::vector<TCompareRec> &recs = lineDiff->CompareList();
            const int count = int(recs.size());
            if (FCurLineDiff_Idx >= count) {
                kind = ckNone;
                endIndex = fLine.size();
            } else {
                // Characters that exist only in the other text take no room here: their records
                // repeat this side's last index and only decide the kind of the token.
                const TChangeKind oneSided = FDiff_2 ? ckDelete : ckAdd;
                kind = recs[size_t(FCurLineDiff_Idx)].Kind;
                // Records of one kind are consumed together, and a run of this side's one-sided
                // kind is merged into the kind that follows. endIndex becomes this side's index of
                // the last consumed record.
                while (FCurLineDiff_Idx < count) {
                    const TCompareRec &rec = recs[size_t(FCurLineDiff_Idx)];
                    if (rec.Kind != kind) {
                        if (kind != oneSided)
                            break;
                        kind = rec.Kind;
                    }
                    endIndex = FDiff_2 ? rec.oldIndex2 : rec.oldIndex1;
                    ++FCurLineDiff_Idx;
                }
            }
        }
    }
    fTokenID = kind;
    ++Run;
    // The token runs from fTokenPos through endIndex, at least one character and at most to the
    // line's end. Example: three ckNone records at indices 0 to 2, then ckModify at 3 and 4, give
    // tokens [0, 3) and [3, 5).
    while (Run <= endIndex && Run < fLine.size())
        ++Run;
}

const TSynHighlighterAttributes *TSynDiffSyn::GetTokenAttribute() const
{
    switch (fTokenID) {
    case ckAdd:
        return &fAddAttri;
    case ckDelete:
        return &fDeleteAttri;
    case ckModify:
        return &fModifyAttri;
    case ckNone:
        break;
    }
    return nullptr;
}

const TSynHighlighterAttributes *TSynDiffSyn::GetDefaultAttribute(int) const
{
    return nullptr;
}

void TSynDiffSyn::highlightBlock(const QString &text)
{
    // The block number is the line index into DiffList; tokens without an attribute keep the
    // default format.
    DoSetLine(text, currentBlock().blockNumber());
    for (Next(); !GetEol(); Next())
        if (const TSynHighlighterAttributes *attr = GetTokenAttribute())
            setFormat(GetTokenPos(), GetTokenLength(), attr->Format);
}
