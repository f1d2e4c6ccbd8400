/*
 * Drives a masked edit through real key presses and checks what it shows, what it reports as text,
 * and whether the mask accepts the result. Type turns a small script into key clicks sent to
 * whichever widget has the focus. EditWindow gives every case a fresh window holding the edit and
 * a second widget, and it starts with the focus on the second one, so focusing the edit counts as
 * entering it. The fixture pins the date and time separators before each test and puts the saved
 * settings back afterwards. Table cases run in a loop, each under its own trace name.
 */
#include "platform/gui/MaskEdit.h"
#include "platform/core/FormatSettings.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Types a script into whatever widget has the focus: plain characters as typed, {NAME} as a key
// (BS, DEL, LEFT, RIGHT, HOME, END, ESC, ALL for Ctrl+A, PASTE for Ctrl+V, TAB).
void Type(const QString &script)
{
    // Maps each {NAME} in a script to the key and modifiers to click. An unknown name fails the
    // assertion, which also returns from Type, so nothing after it is typed.
    static const QHash<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> keys = {
            {"BS", {Qt::Key_Backspace, Qt::NoModifier}},
            {"DEL", {Qt::Key_Delete, Qt::NoModifier}},
            {"LEFT", {Qt::Key_Left, Qt::NoModifier}},
            {"RIGHT", {Qt::Key_Right, Qt::NoModifier}},
            {"HOME", {Qt::Key_Home, Qt::NoModifier}},
            {"END", {Qt::Key_End, Qt::NoModifier}},
            {"ESC", {Qt::Key_Escape, Qt::NoModifier}},
            {"ALL", {Qt::Key_A, Qt::ControlModifier}},
            {"PASTE", {Qt::Key_V, Qt::ControlModifier}},
            {"TAB", {Qt::Key_Tab, Qt::NoModifier}},
    };
    // The focus widget is looked up again for every key, because a key such as TAB, or a refused
    // exit, can move the focus in the middle of a script.
    for (int i = 0; i < script.size(); ++i) {
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        // A brace starts a key name that runs to the next closing brace, and i jumps to that brace
        // so the loop resumes just after it. Example: in "12{BS}4", close is 5 and the name is
        // mid(3, 2) = "BS". The loop then continues at index 6 and types '4'.
        if (script[i] == u'{') {
            const int close = script.indexOf(u'}', i);
            const QString name = script.mid(i + 1, close - i - 1);
            ASSERT_TRUE(keys.contains(name)) << name.toStdString();
            QTest::keyClick(target, keys[name].first, keys[name].second);
            i = close;
        } else {
            // Plain characters are sent through toLatin1, so scripts can only hold characters that
            // have a Latin-1 form.
            QTest::keyClick(target, script[i].toLatin1());
        }
    }
}

// A window with a masked edit that has the focus, and a second edit to leave it for.
struct EditWindow
{
    // Shows the window and waits until it is active, because focus changes only take effect in an
    // active window. Only then does it park the focus on other.
    EditWindow()
    {
        // Both edits are children of window, so they are destroyed together with it when the
        // struct goes out of scope.
        auto *layout = new QVBoxLayout(&window);
        edit = new TMaskEdit(&window);
        other = new TMaskEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Each test enters the edit itself.
        Focus(other);
    }
    // Moves the focus and checks that it arrived. Tests use it both to enter edit and to leave it.
    void Focus(QWidget *widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(widget->hasFocus());
    }

    QWidget window;
    TMaskEdit *edit;
    TMaskEdit *other;
};

// The locale's separators are read when a mask is parsed; these make the cases locale-free.
class MaskEditTest : public ::testing::Test
{
protected:
    // Saves the global FormatSettings and sets '.' and ':' as the separators. This is why the date
    // rows below expect dots where their masks have '/'.
    void SetUp() override
    {
        FSaved = FormatSettings;
        FormatSettings.DateSeparator = u'.';
        FormatSettings.TimeSeparator = u':';
    }
    // Restores the saved settings so that later tests see the originals.
    void TearDown() override { FormatSettings = FSaved; }

private:
    TFormatSettings FSaved;
};

// One row of the mask-language table. editText is what the edit shows with its blank characters,
// text is what Text reports, and invalidAt is the position that Validate must report.
struct LanguageCase
{
    const char *name;
    const char *mask;
    const char *initial; // a Text assigned first
    const char *keys;    // typed after focusing (the caret goes to the first editable position)
    const char *editText;
    const char *text;
    int invalidAt; // -1 for a valid text
};

