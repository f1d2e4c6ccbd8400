/*
 * Shows two texts side by side after a line comparison. SetTexts splits each text into lines,
 * SetLines maps every line to an integer and runs the line engine over the two integer lists, and
 * Show turns the engine's records into one displayed line per record on each side, with a filler
 * line where one side has nothing. Each record also gets an info object, and both highlighters
 * read these through fDiffList, so the infos and character diffs must stay alive while a
 * highlighter holds that list. The editors ask the view which number to paint in their margins,
 * and change navigation walks the same record list.
 */
#include "basalt/controls/DiffView.h"

#include "basalt/utils/HashUnit.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Margin widget at the left of an editor; it takes its width from the editor and leaves all
// painting to DiffEditor::PaintLineNumbers.
class LineNumberArea : public QWidget
{
public:
    explicit LineNumberArea(DiffEditor &editor)
        : QWidget(&editor)
        , fEditor(editor)
    {}

    QSize sizeHint() const override { return {fEditor.LineNumberAreaWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent *event) override { fEditor.PaintLineNumbers(event); }

private:
    DiffEditor &fEditor;
};

// Splits at line feeds, drops one trailing empty piece so that a final line feed adds no line, and
// chops one carriage return from each line: "a\r\nb\n" gives "a" and "b", "a\n\n" gives "a" and
// "", and an empty text gives no lines.
QStringList SplitLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return lines;
}

} // namespace

DiffEditor::DiffEditor(DiffView &view, bool second)
    : QPlainTextEdit(&view)
    , fView(view)
    , fSecond(second)
    , fLineNumberArea(new LineNumberArea(*this))
{
    // Read-only and unwrapped, so each document block is exactly one record's line and block
    // numbers match record indices.
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateMargin(); });
    // Scrolling moves the margin's pixels by the same dy; any other repaint of the text repaints
    // the matching stripe of the margin.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        if (dy)
            fLineNumberArea->scroll(0, dy);
        else
            fLineNumberArea->update(0, rect.y(), fLineNumberArea->width(), rect.height());
    });
    UpdateMargin();
}

int DiffEditor::LineNumberAreaWidth() const
{
    // Room for at least three digits plus 8 pixels: 1234 blocks need four digit widths, while 12
    // blocks still get three.
    const int digits = int(QString::number(std::max(1, blockCount())).size());
    return 8 + fontMetrics().horizontalAdvance(u'9') * std::max(3, digits);
}

void DiffEditor::UpdateMargin()
{
    setViewportMargins(LineNumberAreaWidth(), 0, 0, 0);
}

void DiffEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    fLineNumberArea->setGeometry(area.left(), area.top(), LineNumberAreaWidth(), area.height());
}

void DiffEditor::PaintLineNumbers(QPaintEvent *event)
{
    QPainter painter(fLineNumberArea);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // Walks the blocks from the first visible one, tracking each block's top in viewport
    // coordinates, and stops below the damaged rectangle.
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top()) {
            // Numbers come from the view's records, not from the block number, so filler lines
            // (LineNumber gives 0) stay blank and the others show their line's number in the
            // original text.
            const int number = fView.LineNumber(block.blockNumber(), fSecond);
            if (number > 0)
                painter.drawText(0,
                                 top,
                                 fLineNumberArea->width() - 4,
                                 fontMetrics().height(),
                                 Qt::AlignRight,
                                 QString::number(number));
        }
        block = block.next();
        top += height;
    }
}

