/*
 * Tests of Tfrm_FloatSearch, the small search window a control opens while the user types into it.
 * SearchOwner forwards printable keys and Backspace to the window's edit box and hides the window
 * on Escape. The fixture puts the owner in a panel of an active window and records every text
 * offered to the change handler, which refuses any text containing an x, and every text searched.
 * The tests cover the pause before searching, refused changes, Enter, width, hiding when idle and
 * hiding when the owner loses the focus.
 */
#include "basalt/controls/FloatSearchForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A control that searches as the tree view does: printable keys open the search window beside
// it and go into its edit box; Escape closes it.
class SearchOwner : public QWidget
{
public:
    explicit SearchOwner(QWidget *parent)
        : QWidget(parent)
        , search(new Tfrm_FloatSearch(this))
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(200, 100);
    }

    Tfrm_FloatSearch *search;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            search->hide();
            return;
        }
        // Keys without text, apart from Backspace, are not search input and get the widget's
        // normal handling.
        if (event->text().isEmpty() && event->key() != Qt::Key_Backspace) {
            QWidget::keyPressEvent(event);
            return;
        }
        // Only the first key opens the window, just below the owner's bottom-left corner in screen
        // coordinates; later keys go to the window that is already open.
        if (!search->isVisible()) {
            search->move(mapToGlobal(QPoint(0, height())));
            search->show();
        }
        // The key is passed on as a new event with the same type, key, modifiers and text, sent
        // directly to the edit box.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
        QApplication::sendEvent(search->edtSearchText, &copy);
    }
};

class FloatSearch : public ::testing::Test
{
public:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        panel = new QWidget(&window);
        auto *panelLayout = new QVBoxLayout(panel);
        owner = new SearchOwner(panel);
        panelLayout->addWidget(owner);
        layout->addWidget(panel);
        window.show();
        window.activateWindow();
        // The window must be active for key clicks to reach the owner through the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        owner->setFocus();
        search = owner->search;
        // The handler refuses any text containing an x by clearing canChange, and records every
        // text it sees, whether accepted or not.
        search->SetOnSearchTextChanged(
                [this](QObject *sender, const QString &text, bool &canChange) {
                    EXPECT_EQ(sender, search);
                    offered << text;
                    canChange = !text.contains(u'x');
                });
        // Records the search text at the moment each search fires.
        search->SetOnSearch([this](QObject *sender) {
            EXPECT_EQ(sender, search);
            searched << search->SearchText();
        });
    }

    QWidget window;
    QWidget *panel = nullptr;
    SearchOwner *owner = nullptr;
    Tfrm_FloatSearch *search = nullptr;
    QStringList offered;
    QStringList searched;
};

} // namespace

TEST_F(FloatSearch, TypingShowsTheWindowAndSearchesAfterAPause)
{
    EXPECT_FALSE(search->isVisible());
    EXPECT_TRUE(search->edtSearchText->text().isEmpty());
    QTest::keyClicks(owner, QStringLiteral("abc"));
    EXPECT_TRUE(search->isVisible());
    EXPECT_EQ(search->SearchText(), QStringLiteral("abc"));
    EXPECT_EQ(offered, QStringList({"a", "ab", "abc"}));
    // TimerDelay holds the search back, so nothing is searched right after typing. The 2-second
    // wait gives the timer time to fire, and the extra 400 ms shows only one search runs for the
    // three keys.
    EXPECT_TRUE(searched.isEmpty()) << "searched before the typing pause";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !searched.isEmpty(); }, 2000));
    QTest::qWait(400);
    EXPECT_EQ(searched, QStringList({"abc"}));

    // Equal minimum and maximum heights mean the window has a fixed height.
    EXPECT_EQ(search->minimumHeight(), search->maximumHeight());
    search->grab().save(QStringLiteral("/tmp/floatsearch.png"));
}

TEST_F(FloatSearch, RefusedChangeRestoresTextAndCaret)
{
    QTest::keyClicks(owner, QStringLiteral("abcd"));
    search->edtSearchText->setCursorPosition(2);
    // Typing x with the caret at 2 in "abcd" offers "abxcd". The handler refuses it because it
    // contains an x, so both the text and the caret go back.
    QTest::keyClick(owner, Qt::Key_X);
    EXPECT_EQ(offered.back(), QStringLiteral("abxcd"));
    EXPECT_EQ(search->edtSearchText->text(), QStringLiteral("abcd"));
    EXPECT_EQ(search->SearchText(), QStringLiteral("abcd"));
    EXPECT_EQ(search->edtSearchText->cursorPosition(), 2);
    // The search still runs, with the previous text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !searched.isEmpty(); }, 2000));
    EXPECT_EQ(searched, QStringList({"abcd"}));

    // Programmatic text does not go through the owner.
    offered.clear();
    // SetSearchText goes around the change handler, so even a text containing an x is taken.
    search->SetSearchText(QStringLiteral("xyz"));
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(search->SearchText(), QStringLiteral("xyz"));
}