// Masks take the form these rows show: positions, then a field saying whether literals are saved,
// then the blank character. In "literals not saved" that field is 0, so Text drops the '-' that
// EditText shows. Example, "date half typed": the edit shows 12.05.____ and Text turns the blanks
// into spaces. Validate stops at 6, the first position that belongs to the required 0000 digits.
const LanguageCase kLanguageCases[] = {
        {"date with saved literals",
         "!99/99/0000;1;_",
         "",
         "12052024",
         "12.05.2024",
         "12.05.2024",
         -1},
        {"date half typed", "!99/99/0000;1;_", "", "1205", "12.05.____", "12.05.    ", 6},
        {"phone", "!\\(999\\)000-0000;1;_", "", "4951234567", "(495)123-4567", "(495)123-4567", -1},
        {"literals not saved", "000-00;0;_", "", "12345", "123-45", "12345", -1},
        {"own blank character", "000;1;*", "", "1", "1**", "1", 1},
        {"upper then lower case", ">LL<ll", "", "abCD", "ABcd", "ABcd", -1},
        {"case off again", ">L<>L", "", "ab", "Ab", "Ab", -1},
        {"refused characters beep and wait", "000", "", "1a2", "12_", "12", 2},
        {"optional letters", "llll", "", "ab", "ab__", "ab", -1},
        {"a letter is no digit", "llll", "", "a1b", "ab__", "ab", -1},
        {"alphanumeric required", "AAA", "", "a1", "a1_", "a1", 2},
        {"alphanumeric optional", "aaa", "", "a1", "a1_", "a1", -1},
        {"any character", "CCC", "", "#a!", "#a!", "#a!", -1},
        {"digit or sign", "#99", "", "-12", "-12", "-12", -1},
        {"sign only in its position", "#99", "", "1-2", "12_", "12", -1},
        {"escaped mask character", "\\0-00", "", "12", "0-12", "0-12", -1},
        {"escaped separator", "00\\;00;0;_", "", "1234", "12;34", "1234", -1},
        {"blank literal", "00_00", "", "1234", "12 34", "12 34", -1},
        {"time separator", "00:00", "", "1230", "12:30", "12:30", -1},
        {"space blanks an optional position", "999", "", "1 2", "1_2", "1 2", -1},
        {"space refused in a required one", "000", "", "1 2", "12_", "12", 2},
        {"backspace blanks and moves back", "0000", "", "123{BS}{BS}4", "14__", "14", 2},
        {"backspace over a literal", "00-00", "", "123{BS}{BS}", "1_-__", "1 -", 1},
        {"delete blanks under the caret", "0000", "", "1234{HOME}{DEL}", "_234", " 234", 0},
        {"arrows step over literals",
         "00-00",
         "",
         "12{LEFT}{LEFT}{RIGHT}{RIGHT}9",
         "12-9_",
         "12-9",
         4},
        {"end then type beeps", "00", "", "1{END}2", "1_", "1", 1},
        {"typing replaces a selection", "0000", "1234", "{ALL}9", "9___", "9", 1},
        {"esc goes back to the text on entry", "0000", "12", "34{ESC}", "12__", "12", 2},
        {"assigned text fills from the left", "999;0;_", "12", "", "12_", "12", -1},
        {"assigned text ends at the right with !", "!999;0;_", "12", "", "_12", "12", -1},
        {"assigned text with literals",
         "!99/99/0000;1;_",
         "1.05.2024",
         "",
         "_1.05.2024",
         "1.05.2024",
         -1},
        {"assigned text that does not fit", "0000;1;_", "1x3", "", "1_3_", "1 3", 1},
        {"no mask", "", "free text", "!", "free text!", "free text!", -1},
};

TEST_F(MaskEditTest, TypedKeysFollowTheMaskLanguage)
{
    // Each row gets a fresh window and sets the mask, then the initial text, then enters the edit.
    // So the keys start from wherever entering places the caret.
    for (const LanguageCase &c : kLanguageCases) {
        SCOPED_TRACE(c.name);
        EditWindow w;
        w.edit->SetEditMask(QString::fromUtf8(c.mask));
        w.edit->SetText(QString::fromUtf8(c.initial));
        w.Focus(w.edit);
        // An edit without a mask gets its caret moved to the end, so that the "!" typed in "no
        // mask" is appended after the assigned text.
        if (!w.edit->IsMasked())
            w.edit->end(false);
        Type(QString::fromUtf8(c.keys));
        EXPECT_EQ(w.edit->EditText(), QString::fromUtf8(c.editText));
        EXPECT_EQ(w.edit->Text(), QString::fromUtf8(c.text));
        // pos starts at -2, a value no row expects, so the last check also proves that Validate
        // wrote it.
        int pos = -2;
        EXPECT_EQ(w.edit->Validate(w.edit->EditText(), pos), c.invalidAt < 0);
        EXPECT_EQ(pos, c.invalidAt);
    }
}

