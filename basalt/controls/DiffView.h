#pragma once

#include "basalt/basalt_export.h"
#include "basalt/controls/NLib.SynHighlighterDiff.h"
#include "basalt/utils/DiffUnit.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QAction;
class DiffView;

// One side of the comparison view: a read-only editor with the line numbers of its text in a
// margin (blank on the filler lines that stand for the other side's lines).
class BASALT_EXPORT DiffEditor : public QPlainTextEdit
{
public:
    DiffEditor(DiffView &view, bool second);

    int LineNumberAreaWidth() const;
    void PaintLineNumbers(QPaintEvent *event);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateMargin();

    DiffView &fView;
    bool fSecond;
    QWidget *fLineNumberArea;
};

// Two texts side by side, aligned line by line: added, deleted and modified lines coloured, and
// inside a modified pair the characters that differ. Lines are the same when their texts are,
// after the ignore-case and ignore-blanks rules. Both editors scroll together; Next change
// (Alt+Down) and Previous change (Alt+Up) move both to the start of the next or previous block of
// changes. While a long comparison runs the user interface stays live and Escape cancels it.
class BASALT_EXPORT DiffView : public QWidget
{
public:
    explicit DiffView(QWidget *parent = nullptr);
    ~DiffView() override;

    void SetIgnoreCase(bool value) { fIgnoreCase = value; }
    void SetIgnoreBlanks(bool value) { fIgnoreBlanks = value; }
    // Compares the texts (lines end at line feeds; a carriage return before one is dropped) and
    // shows them. False when the comparison was cancelled or another one is running.
    bool SetTexts(const QString &oldText, const QString &newText);
    bool SetLines(const QStringList &oldLines, const QStringList &newLines);
    void Cancel();

    // Move both editors to the first line of the next or previous block of changes; false when
    // there is none.
    bool NextChange();
    bool PreviousChange();
    // The displayed line both editors stand on.
    int CurrentLine() const;

    DiffEditor *OldEditor() const { return fOldEditor; }
    DiffEditor *NewEditor() const { return fNewEditor; }
    TSynDiffSyn *OldHighlighter() const { return fOldSyn; }
    TSynDiffSyn *NewHighlighter() const { return fNewSyn; }
    const TDiff &LineDiff() const { return *fLineDiff; }
    QAction *NextChangeAction() const { return fNextAction; }
    QAction *PreviousChangeAction() const { return fPreviousAction; }

    // The line number shown for displayed line `line` in one of the editors; 0 on filler lines.
    int LineNumber(int line, bool second) const;

private:
    void Show();
    void GoToLine(int line);
    void UpdateSummary();

    bool fIgnoreCase = false;
    bool fIgnoreBlanks = false;
    QStringList fOldLines;
    QStringList fNewLines;
    std::unique_ptr<TDiff> fLineDiff;
    std::vector<std::unique_ptr<TDiff>> fCharDiffs;
    std::vector<std::unique_ptr<TDiffLineInfo>> fInfos;
    QList<PDiffLineInfo> fDiffList;
    DiffEditor *fOldEditor;
    DiffEditor *fNewEditor;
    TSynDiffSyn *fOldSyn;
    TSynDiffSyn *fNewSyn;
    QLabel *fSummary;
    QAction *fNextAction;
    QAction *fPreviousAction;
    bool fSyncingScroll = false;
    bool fComparing = false;
};