TEST_F(FloatSearch, WithoutDelayEveryAcceptedChangeSearches)
{
    search->TimerDelay->setInterval(0);
    // With zero delay every key triggers a search. "a" is accepted and searched; "ax" is refused,
    // yet the kept "a" is still searched; then "ab" is searched. That gives a, a, ab.
    QTest::keyClicks(owner, QStringLiteral("axb"));
    EXPECT_EQ(searched, QStringList({"a", "a", "ab"}));
}

TEST_F(FloatSearch, EnterChangesNothing)
{
    QTest::keyClicks(owner, QStringLiteral("ab"));
    offered.clear();
    QTest::keyClick(owner, Qt::Key_Return);
    // Return goes through the owner and Enter goes directly to the edit box; neither changes the
    // text or reaches the change handler.
    QTest::keyClick(search->edtSearchText, Qt::Key_Enter);
    EXPECT_EQ(search->edtSearchText->text(), QStringLiteral("ab"));
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(FloatSearch, WidthFollowsTheText)
{
    QTest::keyClick(owner, Qt::Key_A);
    const int narrow = search->width();
    EXPECT_GE(narrow, search->minimumWidth());
    QTest::keyClicks(owner, QStringLiteral("bcdefghijklmnopqrstuvw"));
    EXPECT_GT(search->width(), narrow);
    const QFontMetrics metrics(search->font());
    // The edit box is as wide as its text plus one W plus 2 pixels.
    EXPECT_EQ(search->edtSearchText->width(),
              metrics.horizontalAdvance(search->edtSearchText->text())
                      + metrics.horizontalAdvance(u'W') + 2);
    search->grab().save(QStringLiteral("/tmp/floatsearch-wide.png"));
}

TEST_F(FloatSearch, HidesWhenIdle)
{
    // TimerVisible sets the idle period after which the window hides; here it is shortened to 300
    // ms.
    search->TimerVisible->setInterval(300);
    QTest::keyClick(owner, Qt::Key_A);
    QTest::qWait(200);
    QTest::keyClick(owner, Qt::Key_B); // a key restarts the idle period
    QTest::qWait(200);
    // At 400 ms after the first key, but only 200 ms after the second, the window still shows.
    EXPECT_TRUE(search->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !search->isVisible(); }, 1000));
    // Once the window is hidden, both the idle timer and the check timer are stopped.
    EXPECT_FALSE(search->TimerVisible->isActive());
    EXPECT_FALSE(search->TimerCheck->isActive());
}

TEST_F(FloatSearch, HidesWhenTheOwnerLosesTheFocus)
{
    // Each row takes the focus away from the owner in one way and then undoes that, so the next
    // row starts from the same state.
    const struct
    {
        const char *what;
        std::function<void(FloatSearch &)> act;
        std::function<void(FloatSearch &)> undo;
    } rows[] = {
            {"another window active",
             [](FloatSearch &) {
                 auto *other = new QWidget;
                 other->setAttribute(Qt::WA_DeleteOnClose);
                 other->setObjectName(QStringLiteral("other"));
                 other->show();
                 other->activateWindow();
             },
             [](FloatSearch &) {
                 // The other window is found by its object name, and closing it deletes it because
                 // of WA_DeleteOnClose.
                 for (QWidget *w : QApplication::topLevelWidgets())
                     if (w->objectName() == QStringLiteral("other"))
                         w->close();
             }},
            {"owner's parent disabled",
             [](FloatSearch &t) { t.panel->setEnabled(false); },
             [](FloatSearch &t) { t.panel->setEnabled(true); }},
            {"owner's parent hidden",
             [](FloatSearch &t) { t.panel->hide(); },
             [](FloatSearch &t) { t.panel->show(); }},
    };
    for (const auto &row : rows) {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        owner->setFocus();
        QTest::keyClick(owner, Qt::Key_A);
        ASSERT_TRUE(search->isVisible()) << row.what;
        QTest::qWait(150);
        // The 150 ms pause shows the window is not hidden by time alone or by a periodic check
        // while the owner keeps the focus.
        EXPECT_TRUE(search->isVisible()) << row.what << ": hidden while the owner had the focus";
        row.act(*this);
        // After each act, the window must hide within 250 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !search->isVisible(); }, 250));
        EXPECT_FALSE(search->isVisible()) << row.what;
        row.undo(*this);
    }
}