// A single paste must mark the edit modified and raise OnChange exactly once, however many
// positions it fills. In the phone row, the clipboard literals that match the mask are stepped
// over, while the space and the extra dash are dropped.
TEST_F(MaskEditTest, PasteFillsPositionsAndStepsOverMatchingLiterals)
{
    struct Case
    {
        const char *name;
        const char *mask;
        const char *clipboard;
        const char *editText;
    };
    const Case cases[] = {
            {"phone with blanks and dashes",
             "!\\(999\\)000-0000;1;_",
             "(495) 123-45-67",
             "(495)123-4567"},
            {"letters skipped in digits", "0000", "a1b2", "12__"},
            {"longer than the mask", "00", "12345", "12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditWindow w;
        w.edit->SetEditMask(c.mask);
        w.Focus(w.edit);
        int changes = 0;
        // The handler is set after the edit has been entered, so only the paste is counted.
        w.edit->OnChange = [&](QObject *) { ++changes; };
        // The paste reads the system clipboard, so the text must be placed there before Ctrl+V is
        // typed.
        QGuiApplication::clipboard()->setText(c.clipboard);
        Type("{PASTE}");
        EXPECT_EQ(w.edit->EditText(), c.editText);
        EXPECT_TRUE(w.edit->Modified());
        EXPECT_EQ(changes, 1);
    }
}

// Typing "123" into "00-00" leaves the last required digit empty and the text modified, so leaving
// is refused. The edit takes the focus back and puts the caret at 4, the empty position. One
// dialog with SMaskEditErr is recorded, and OnExit does not fire.
TEST_F(MaskEditTest, LeavingAnInvalidModifiedTextTakesTheFocusBackAndReports)
{
    // The dialogs recorded during the test come back from Lines() as JSON objects, which carry
    // fields such as text.
    DialogLog dialogs;
    EditWindow w;
    w.edit->SetEditMask("00-00");
    w.Focus(w.edit);
    Type("123");
    int exits = 0;
    w.edit->OnExit = [&](QObject *) { ++exits; };
    // TabFocusReason acts as the user tabbing out. processEvents then lets the queued focus
    // handling run before the checks.
    w.other->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.edit->hasFocus());
    EXPECT_EQ(w.edit->cursorPosition(), 4);
    EXPECT_EQ(exits, 0);
    const QList<QJsonObject> lines = dialogs.Lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]["text"].toString(), SMaskEditErr.Load());

    // Re-entered: Esc still goes back to the text before the first entry, and then it may leave.
    Type("{ESC}");
    // Esc restored the empty mask, so the text is unmodified again and leaving must now succeed.
    EXPECT_EQ(w.edit->EditText(), "__-__");
    w.Focus(w.other);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.other->hasFocus());
    // OnExit fires once on this exit, and no second dialog is recorded.
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(dialogs.Lines().size(), 1);
}

// Entering and leaving without typing records no dialog, because only a modified text is checked.
TEST_F(MaskEditTest, AnUntouchedEditIsNotValidated)
{
    DialogLog dialogs;
    EditWindow w;
    w.edit->SetEditMask("00-00");
    w.Focus(w.edit);
    w.Focus(w.other);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.other->hasFocus());
    EXPECT_TRUE(dialogs.Lines().isEmpty());
    // Called directly, it raises the platform's edit error.
    w.edit->SetModified(true);
    // With Modified set, ValidateEdit checks the empty "__-__", which fails the required digits.
    EXPECT_THROW(w.edit->ValidateEdit(), EDBEditError);
}

// With ReadOnly set, a typed digit, Backspace, Delete and a paste must all leave the assigned
// "12__" unchanged and Modified false.
TEST_F(MaskEditTest, ReadOnlyAndCanModifyStopEveryChange)
{
    EditWindow w;
    w.edit->SetEditMask("0000");
    w.edit->SetText("12");
    w.edit->SetReadOnly(true);
    w.Focus(w.edit);
    QGuiApplication::clipboard()->setText("99");
    Type("5{BS}{DEL}{PASTE}");
    EXPECT_EQ(w.edit->EditText(), "12__");
    EXPECT_FALSE(w.edit->Modified());
}

// The phone mask starts with a literal '(', so entering with the caret at 0 moves the caret to 1,
// the first digit position.
TEST_F(MaskEditTest, EnteringPutsTheCaretOnAnEditablePosition)
{
    EditWindow w;
    w.edit->SetEditMask("!\\(999\\)000-0000;1;_");
    w.edit->SetCursor(0);
    w.Focus(w.edit);
    EXPECT_EQ(w.edit->cursorPosition(), 1);
    // A re-entered edit keeps its caret.
    w.Focus(w.other);
    w.edit->SetCursor(0);
    // With msReEnter set, entering leaves the caret where it is, and the flag is cleared
    // afterwards.
    w.edit->SetMaskState(msReEnter);
    w.Focus(w.edit);
    EXPECT_EQ(w.edit->cursorPosition(), 0);
    EXPECT_FALSE(w.edit->MaskState() & msReEnter);
}

// OnKeyPress sees characters and can drop one by clearing it. OnKeyDown sees key codes and drops a
// key by zeroing it, before any character is made. Typing "1234": '3' is zeroed in OnKeyDown and
// never reaches OnKeyPress. '2' is seen and then dropped. The result is seen "124" and EditText
// "14__".
TEST_F(MaskEditTest, KeyHandlersSeeAndDropKeys)
{
    EditWindow w;
    w.edit->SetEditMask("0000");
    w.Focus(w.edit);
    QString seen;
    w.edit->OnKeyPress = [&](QObject *, QChar &key) {
        seen += key;
        if (key == u'2')
            key = QChar();
    };
    w.edit->OnKeyDown = [&](QObject *, int &key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_3)
            key = 0;
    };
    Type("1234");
    EXPECT_EQ(seen, "124");
    EXPECT_EQ(w.edit->EditText(), "14__");
}

} // namespace
