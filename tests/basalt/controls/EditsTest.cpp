/*
 * Tests of the caption label a TNEdit keeps through Lab(), using real widget forms. They check
 * where the label is placed relative to the edit for each position and spacing, and how it follows
 * the edit's visibility, enabled state, parent and lifetime. They also check when the label exists
 * at all and that SetLab copies the settings. Each test sets properties through Lab(), then reads
 * the created label control back through Label() and compares its geometry and state.
 */
#include "basalt/controls/NLib.Edits.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(NEditLabel, StandsBesideTheEditAtItsPosition)
{
    // One placement to check: the label position and spacing to set, and the rule that gives the
    // expected top-left corner.
    struct Case
    {
        const char *name;
        TLabelPosition position;
        int spacing;
        // The label's expected top-left from the edit's geometry and the label's size.
        std::function<QPoint(const QRect &edit, const QSize &label)> place;
    };
    // With the edit at (150, 60) sized 120 x 24, "right" expects the label at (274, 64), and at
    // (294, 94) after the move to (170, 90). The spacing -1 cases expect gaps of 3 above and
    // below, 8 on the left and 4 on the right, while a spacing of 10 replaces the right-hand gap
    // of 4.
    const Case cases[] = {
            {"above",
             lpAbove,
             -1,
             [](const QRect &e, const QSize &l) {
                 return QPoint(e.left(), e.top() - l.height() - 3);
             }},
            {"below",
             lpBelow,
             -1,
             [](const QRect &e, const QSize &) {
                 return QPoint(e.left(), e.top() + e.height() + 3);
             }},
            {"left",
             lpLeft,
             -1,
             [](const QRect &e, const QSize &l) {
                 return QPoint(e.left() - l.width() - 8, e.top() + 4);
             }},
            {"right",
             lpRight,
             -1,
             [](const QRect &e, const QSize &) {
                 return QPoint(e.left() + e.width() + 4, e.top() + 4);
             }},
            {"right with a spacing",
             lpRight,
             10,
             [](const QRect &e, const QSize &) {
                 return QPoint(e.left() + e.width() + 10, e.top() + 4);
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget form;
        auto *edit = new TNEdit(&form);
        edit->setGeometry(150, 60, 120, 24);
        form.show();
        edit->Lab()->SetCaption(QStringLiteral("Сумма"));
        edit->Lab()->SetPosition(c.position);
        edit->Lab()->SetSpacing(c.spacing);
        TNEditLabel::TLabelControl *label = edit->Lab()->Label();
        ASSERT_NE(label, nullptr);
        // The label is a sibling of the edit: its parent is the edit's parent, not the edit.
        EXPECT_EQ(label->parentWidget(), &form);
        EXPECT_EQ(label->text(), QStringLiteral("Сумма"));
        EXPECT_EQ(label->pos(), c.place(edit->geometry(), label->size()));
        // The label moves with the edit.
        edit->move(170, 90);
        EXPECT_EQ(label->pos(), c.place(edit->geometry(), label->size()));
    }
}

TEST(NEditLabel, FollowsTheEditsVisibilityStateAndParent)
{
    QWidget form;
    QWidget panel(&form);
    auto *edit = new TNEdit(&form);
    edit->move(20, 40);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    edit->Lab()->SetCaption(QStringLiteral("&Номер"));
    edit->Lab()->SetStyle(lsBold);
    // A QPointer is used so the later checks can see when the label object itself is destroyed.
    QPointer<TNEditLabel::TLabelControl> label = edit->Lab()->Label();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->font().bold());
    // The ampersand in the caption marks a mnemonic, and the buddy being the edit means that
    // shortcut moves the focus to the edit.
    EXPECT_EQ(label->buddy(), edit);

    edit->hide();
    EXPECT_FALSE(label->isVisible());
    edit->show();
    EXPECT_TRUE(label->isVisible());
    edit->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    edit->setEnabled(true);
    // Reparenting a widget hides it, so the edit is shown again before the label's parent is
    // checked.
    edit->setParent(&panel);
    edit->show();
    EXPECT_EQ(label->parentWidget(), &panel);

    // No caption or not visible: no label.
    edit->Lab()->SetVisible(false);
    // SetVisible(false) destroys the label object rather than hiding it, so the QPointer turns
    // null.
    EXPECT_FALSE(label);
    edit->Lab()->SetVisible(true);
    ASSERT_NE(edit->Lab()->Label(), nullptr);
    edit->Lab()->SetCaption(QString());
    EXPECT_EQ(edit->Lab()->Label(), nullptr);

    // The label goes with its edit.
    edit->Lab()->SetCaption(QStringLiteral("Номер"));
    label = edit->Lab()->Label();
    delete edit;
    EXPECT_FALSE(label);
}

TEST(NEditLabel, AssigningCopiesTheSettings)
{
    QWidget form;
    TNEdit source(&form);
    source.Lab()->SetCaption(QStringLiteral("Дата"));
    source.Lab()->SetPosition(lpLeft);
    TNEdit target(&form);
    // SetLab takes its settings from another edit's label, and the target builds its own label
    // control from them.
    target.SetLab(*source.Lab());
    ASSERT_NE(target.Lab()->Label(), nullptr);
    EXPECT_EQ(target.Lab()->Position(), lpLeft);
    EXPECT_EQ(target.Lab()->Label()->text(), QStringLiteral("Дата"));
}

} // namespace
