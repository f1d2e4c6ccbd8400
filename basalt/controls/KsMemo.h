#pragma once

#include "basalt/basalt_export.h"
#include "platform/gui/MaskEdit.h"

#include <QColor>
#include <QPlainTextEdit>

#include <functional>

class QPainter;

// A multi-line memo that paints its lines itself: each line on a background colour of its own
// (asked of OnDrawLine), the selection on SelectionColor, the text in the memo's font and text
// colour. Lines are not wrapped; line j is drawn at (j - ScrollY) line heights from the top, a
// line height being the height of the font. The memo reports scrolling (OnScrollHorz,
// OnScrollVert) and a change of the caret's line (OnLineChange). Main thread only.
class BASALT_EXPORT TKsMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    // Sender, Index (the line), Color (in/out): the background of line Index, the memo's Color
    // unless the handler changes it.
    using TDrawLineEvent = std::function<void(QObject *Sender, int Index, QColor &Color)>;

    explicit TKsMemo(QWidget *AOwner = nullptr);
    ~TKsMemo() override;

    // When set, the selection shows only while the memo has the focus.
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool AValue);
    // The background of selected text; yellow by default.
    QColor SelectionColor() const { return FSelectionColor; }
    void SetSelectionColor(const QColor &AValue);
    // The background of the memo and of every line OnDrawLine leaves alone.
    QColor Color() const;
    void SetColor(const QColor &AValue);

    // The positions of the horizontal (pixels) and vertical (lines) scroll bars; writing one
    // scrolls the text there.
    int ScrollX() const;
    void SetScrollX(int AValue);
    int ScrollY() const;
    void SetScrollY(int AValue);
    // The line that holds the start of the selection (the caret's line without one), from 0.
    int CurrentLine() const;
    // The height of a painted line.
    int LineHeight() const;

    // Compares the scroll positions, the selection, the text and the caret's line with what it
    // saw last; raises the events for what changed and repaints.
    virtual void UpdateMemoState();

    TDrawLineEvent OnDrawLine;
    // Kept with the form; the memo never raises it.
    TNotifyEvent OnPaint;
    TNotifyEvent OnScrollHorz;
    TNotifyEvent OnScrollVert;
    TNotifyEvent OnLineChange;
    TNotifyEvent OnChange;

protected:
    // Paints the text of the visible lines over their backgrounds.
    virtual void Paint(QPainter &ACanvas);

    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Fills each visible line's strip with its colour and the rest with Color.
    void EraseBackground(QPainter &ACanvas);
    // The first line drawn and how many are drawn.
    int VisibleLineCount() const;

    QColor FSelectionColor = Qt::yellow;
    bool FHideSelection = false;
    int FOldScrollX = 0;
    int FOldScrollY = 0;
    int FOldSelStart = 0;
    int FOldSelLength = 0;
    int FOldRevision = -1;
    int FOldLine = 0;
};
