/*
 * Implements a memo that paints its own text. paintEvent bypasses the base widget's text drawing
 * and calls EraseBackground, which fills each visible line's strip with the colour OnDrawLine
 * chooses, then Paint, which draws each line's text in up to three runs around the selection and
 * then the caret. Both place line j at (j - ScrollY) * LineHeight + 1 pixels from the top. The
 * FOld fields hold the last scroll positions, selection, document revision and caret line that
 * UpdateMemoState saw. Every input, scroll and text signal calls UpdateMemoState, so a change
 * raises its event once however many paths report it.
 */
#include "basalt/controls/KsMemo.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

TKsMemo::TKsMemo(QWidget *AOwner)
    : QPlainTextEdit(AOwner)
{
    // The memo paints logical lines one under the other, so they are never wrapped; a margin of
    // one pixel puts the line edit's own hit-testing where the lines are painted.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    document()->setDocumentMargin(1);
    // This is shared by the signals that only need the state compared. Calls that arrive twice for
    // one change (a scroll bar signal and scrollContentsBy) raise nothing the second time, because
    // the FOld values already match.
    const auto update = [this] { UpdateMemoState(); };
    // The state is compared first, so OnScroll and OnLineChange handlers run before OnChange for
    // the same edit.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        UpdateMemoState();
        if (OnChange)
            OnChange(this);
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, update);
    connect(this, &QPlainTextEdit::selectionChanged, this, update);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, update);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, update);
}

TKsMemo::~TKsMemo() = default;

void TKsMemo::SetHideSelection(bool AValue)
{
    FHideSelection = AValue;
    viewport()->update();
}

void TKsMemo::SetSelectionColor(const QColor &AValue)
{
    FSelectionColor = AValue;
    viewport()->update();
}

QColor TKsMemo::Color() const
{
    return palette().color(QPalette::Base);
}

void TKsMemo::SetColor(const QColor &AValue)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Base, AValue);
    setPalette(colors);
}

int TKsMemo::ScrollX() const
{
    return horizontalScrollBar()->value();
}

void TKsMemo::SetScrollX(int AValue)
{
    if (AValue != ScrollX())
        horizontalScrollBar()->setValue(AValue);
}

int TKsMemo::ScrollY() const
{
    return verticalScrollBar()->value();
}

void TKsMemo::SetScrollY(int AValue)
{
    if (AValue != ScrollY())
        verticalScrollBar()->setValue(AValue);
}

int TKsMemo::CurrentLine() const
{
    // Without a selection, selectionStart is the caret position, so this is the caret's line.
    return document()->findBlock(textCursor().selectionStart()).blockNumber();
}

int TKsMemo::LineHeight() const
{
    // At least 1, so each line moves VisibleLineCount's test further down and the count stops at
    // the viewport's bottom.
    return qMax(fontMetrics().height(), 1);
}

int TKsMemo::VisibleLineCount() const
{
    const int lineHeight = LineHeight();
    const int height = viewport()->height();
    int count = 0;
    // Counts lines from ScrollY while a line's top lies above the viewport's bottom, so a partly
    // visible last line counts; it stops at the last block. Example: height 100 and lineHeight 16
    // give tops 1, 17, …, 97, which is 7 lines; the next line's top, 113, fails the test.
    for (int j = ScrollY(); j < blockCount() && (j - ScrollY()) * lineHeight + 1 < height; ++j)
        ++count;
    return count;
}

void TKsMemo::UpdateMemoState()
{
    bool repaint = false;
    if (ScrollX() != FOldScrollX) {
        FOldScrollX = ScrollX();
        repaint = true;
        if (OnScrollHorz)
            OnScrollHorz(this);
    }
    if (ScrollY() != FOldScrollY) {
        FOldScrollY = ScrollY();
        repaint = true;
        if (OnScrollVert)
            OnScrollVert(this);
    }
    const QTextCursor cursor = textCursor();
    const int selStart = cursor.selectionStart();
    const int selLength = cursor.selectionEnd() - selStart;
    // The revision changes with any text edit, so an edit that leaves the selection start and
    // length unchanged still repaints.
    const int revision = document()->revision();
    if (selStart != FOldSelStart || selLength != FOldSelLength || revision != FOldRevision) {
        FOldSelStart = selStart;
        FOldSelLength = selLength;
        FOldRevision = revision;
        repaint = true;
    }
    const int line = CurrentLine();
    if (line != FOldLine) {
        FOldLine = line;
        if (OnLineChange)
            OnLineChange(this);
    }
    // One repaint covers all the changes found.
    if (repaint)
        viewport()->update();
}

