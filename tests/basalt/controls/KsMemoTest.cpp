#include "basalt/controls/KsMemo.h"
#include "tests/basalt/controls/DialogTestSupport.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QColor kLineColor(200, 230, 255);
const QColor kSelection(Qt::yellow);

// A memo of twenty lines in an active window, line 3 coloured; "(    )" on line 3 is where the
// tests select, so that the selection's pixels hold no glyph.
class KsMemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&FWindow);
        FMemo = new TKsMemo;
        FOther = new QLineEdit;
        layout->addWidget(FMemo);
        layout->addWidget(FOther);
        QStringList lines;
        for (int i = 0; i < 20; ++i)
            lines.append(i == 3 ? QStringLiteral("line 3 (    ) end")
                                : QStringLiteral("line %1").arg(i));
        FMemo->setPlainText(lines.join('\n'));
        FMemo->SetColor(Qt::white);
        // The handler gets each painted line's index and may change the colour passed in; other
        // lines keep the memo colour set above.
        FMemo->OnDrawLine = [](QObject *, int index, QColor &color) {
            if (index == 3)
                color = kLineColor;
        };
        FWindow.resize(300, 200);
        FWindow.show();
        FWindow.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&FWindow));
    }
    // Selects the blanks inside the brackets of line 3.
    void SelectBlanks()
    {
        const QTextBlock line = FMemo->document()->findBlockByNumber(3);
        QTextCursor cursor(line);
        cursor.setPosition(line.position() + 8);
        cursor.setPosition(line.position() + 12, QTextCursor::KeepAnchor);
        FMemo->setTextCursor(cursor);
    }
    // The painted colour at the middle of the selected blanks (or of the same spot of line
    // `line`), one pixel below the strip's top.
    QColor PixelAt(int line)
    {
        const QImage image = FMemo->viewport()->grab().toImage();
        const QString text = FMemo->document()->findBlockByNumber(3).text();
        // The first ten characters end after the second blank, so x lands inside the selection;
        // ScrollX is subtracted so the point follows horizontal scrolling.
        const int x = FMemo->fontMetrics().horizontalAdvance(text.left(10)) + 1 - FMemo->ScrollX();
        const int y = (line - FMemo->ScrollY()) * FMemo->LineHeight() + 2;
        // The grab is in device pixels, so logical coordinates are scaled by its ratio.
        return image.pixelColor(x * image.devicePixelRatio(), y * image.devicePixelRatio());
    }

    QWidget FWindow;
    TKsMemo *FMemo = nullptr;
    QLineEdit *FOther = nullptr;
};

TEST_F(KsMemoTest, LinesAndSelectionArePaintedInTheirColours)
{
    struct Case
    {
        const char *name;
        bool focused;
        bool hideSelection;
        QColor selected;
    };
    const Case cases[] = {
            {"focused", true, false, kSelection},
            {"unfocused, selection kept", false, false, kSelection},
            {"unfocused, selection hidden", false, true, kLineColor},
            {"focused, selection hidden", true, true, kSelection},
    };
    SelectBlanks();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FMemo->SetHideSelection(c.hideSelection);
        (c.focused ? static_cast<QWidget *>(FMemo) : FOther)->setFocus();
        EXPECT_EQ(PixelAt(3), c.selected);
        EXPECT_EQ(PixelAt(2), QColor(Qt::white));
        EXPECT_EQ(PixelAt(4), QColor(Qt::white));
    }
    // Scrolled, the coloured line follows its text.
    FMemo->SetScrollY(2);
    EXPECT_EQ(PixelAt(2), QColor(Qt::white));
    FMemo->setTextCursor(QTextCursor(FMemo->document()->findBlockByNumber(3)));
    FMemo->SetScrollY(2);
    EXPECT_EQ(PixelAt(3), kLineColor);
}

TEST_F(KsMemoTest, TheAreaBelowTheLastLineHasTheMemoColour)
{
    FMemo->setPlainText("one\ntwo");
    FMemo->OnDrawLine = [](QObject *, int, QColor &color) { color = kLineColor; };
    const QImage image = FMemo->viewport()->grab().toImage();
    // Two lines end at twice the line height plus a small margin, so four pixels past that lies
    // below all text.
    const int below = 2 * FMemo->LineHeight() + 4;
    // Row 0 has the memo colour while row 3 already lies inside the first line.
    EXPECT_EQ(image.pixelColor(5, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(5, 3), kLineColor);
    EXPECT_EQ(image.pixelColor(5, below), QColor(Qt::white));
}

TEST_F(KsMemoTest, ScrollingAndLineChangesAreReported)
{
    QStringList events;
    FMemo->OnScrollVert = [&](QObject *) { events.append("vert"); };
    FMemo->OnScrollHorz = [&](QObject *) { events.append("horz"); };
    FMemo->OnLineChange = [&](QObject *) {
        events.append(QStringLiteral("line %1").arg(FMemo->CurrentLine()));
    };
    FMemo->setFocus();
    // Each Down moves the caret one line and reports the new line number.
    TypeKeys("{DOWN}{DOWN}");
    EXPECT_EQ(events, QStringList({"line 1", "line 2"}));
    events.clear();

    // A click on a painted line puts the caret on it.
    const QPoint onLine5(20,
                         (5 - FMemo->ScrollY()) * FMemo->LineHeight() + 1
                                 + FMemo->LineHeight() / 2);
    QTest::mouseClick(FMemo->viewport(), Qt::LeftButton, Qt::NoModifier, onLine5);
    EXPECT_EQ(events, QStringList({"line 5"}));
    events.clear();

    FMemo->SetScrollY(4);
    EXPECT_EQ(FMemo->ScrollY(), 4);
    // Setting the same position again reports nothing, so only one vert event is recorded.
    FMemo->SetScrollY(4);
    EXPECT_EQ(events, QStringList({"vert"}));
    events.clear();

    FMemo->moveCursor(QTextCursor::End);
    QTest::keyClicks(FMemo, QString(80, u'x'));
    EXPECT_GT(FMemo->ScrollX(), 0);
    EXPECT_TRUE(events.contains("horz"));
    EXPECT_TRUE(events.contains("line 19"));
    events.clear();

    // With a selection, the current line is the one its start is on.
    QTextCursor cursor(FMemo->document()->findBlockByNumber(19));
    cursor.setPosition(FMemo->document()->findBlockByNumber(7).position(), QTextCursor::KeepAnchor);
    FMemo->setTextCursor(cursor);
    EXPECT_EQ(FMemo->CurrentLine(), 7);
}

} // namespace
