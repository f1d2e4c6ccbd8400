/*
 * Tests the label, group box and panel controls, each built standalone and checked through its
 * public accessors. The label tests compare the painted text with per-character widths from
 * SummedWidth: a shortened caption must be the longest caption prefix that still fits the label's
 * width once "..." is added. The group box test checks which radio button it reports as checked,
 * and that enabling or disabling the box reaches its children. The panel test checks which
 * coordinates InheritedPosition reports against an ancestor's bounds, and that the inherited_Top
 * and inherited_Left properties move the panel.
 */
#include "basalt/controls/KsGroupBox.h"
#include "basalt/controls/KsLabel.h"
#include "basalt/controls/KsPanel.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QString kCaption = QStringLiteral("Код бюджетной классификации расходов");

// The width the label's measurement gives a text: its characters one by one.
int SummedWidth(const QWidget &label, const QString &text)
{
    int width = 0;
    for (QChar c : text)
        width += label.fontMetrics().horizontalAdvance(c);
    return width;
}

TEST(TKsLabelTest, ShortensToItsWidthAroundTheCaptionsWidth)
{
    TKsLabel probe;
    // full is the caption's per-character width and anchors every case: at full or full + 10 the
    // caption must stay whole, while at full - 1 it must already be shortened.
    const int full = SummedWidth(probe, kCaption);
    struct Case
    {
        const char *name;
        int width;
        bool shortened;
    };
    // The last case leaves room for "..." alone, so the expected prefix may be empty; the check
    // below then needs the first letter plus the dots to overflow.
    const Case cases[] = {
            {"wider than the caption", full + 10, false},
            {"exactly the caption", full, false},
            {"one pixel short", full - 1, true},
            {"a third of the caption", full / 3, true},
            {"room for the dots only", 3 * probe.fontMetrics().horizontalAdvance('.'), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKsLabel label;
        // Auto-size is off so that resize fixes the width; an auto-sized label instead grows to
        // fit its caption, as the last label test expects.
        label.SetAutoSize(false);
        label.SetCaption(kCaption);
        label.SetHint(QStringLiteral("Двадцать знаков"));
        label.resize(c.width, 20);
        const QString painted = label.LabelText();
        EXPECT_EQ(label.Caption(), kCaption);
        // Caption keeps the full text, while the widget's own text is the shortened, painted one.
        EXPECT_EQ(label.text(), painted);
        if (!c.shortened) {
            EXPECT_EQ(painted, kCaption);
            continue;
        }
        ASSERT_TRUE(painted.endsWith("...")) << painted.toStdString();
        const QString prefix = painted.chopped(3);
        EXPECT_TRUE(kCaption.startsWith(prefix));
        EXPECT_LE(SummedWidth(label, painted), c.width);
        // The longest prefix that fits: one more letter would not.
        EXPECT_GT(SummedWidth(label, kCaption.left(prefix.size() + 1) + "..."), c.width);
        // A shortened label's tooltip is the full caption, then a newline, then the hint.
        EXPECT_EQ(label.toolTip(), kCaption + "\nДвадцать знаков");
    }
}

TEST(TKsLabelTest, FollowsResizesAndCaptionChanges)
{
    TKsLabel label;
    label.SetAutoSize(false);
    label.SetCaption(kCaption);
    label.resize(60, 20);
    EXPECT_TRUE(label.LabelText().endsWith("..."));
    // One pixel beyond the summed width is enough to show the whole caption again.
    label.resize(SummedWidth(label, kCaption) + 1, 20);
    EXPECT_EQ(label.LabelText(), kCaption);
    label.SetCaption(QStringLiteral("Код"));
    EXPECT_EQ(label.LabelText(), "Код");
    // With no hint set, the tooltip of an unshortened label is its caption alone.
    EXPECT_EQ(label.toolTip(), "Код");
}

TEST(TKsLabelTest, AutoSizedGrowsWithTheCaptionAndKeepsItsHint)
{
    TKsLabel label;
    label.SetHint(QStringLiteral("Подсказка"));
    label.SetCaption(kCaption);
    EXPECT_EQ(label.LabelText(), kCaption);
    EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(kCaption));
    // An auto-sized label is not shortened, and its tooltip shows only its hint.
    EXPECT_EQ(label.toolTip(), "Подсказка");
}

TEST(TKsGroupBoxTest, PassesItsEnabledStateToItsChildrenAndReportsTheCheckedButton)
{
    TKsGroupBox box(QStringLiteral("Период"));
    box.SetBoxStyle(bsTopLine);
    auto *layout = new QVBoxLayout(&box);
    auto *month = new QRadioButton(QStringLiteral("Месяц"), &box);
    auto *year = new QRadioButton(QStringLiteral("Год"), &box);
    auto *edit = new QLineEdit(&box);
    layout->addWidget(month);
    layout->addWidget(year);
    layout->addWidget(edit);
    EXPECT_EQ(box.CheckedControl(), nullptr);
    year->setChecked(true);
    EXPECT_EQ(box.CheckedControl(), year);

    // The edit is disabled on its own beforehand; enabling the box is expected to enable it too,
    // so the box does not keep the child's own state.
    edit->setEnabled(false);
    box.SetEnabled(true);
    EXPECT_TRUE(edit->isEnabled());
    box.SetEnabled(false);
    for (QWidget *child : {static_cast<QWidget *>(month),
                           static_cast<QWidget *>(year),
                           static_cast<QWidget *>(edit)})
        EXPECT_FALSE(child->isEnabled());
}

TEST(TKsPanelTest, StoresItsPositionWhenAnInheritedFormResizedItInPlace)
{
    struct Case
    {
        const char *name;
        QRect inherited;
        std::optional<int> top;
        std::optional<int> left;
    };
    const QRect ancestorBounds(10, 20, 100, 50);
    // Top is reported only when the top edge matches the ancestor's 20 and the height differs, and
    // Left only when the left edge matches 10 and the width differs; a panel moved down from y 20
    // to 40 reports neither.
    const Case cases[] = {
            {"unchanged", ancestorBounds, std::nullopt, std::nullopt},
            {"taller in place", QRect(10, 20, 100, 80), 20, std::nullopt},
            {"wider in place", QRect(10, 20, 160, 50), std::nullopt, 10},
            {"taller and moved down", QRect(10, 40, 100, 80), std::nullopt, std::nullopt},
            {"both", QRect(10, 20, 160, 80), 20, 10},
    };
    TKsPanel ancestor;
    ancestor.setGeometry(ancestorBounds);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKsPanel panel;
        panel.setGeometry(c.inherited);
        const TKsPanel::TInheritedPosition position = panel.InheritedPosition(ancestor);
        EXPECT_EQ(position.Top, c.top);
        EXPECT_EQ(position.Left, c.left);
    }
    TKsPanel panel;
    // Setting the properties moves the panel: inherited_Top gives y 33 and inherited_Left gives x
    // 44.
    panel.setProperty("inherited_Top", 33);
    panel.setProperty("inherited_Left", 44);
    EXPECT_EQ(panel.pos(), QPoint(44, 33));
}

} // namespace
