/*
 * Tests the side-by-side diff view: how it lines up two texts with blank filler rows and numbers
 * them. It checks the backgrounds the rendered editors show for deleted, added and changed text.
 * It also covers moving between changes with Alt+Up/Down while both editors scroll together, and
 * the ignore-case and ignore-blanks rules. Helpers find the pixel rectangle of a character or a
 * line's end and measure what share of it has a given colour.
 */
#include "basalt/controls/DiffView.h"

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

// The share of the pixels of a character cell (or of a line's empty end) that have `color`.
double ColorShare(const QImage &image, const QRect &cell, const QColor &color)
{
    // Bounds are inclusive, matching QRect's right and bottom. An empty rectangle gives 0 instead
    // of dividing by zero.
    int hits = 0, all = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            ++all;
            hits += image.pixelColor(x, y) == color;
        }
    return all ? double(hits) / all : 0;
}

// The cell of character `pos` of displayed line `line`, in the editor's viewport.
QRect Cell(DiffEditor *editor, int line, int pos)
{
    QTextCursor cursor(editor->document()->findBlockByNumber(line));
    cursor.setPosition(cursor.position() + pos);
    const QRect left = editor->cursorRect(cursor);
    cursor.movePosition(QTextCursor::Right);
    const QRect right = editor->cursorRect(cursor);
    // The cell lies between the caret rectangles before and after the character, one pixel in from
    // each, so caret edges are left out.
    return QRect(QPoint(left.left() + 1, left.top()), QPoint(right.left() - 1, left.bottom()));
}

QRect LineEnd(DiffEditor *editor, int line)
{
    const QRect first = Cell(editor, line, 0);
    // A 30-pixel strip ending 10 pixels before the viewport's right edge, past the short texts, so
    // only background is sampled.
    return QRect(editor->viewport()->width() - 40, first.top(), 30, first.height());
}

// "keep" and "keep2" match, "abcd"/"abXd" differ at character 2, "gone" is deleted and "added" is
// appended.
const QString OldText = QStringLiteral("keep\nabcd\ngone\nkeep2\n");
const QString NewText = QStringLiteral("keep\nabXd\nkeep2\nadded\n");

} // namespace

TEST(DiffView, AlignsLinesAndNumbersThem)
{
    DiffView view;
    ASSERT_TRUE(view.SetTexts(OldText, NewText));
    EXPECT_EQ(view.OldEditor()->toPlainText(), QStringLiteral("keep\nabcd\ngone\nkeep2\n"));
    EXPECT_EQ(view.NewEditor()->toPlainText(), QStringLiteral("keep\nabXd\n\nkeep2\nadded"));
    // A number of 0 marks a filler row: new row 2 faces "gone", and old row 4 faces "added".
    const int oldNumbers[] = {1, 2, 3, 4, 0};
    const int newNumbers[] = {1, 2, 0, 3, 4};
    for (int line = 0; line < 5; ++line) {
        EXPECT_EQ(view.LineNumber(line, false), oldNumbers[line]) << line;
        EXPECT_EQ(view.LineNumber(line, true), newNumbers[line]) << line;
    }
    const TDiffStats s = view.LineDiff().DiffStats();
    EXPECT_EQ(s.matches, 2);
    EXPECT_EQ(s.modifies, 1);
    EXPECT_EQ(s.deletes, 1);
    EXPECT_EQ(s.adds, 1);
}

TEST(DiffView, ColoursOnTheRenderedView)
{
    DiffView view;
    view.resize(700, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.SetTexts(OldText, NewText));
    QCoreApplication::processEvents();
    const QImage left = view.OldEditor()->viewport()->grab().toImage();
    const QImage right = view.NewEditor()->viewport()->grab().toImage();
    view.grab().save(QStringLiteral("/tmp/diffview.png"));

    const QColor add(204, 255, 204), del(204, 204, 255), modify(255, 199, 199);
    const QColor base = view.OldEditor()->palette().color(QPalette::Base);
    // A sample passes when over half its pixels have the colour, so glyph pixels don't spoil it.
    // On the modified line only changed characters are coloured; its end stays base.
    const struct
    {
        const char *what;
        const QImage &image;
        QRect cell;
        QColor color;
    } samples[] = {
            {"deleted line", left, Cell(view.OldEditor(), 2, 1), del},
            {"deleted line's end", left, LineEnd(view.OldEditor(), 2), del},
            {"filler for the deleted line", right, LineEnd(view.NewEditor(), 2), del},
            {"added line", right, Cell(view.NewEditor(), 4, 1), add},
            {"added line's end", right, LineEnd(view.NewEditor(), 4), add},
            {"changed character, first text", left, Cell(view.OldEditor(), 1, 2), modify},
            {"changed character, second text", right, Cell(view.NewEditor(), 1, 2), modify},
            {"unchanged character of the modified line", left, Cell(view.OldEditor(), 1, 1), base},
            {"modified line's end", left, LineEnd(view.OldEditor(), 1), base},
            {"unchanged line", left, Cell(view.OldEditor(), 0, 1), base},
    };
    for (const auto &sample : samples) {
        ASSERT_FALSE(sample.cell.isEmpty()) << sample.what;
        EXPECT_GT(ColorShare(sample.image, sample.cell, sample.color), 0.5) << sample.what;
    }
}

TEST(DiffView, ChangeCommandsAndSynchronisedScrolling)
{
    QStringList oldLines, newLines;
    for (int i = 0; i < 300; ++i) {
        oldLines << QStringLiteral("line %1").arg(i);
        newLines << (i == 100 || i == 101 || i == 250 ? QStringLiteral("changed %1").arg(i)
                                                      : QStringLiteral("line %1").arg(i));
    }
    newLines.insert(200, QStringLiteral("inserted"));
    DiffView view;
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.SetLines(oldLines, newLines));
    view.OldEditor()->setFocus();

    const int stops[] = {100, 200, 251};
    for (int stop : stops) {
        QTest::keyClick(view.OldEditor(), Qt::Key_Down, Qt::AltModifier);
        EXPECT_EQ(view.CurrentLine(), stop);
        EXPECT_EQ(view.NewEditor()->textCursor().blockNumber(), stop);
        EXPECT_EQ(view.OldEditor()->verticalScrollBar()->value(),
                  view.NewEditor()->verticalScrollBar()->value());
    }
    // There is no change after the last stop, and none before the first.
    EXPECT_FALSE(view.NextChange());
    QTest::keyClick(view.NewEditor(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(view.CurrentLine(), 200);
    QTest::keyClick(view.NewEditor(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(view.CurrentLine(), 100);
    EXPECT_FALSE(view.PreviousChange());

    // Scrolling one editor moves the other to the same value.
    view.NewEditor()->verticalScrollBar()->setValue(37);
    EXPECT_EQ(view.OldEditor()->verticalScrollBar()->value(), 37);
}

TEST(DiffView, IgnoreRulesAndEqualHashes)
{
    DiffView view;
    view.SetIgnoreCase(true);
    view.SetIgnoreBlanks(true);
    // "A b"/"ab" match with blanks ignored and "x"/"X" with case ignored, giving 2 matches.
    ASSERT_TRUE(view.SetTexts(QStringLiteral("A b\nx\n"), QStringLiteral("ab\nX\n")));
    EXPECT_EQ(view.LineDiff().DiffStats().matches, 2);

    // "аб" and "01" hash alike but are different lines.
    DiffView exact;
    ASSERT_TRUE(exact.SetTexts(QStringLiteral(u"\u0430\u0431\n"), QStringLiteral("01\n")));
    EXPECT_EQ(exact.LineDiff().DiffStats().modifies, 1);
}