void TKsMemo::EraseBackground(QPainter &ACanvas)
{
    const int lineHeight = LineHeight();
    const int width = viewport()->width();
    const int height = viewport()->height();
    const int first = ScrollY();
    const int count = VisibleLineCount();
    // Each line starts with Color and may be recoloured by OnDrawLine. The strip is lineHeight + 1
    // tall; its extra row is covered by the next line's strip or by the fill below the last line.
    for (int j = first; j < first + count; ++j) {
        QColor color = Color();
        if (OnDrawLine)
            OnDrawLine(this, j, color);
        ACanvas.fillRect(0, (j - first) * lineHeight + 1, width, lineHeight + 1, color);
    }
    ACanvas.fillRect(0, 0, width, 1, Color());
    // Example: 3 lines of 16 pixels give below = 49; rows 49 up to the viewport height get Color.
    // When the lines reach the bottom, nothing is filled.
    const int below = count * lineHeight + 1;
    if (below < height)
        ACanvas.fillRect(0, below, width, height - below, Color());
}

void TKsMemo::Paint(QPainter &ACanvas)
{
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = LineHeight();
    const QTextCursor cursor = textCursor();
    const int selStart = cursor.selectionStart();
    const int selEnd = cursor.selectionEnd();
    // With HideSelection, an unfocused memo paints no selection background but still draws the
    // text.
    const bool showSelection = hasFocus() || !FHideSelection;
    ACanvas.setFont(font());
    ACanvas.setPen(palette().color(QPalette::Text));

    const int first = ScrollY();
    const int count = VisibleLineCount();
    for (int j = first; j < first + count; ++j) {
        const QTextBlock block = document()->findBlockByNumber(j);
        const QString text = block.text();
        const int top = (j - first) * lineHeight + 1;
        // Before, inside and after the selection.
        const int bounds[] = {0,
                              int(qBound(qsizetype(0), selStart - block.position(), text.size())),
                              int(qBound(qsizetype(0), selEnd - block.position(), text.size())),
                              int(text.size())};
        for (int run = 0; run < 3; ++run) {
            const QString part = text.mid(bounds[run], bounds[run + 1] - bounds[run]);
            if (part.isEmpty())
                continue;
            // The x offset is the width of the text before the run, moved left by ScrollX and
            // right by the one-pixel margin.
            const int x = metrics.horizontalAdvance(text.left(bounds[run])) - ScrollX() + 1;
            if (run == 1 && showSelection)
                ACanvas.fillRect(x,
                                 top,
                                 metrics.horizontalAdvance(part),
                                 lineHeight,
                                 FSelectionColor);
            // The text is drawn on its base line, one ascent below the line's top.
            ACanvas.drawText(x, top + metrics.ascent(), part);
        }
    }

    // The caret, where the line is painted.
    if (hasFocus() && !isReadOnly()) {
        // The caret follows the cursor position, not the selection start, and is drawn only when
        // its line is among the visible ones.
        const QTextBlock block = cursor.block();
        const int line = block.blockNumber();
        if (line >= first && line < first + count) {
            const int column = cursor.position() - block.position();
            const int x = metrics.horizontalAdvance(block.text().left(column)) - ScrollX() + 1;
            ACanvas.fillRect(x,
                             (line - first) * lineHeight + 1,
                             cursorWidth(),
                             lineHeight,
                             palette().color(QPalette::Text));
        }
    }
}

void TKsMemo::paintEvent(QPaintEvent *)
{
    // The line edit's own text drawing never runs: the memo paints background and text itself.
    QPainter canvas(viewport());
    EraseBackground(canvas);
    Paint(canvas);
}

void TKsMemo::scrollContentsBy(int dx, int dy)
{
    // The base class shifts the view; the repaint and state update follow that shift.
    QPlainTextEdit::scrollContentsBy(dx, dy);
    // The painted lines follow the memo's own line height, so the whole view is painted anew
    // rather than shifted.
    viewport()->update();
    UpdateMemoState();
}

void TKsMemo::keyPressEvent(QKeyEvent *event)
{
    // Each input handler lets the base class act first, so UpdateMemoState sees the result of the
    // key, click or wheel.
    QPlainTextEdit::keyPressEvent(event);
    UpdateMemoState();
}

void TKsMemo::keyReleaseEvent(QKeyEvent *event)
{
    QPlainTextEdit::keyReleaseEvent(event);
    UpdateMemoState();
}

void TKsMemo::mousePressEvent(QMouseEvent *event)
{
    QPlainTextEdit::mousePressEvent(event);
    UpdateMemoState();
}

void TKsMemo::mouseReleaseEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    UpdateMemoState();
}

void TKsMemo::mouseMoveEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseMoveEvent(event);
    UpdateMemoState();
}

void TKsMemo::wheelEvent(QWheelEvent *event)
{
    QPlainTextEdit::wheelEvent(event);
    UpdateMemoState();
}

void TKsMemo::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    // Whether the selection and caret are drawn depends on hasFocus, so a focus change repaints.
    viewport()->update();
}

void TKsMemo::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}