DiffView::DiffView(QWidget *parent)
    : QWidget(parent)
    , fLineDiff(std::make_unique<TDiff>())
    , fOldEditor(new DiffEditor(*this, false))
    , fNewEditor(new DiffEditor(*this, true))
    , fOldSyn(new TSynDiffSyn(fOldEditor->document()))
    , fNewSyn(new TSynDiffSyn(fNewEditor->document()))
    , fSummary(new QLabel(this))
    , fNextAction(new QAction(QStringLiteral("Next change"), this))
    , fPreviousAction(new QAction(QStringLiteral("Previous change"), this))
{
    fNewSyn->SetDiff_2(true);
    // Long comparisons keep the window live; Escape reaches Cancel through the pump. The engine
    // calls it often, so events are processed at most every 30 ms.
    fLineDiff->SetEventPump([timer = QElapsedTimer()]() mutable {
        if (timer.isValid() && timer.elapsed() < 30)
            return;
        timer.start();
        QCoreApplication::processEvents();
    });

    fNextAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    fPreviousAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    // WidgetWithChildrenShortcut makes these shortcuts fire only while the focus is inside this
    // view.
    for (QAction *action : {fNextAction, fPreviousAction})
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(fNextAction, &QAction::triggered, this, [this] { NextChange(); });
    connect(fPreviousAction, &QAction::triggered, this, [this] { PreviousChange(); });
    auto *cancel = new QAction(this);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    cancel->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(cancel, &QAction::triggered, this, [this] { Cancel(); });
    addActions({fNextAction, fPreviousAction, cancel});

    auto *bar = new QHBoxLayout;
    for (QAction *action : {fPreviousAction, fNextAction}) {
        auto *button = new QToolButton(this);
        button->setDefaultAction(action);
        bar->addWidget(button);
    }
    bar->addWidget(fSummary, 1);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(fOldEditor);
    splitter->addWidget(fNewEditor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(splitter, 1);

    // Both texts have one displayed line per record, so equal scroll positions show equal lines.
    auto sync = [this](QScrollBar *from, QScrollBar *to) {
        connect(from, &QScrollBar::valueChanged, this, [this, to](int value) {
            // fSyncingScroll stops the mirrored change from bouncing back to the bar that started
            // it.
            if (fSyncingScroll)
                return;
            fSyncingScroll = true;
            to->setValue(value);
            fSyncingScroll = false;
        });
    };
    sync(fOldEditor->verticalScrollBar(), fNewEditor->verticalScrollBar());
    sync(fNewEditor->verticalScrollBar(), fOldEditor->verticalScrollBar());
    sync(fOldEditor->horizontalScrollBar(), fNewEditor->horizontalScrollBar());
    sync(fNewEditor->horizontalScrollBar(), fOldEditor->horizontalScrollBar());
    UpdateSummary();
}

DiffView::~DiffView()
{
    // The highlighters go first: they point into the records.
    delete fOldSyn;
    delete fNewSyn;
}

bool DiffView::SetTexts(const QString &oldText, const QString &newText)
{
    return SetLines(SplitLines(oldText), SplitLines(newText));
}

bool DiffView::SetLines(const QStringList &oldLines, const QStringList &newLines)
{
    // The event pump can run a second SetTexts while this one is inside Execute; such a call
    // returns false at once instead of replacing the lists in use.
    if (fComparing)
        return false;
    fComparing = true;
    // The guard clears the flag on every exit, including an exception from the engine.
    auto comparing = qScopeGuard([this] { fComparing = false; });
    // One numbering object serves both lists, so the engine compares integers, and lines that
    // count as equal under the ignore rules get the same number on either side.
    LineNumbers numbers(fIgnoreCase, fIgnoreBlanks);
    auto numberLines = [&](const QStringList &lines) {
        std::vector<int32_t> result;
        result.reserve(size_t(lines.size()));
        for (const QString &line : lines)
            result.push_back(numbers.Number(line));
        return result;
    };
    const std::vector<int32_t> oldNumbers = numberLines(oldLines);
    const std::vector<int32_t> newNumbers = numberLines(newLines);

    // The highlighters drop their pointers before the infos and character diffs they point into
    // are freed, because events processed during Execute can repaint the editors.
    fOldSyn->SetDiffList({});
    fNewSyn->SetDiffList({});
    fDiffList.clear();
    fInfos.clear();
    fCharDiffs.clear();
    fOldLines = oldLines;
    fNewLines = newLines;
    fSummary->setText(QStringLiteral("Comparing..."));
    const bool done = fLineDiff->Execute(oldNumbers.data(),
                                         newNumbers.data(),
                                         int(oldNumbers.size()),
                                         int(newNumbers.size()));
    // A cancelled comparison leaves no records and no lines, so Show displays empty editors and
    // the summary reports the cancel.
    if (!done) {
        fLineDiff->Clear();
        fOldLines.clear();
        fNewLines.clear();
    }
    Show();
    return done;
}

void DiffView::Cancel()
{
    fLineDiff->Cancel();
}

void DiffView::Show()
{
    QStringList left, right;
    const std::vector<TCompareRec> &recs = fLineDiff->CompareList();
    fInfos.reserve(recs.size());
    for (const TCompareRec &rec : recs) {
        // Added records have no old line and deleted ones no new line; the empty string becomes
        // the filler line that keeps both editors aligned.
        const QString oldLine = rec.Kind != ckAdd ? fOldLines[rec.oldIndex1] : QString();
        const QString newLine = rec.Kind != ckDelete ? fNewLines[rec.oldIndex2] : QString();
        TDiff *charDiff = nullptr;
        // Modified pairs get a character comparison over UTF-16 code units; it is kept only when
        // Execute returns true, otherwise NewInfo gets a null character diff.
        if (rec.Kind == ckModify) {
            auto diff = std::make_unique<TDiff>();
            if (diff->Execute(reinterpret_cast<const char16_t *>(oldLine.utf16()),
                              reinterpret_cast<const char16_t *>(newLine.utf16()),
                              int(oldLine.size()),
                              int(newLine.size()))) {
                charDiff = diff.get();
                fCharDiffs.push_back(std::move(diff));
            }
        }
        fInfos.emplace_back(TDiffLineInfo::NewInfo(rec, charDiff));
        fDiffList.push_back(fInfos.back().get());
        left << oldLine;
        right << newLine;
    }
    fOldSyn->SetDiffList(fDiffList);
    fNewSyn->SetDiffList(fDiffList);
    fOldEditor->setPlainText(left.join(u'\n'));
    fNewEditor->setPlainText(right.join(u'\n'));

    // Lines coloured as a whole get the colour across the editor's width too, so that empty and
    // filler lines show; inside modified pairs only the differing characters are coloured.
    for (auto [editor, syn] : {std::pair{fOldEditor, fOldSyn}, std::pair{fNewEditor, fNewSyn}}) {
        QTextCursor cursor(editor->document());
        cursor.beginEditBlock();
        for (int i = 0; i < fDiffList.size(); ++i) {
            const TDiffLineInfo &info = *fDiffList[i];
            if (info.Rec.Kind == ckNone || info.LineDiff)
                continue;
            const TSynHighlighterAttributes *attr = info.Rec.Kind == ckAdd ? &syn->AddAttri()
                                                    : info.Rec.Kind == ckDelete
                                                            ? &syn->DeleteAttri()
                                                            : &syn->ModifyAttri();
            // Block i is record i because each side got exactly one line per record.
            cursor.setPosition(editor->document()->findBlockByNumber(i).position());
            QTextBlockFormat format;
            format.setBackground(attr->Format.background());
            cursor.setBlockFormat(format);
        }
        cursor.endEditBlock();
    }
    UpdateSummary();
    GoToLine(0);
}

void DiffView::UpdateSummary()
{
    const TDiffStats s = fLineDiff->DiffStats();
    if (fLineDiff->Cancelled())
        fSummary->setText(QStringLiteral("Comparison cancelled"));
    else
        fSummary->setText(QStringLiteral("%1 added, %2 deleted, %3 modified, %4 unchanged")
                                  .arg(s.adds)
                                  .arg(s.deletes)
                                  .arg(s.modifies)
                                  .arg(s.matches));
}

// Example: a record of kind ckAdd shows oldIndex2 + 1 on the new side and 0, a blank, on the old
// side; indexes outside the list also give 0.
int DiffView::LineNumber(int line, bool second) const
{
    if (line < 0 || line >= fDiffList.size())
        return 0;
    const TCompareRec &rec = fDiffList[line]->Rec;
    if (rec.Kind == (second ? ckDelete : ckAdd))
        return 0;
    return (second ? rec.oldIndex2 : rec.oldIndex1) + 1;
}

int DiffView::CurrentLine() const
{
    // The old editor's cursor stands for both, since GoToLine always moves the two together.
    return fOldEditor->textCursor().blockNumber();
}

bool DiffView::NextChange()
{
    // A change block starts where a changed record follows an unchanged one: with kinds none, add,
    // add, none, modify and the cursor on 0 it goes to 1, and from 1 or 2 it goes to 4.
    for (int i = CurrentLine() + 1; i < fDiffList.size(); ++i)
        if (fDiffList[i]->Rec.Kind != ckNone && fDiffList[i - 1]->Rec.Kind == ckNone) {
            GoToLine(i);
            return true;
        }
    return false;
}

bool DiffView::PreviousChange()
{
    // Searches backwards from the line above the cursor, clamped to the list, and index 0 counts
    // as a block start; with the kinds above and the cursor on 4 it goes to 1.
    for (int i = std::min(CurrentLine(), int(fDiffList.size())) - 1; i >= 0; --i)
        if (fDiffList[i]->Rec.Kind != ckNone && (i == 0 || fDiffList[i - 1]->Rec.Kind == ckNone)) {
            GoToLine(i);
            return true;
        }
    return false;
}

void DiffView::GoToLine(int line)
{
    // Same block number in both editors, each then centred on its cursor.
    for (DiffEditor *editor : {fOldEditor, fNewEditor}) {
        QTextCursor cursor(editor->document()->findBlockByNumber(line));
        editor->setTextCursor(cursor);
        editor->centerCursor();
    }
}
