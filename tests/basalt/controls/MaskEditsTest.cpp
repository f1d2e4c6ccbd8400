/*
 * Tests the masked edits and the multi-segment mask edit container inside a real, active window,
 * so that moving the focus away runs their validation. Form lays the control out above a
 * QLineEdit. Show must be called before Leave, which moves the focus to that QLineEdit and
 * processes events so that any error dialog reaches the DialogLog. TypeKeys sends key sequences,
 * with tokens such as {BS}, {PASTE}, {F3} and {ALL}. ContainerTest builds a container with two
 * segments in its own window and reaches each segment as a TMaskEditEx child. Event handlers are
 * assigned as lambdas that record positions and values for the expectations.
 */
#include "basalt/controls/KsMaskEdit.h"
#include "basalt/controls/KsMaskEditContainer.h"
#include "tests/basalt/controls/DialogTestSupport.h"

#include <QClipboard>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QString kMaskError = QStringLiteral(
        "Неверное значение. Нажмите клавишу Escape для отмены ввода");

// An active window with the control under test and an edit after it to leave it for.
struct Form
{
    void Show(QWidget *control)
    {
        auto *layout = new QVBoxLayout(&Window);
        layout->addWidget(control);
        Other = new QLineEdit(&Window);
        layout->addWidget(Other);
        Window.show();
        Window.activateWindow();
        // A failed assertion inside this helper ends only Show, not the calling test, which then
        // runs on with an inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }
    // Moves the focus to the edit after the control and lets a reported error reach the log.
    void Leave()
    {
        Other->setFocus(Qt::TabFocusReason);
        // The focus change, and any dialog it raises, is handled here, before the caller reads the
        // focus or the log.
        QCoreApplication::processEvents();
    }

    QWidget Window;
    QLineEdit *Other = nullptr;
};

TEST(KsMaskEditTest, LeavingValidatesOnlyWhatIsNotBlankAndNotVetoed)
{
    struct Case
    {
        const char *name;
        const char *keys;
        bool veto;
        bool reported;
    };
    // The mask has four digit places. "12" leaves two of them blank and is reported, while "1234"
    // fills them. Typing both digits and erasing them again gives blank text, which is not checked
    // at all.
    const Case cases[] = {
            {"half typed", "12", false, true},
            {"half typed, vetoed", "12", true, false},
            {"typed and erased again", "12{BS}{BS}", false, false},
            {"filled", "1234", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DialogLog dialogs;
        Form form;
        auto *edit = new TKsMaskEdit;
        edit->SetEditMask("00-00;0;_");
        form.Show(edit);
        edit->setFocus();
        int asked = 0;
        // The handler counts its calls and writes the case's veto through the reference.
        edit->OnBeforeValidate = [&](QObject *sender, bool &validate) {
            EXPECT_EQ(sender, edit);
            ++asked;
            validate = !c.veto;
        };
        TypeKeys(c.keys);
        form.Leave();
        // After a reported error the focus stays in the edit; in every other case it moves on to
        // Other.
        EXPECT_EQ(edit->hasFocus(), c.reported);
        const QList<QJsonObject> lines = dialogs.Lines();
        ASSERT_EQ(lines.size(), c.reported ? 1 : 0);
        if (c.reported) {
            EXPECT_EQ(lines[0]["text"].toString(), kMaskError);
        }
        // Blank text never gets as far as asking.
        EXPECT_EQ(asked, edit->Text().trimmed().isEmpty() ? 0 : 1);
    }
}

// The platform TMaskEdit reports the erased, blank text that TKsMaskEdit lets pass in the cases
// above.
TEST(KsMaskEditTest, ThePlatformEditRaisesWhereTheBlankOneDoesNot)
{
    DialogLog dialogs;
    Form form;
    auto *edit = new TMaskEdit;
    edit->SetEditMask("00-00;0;_");
    form.Show(edit);
    edit->setFocus();
    TypeKeys("12{BS}{BS}");
    form.Leave();
    EXPECT_EQ(dialogs.Lines().size(), 1);
}

TEST(KsMaskEditTest, PasteMarksModifiedAndRaisesOneChange)
{
    Form form;
    auto *edit = new TKsMaskEdit;
    // The mask puts three digit places between literal brackets. Pasting "495 12" puts 495 in
    // those places and 12 in the next two, leaving the caret at 7, just after "(495)12".
    edit->SetEditMask("!\\(999\\)000-0000;1;_");
    form.Show(edit);
    edit->setFocus();
    int changes = 0;
    edit->OnChange = [&](QObject *) { ++changes; };
    QGuiApplication::clipboard()->setText("495 12");
    TypeKeys("{PASTE}");
    EXPECT_EQ(edit->EditText(), "(495)12_-____");
    EXPECT_EQ(edit->SelStart(), 7);
    EXPECT_TRUE(edit->Modified());
    EXPECT_EQ(changes, 1);

    // After the program's SetText the edit is not modified, and a paste into the read-only edit
    // leaves both the empty template and that state unchanged.
    edit->SetText("");
    edit->SetReadOnly(true);
    TypeKeys("{PASTE}");
    EXPECT_EQ(edit->EditText(), "(___)___-____");
    EXPECT_FALSE(edit->Modified());
}

// A container of two segments (two digits, up to three digits) in a window.
class ContainerTest : public ::testing::Test, public Form
{
protected:
    void SetUp() override
    {
        FContainer = new TKsMaskEditContainer;
        // Segment 0 needs two digits; segment 1 takes up to three.
        FContainer->Init({"00;0;_", "999;0;_"});
        Show(FContainer);
        FContainer->SetFocus();
        ASSERT_TRUE(Segment(0)->hasFocus());
    }
    // The n-th TMaskEditEx child is taken as the n-th segment, so the order of findChildren must
    // follow the order of the masks given to Init.
    TMaskEditEx *Segment(int index) { return FContainer->findChildren<TMaskEditEx *>()[index]; }

    TKsMaskEditContainer *FContainer = nullptr;
};

TEST_F(ContainerTest, TheCaretRunsAcrossSegmentsWhileTypingAndOnBackspace)
{
    // Filling segment 0 moves the caret to the start of segment 1, and CurrentPos follows it.
    TypeKeys("12");
    ASSERT_TRUE(Segment(1)->hasFocus());
    EXPECT_EQ(Segment(1)->SelStart(), 0);
    EXPECT_EQ(FContainer->CurrentPos(), 1);

    // A backspace at the start of segment 1 goes back and removes the last digit of segment 0,
    // leaving "1_".
    TypeKeys("{BS}");
    ASSERT_TRUE(Segment(0)->hasFocus());
    EXPECT_EQ(Segment(0)->EditText(), "1_");
    TypeKeys("5");
    ASSERT_TRUE(Segment(1)->hasFocus());
    // Left arrows move within segment 1 until its start; one more crosses into segment 0.
    TypeKeys("34{LEFT}{LEFT}");
    EXPECT_TRUE(Segment(1)->hasFocus());
    TypeKeys("{LEFT}");
    EXPECT_TRUE(Segment(0)->hasFocus());
    EXPECT_EQ(Segment(0)->SelStart(), 1);
    TypeKeys("{RIGHT}");
    EXPECT_TRUE(Segment(1)->hasFocus());
    EXPECT_EQ(FContainer->DelimitedText(), "15,34");

    // "." where a digit is wanted goes on; in the last segment, filling it keeps the focus.
    FContainer->SelectControl(0);
    Segment(0)->SetCursor(0);
    // "7" overwrites the first digit of "15", and "." then moves on to segment 1 instead of being
    // refused.
    TypeKeys("7.");
    EXPECT_TRUE(Segment(1)->hasFocus());
    Segment(1)->SetCursor(0);
    TypeKeys("999");
    EXPECT_TRUE(Segment(1)->hasFocus());
    EXPECT_EQ(FContainer->DelimitedText(), "75,999");
}

TEST_F(ContainerTest, ButtonsF3AndDoubleClickReportTheirPosition)
{
    QList<int> clicks;
    FContainer->OnButtonClick = [&](QObject *sender, int pos) {
        EXPECT_EQ(sender, FContainer);
        clicks.append(pos);
    };
    // After "12" the focus is in segment 1, so F3 reports 1. The double-click reports 0, and the
    // second tool button reports 1 and focuses segment 1.
    TypeKeys("12{F3}");
    QTest::mouseDClick(Segment(0), Qt::LeftButton);
    QToolButton *button = FContainer->findChildren<QToolButton *>()[1];
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(Segment(1)->hasFocus());
    EXPECT_EQ(clicks, QList<int>({1, 0, 1}));

    // A read-only segment reports neither F3 nor a double-click, and its button is disabled.
    FContainer->SetReadOnlyByPos(1, true);
    clicks.clear();
    FContainer->SelectControl(1);
    TypeKeys("{F3}");
    QTest::mouseDClick(Segment(1), Qt::LeftButton);
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(ContainerTest, ChangesAndValuesAreReportedByPosition)
{
    QStringList events;
    FContainer->OnEditChanged = [&](QObject *, int pos, const QString &value) {
        events.append(QStringLiteral("edit %1 '%2'").arg(pos).arg(value));
    };
    FContainer->OnValueChanged = [&](QObject *, int pos, const QString &old, const QString &value) {
        EXPECT_TRUE(FContainer->ByUser());
        events.append(QStringLiteral("value %1 '%2'->'%3'").arg(pos).arg(old, value));
    };
    // SetText raises none of the recorded events, since the first expected event comes from
    // typing.
    FContainer->SetText({"11", "222"});
    // Filling the first segment leaves it for the second, which is empty at the key's release
    // only when it is; the second segment keeps its assigned value.
    TypeKeys("34");
    // For segment 0, the value change with its old value comes before the edit change.
    EXPECT_EQ(events, QStringList({"value 0 '11'->'34'", "edit 0 '34'"}));
    events.clear();

    // An emptied segment is reported at the key's release; leaving it reports the value.
    TypeKeys("{ALL}{BS}");
    EXPECT_EQ(events, QStringList({"edit 1 ''"}));
    events.clear();
    Leave();
    EXPECT_EQ(events, QStringList({"value 1 '222'->''", "edit 1 ''"}));

    // The values assigned by the program are the old values; GetText keeps the array's size.
    QStringList values(3, "x");
    // The third entry, past the two segments, is blanked rather than left as "x".
    FContainer->GetText(values);
    EXPECT_EQ(values, QStringList({"34", "", ""}));
    EXPECT_FALSE(FContainer->IsEmpty());
    FContainer->Clear();
    EXPECT_TRUE(FContainer->IsEmpty());
}

TEST_F(ContainerTest, BeforeValidateIsAskedPerPosition)
{
    DialogLog dialogs;
    QList<int> asked;
    FContainer->OnBeforeValidate = [&](QObject *, int pos, bool &validate) {
        asked.append(pos);
        validate = false;
    };
    // One digit leaves segment 0 half filled; leaving the container asks about position 0 only.
    TypeKeys("1");
    Leave();
    // Vetoed: a half-filled first segment may be left.
    EXPECT_TRUE(Other->hasFocus());
    EXPECT_EQ(asked, QList<int>({0}));
    EXPECT_TRUE(dialogs.Lines().isEmpty());

    FContainer->OnBeforeValidate = nullptr;
    FContainer->SelectControl(0);
    Segment(0)->SetCursor(1);
    // The backspace removes the digit before the caret and "2" takes its place, so segment 0 is
    // half filled again, this time without a veto.
    TypeKeys("{BS}2");
    Leave();
    EXPECT_TRUE(Segment(0)->hasFocus());
    ASSERT_EQ(dialogs.Lines().size(), 1);
    EXPECT_EQ(dialogs.Lines()[0]["text"].toString(), kMaskError);
}

TEST_F(ContainerTest, ValidateNamesAndFocusesTheFirstFailingPosition)
{
    FContainer->SetText({"12", "345"});
    // Only "345" at position 1 is rejected.
    FContainer->OnValidate = [](QObject *, int pos, const QString &value, bool &valid) {
        valid = pos != 1 || value != "345";
    };
    Other->setFocus();
    // Validate names the failing position in its message and moves the focus to that segment, even
    // though Other had it.
    EXPECT_EQ(MessageOf([&] { FContainer->Validate(); }),
              "Exception: Значение не найдено в справочнике для позиции 1");
    EXPECT_TRUE(Segment(1)->hasFocus());

    FContainer->SetText({"1", "999"});
    // "1" half fills the two-digit segment 0, so position 0 fails even though the handler accepts
    // it.
    EXPECT_EQ(MessageOf([&] { FContainer->Validate(); }),
              "Exception: Значение не найдено в справочнике для позиции 0");
    EXPECT_TRUE(Segment(0)->hasFocus());

    FContainer->SetText({"12", "999"});
    EXPECT_NO_THROW(FContainer->Validate());
    // An index past the two segments raises a list-index error that carries the index.
    EXPECT_EQ(MessageOf([&] { FContainer->GetEditText(2); }),
              "EListError: List index out of bounds (2)");
}

TEST_F(ContainerTest, DelimitedTextSplitsAsAStringList)
{
    struct Case
    {
        const char *name;
        const char *text;
        QStringList values;
    };
    // SetDelimitedText splits like a string list: commas or blanks separate items, quotes group
    // them, items beyond the two segments are dropped, and a missing item clears its segment.
    // DelimitedText joins the values back with commas and no quotes.
    const Case cases[] = {
            {"a third item is ignored", "ab,cd,ef", {"ab", "cd"}},
            {"a blank separates", "ab cd", {"ab", "cd"}},
            {"quotes group", "\"a b\",c", {"a b", "c"}},
            {"one item", "ab", {"ab", ""}},
    };
    FContainer->Init({"cccc", "cccc"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FContainer->Clear();
        FContainer->SetDelimitedText(c.text);
        QStringList values(2);
        FContainer->GetText(values);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(FContainer->DelimitedText(), c.values.join(','));
    }
}

TEST_F(ContainerTest, ReadOnlySegmentsAreSkippedAndColourTheContainer)
{
    FContainer->Init({"0", "0", "0"});
    FContainer->SetReadOnlyByPos(1, true);
    EXPECT_FALSE(FContainer->ReadOnly());
    EXPECT_TRUE(FContainer->TabStop());
    FContainer->SetFocus();
    // Typing "1" fills segment 0, and the caret skips read-only segment 1 for segment 2.
    TypeKeys("1");
    EXPECT_TRUE(FContainer->findChildren<TMaskEditEx *>().value(2)->hasFocus());

    // With all segments read-only, the container is itself read-only, out of the tab order and
    // painted with the Button role. One editable segment turns it back, with the Base role.
    FContainer->SetReadOnly(true);
    EXPECT_TRUE(FContainer->ReadOnly());
    EXPECT_FALSE(FContainer->TabStop());
    EXPECT_EQ(FContainer->backgroundRole(), QPalette::Button);
    FContainer->SetReadOnlyByPos(0, false);
    EXPECT_FALSE(FContainer->ReadOnly());
    EXPECT_EQ(FContainer->backgroundRole(), QPalette::Base);
}

} // namespace
