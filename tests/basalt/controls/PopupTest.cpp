#include "basalt/controls/NLib.Popup.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A form with an edit that owns a drop-down, and another window to switch to.
struct PopupFixture
{
    PopupFixture()
    {
        auto *layout = new QVBoxLayout(&form);
        edit = new QLineEdit(&form);
        layout->addWidget(edit);
        form.resize(300, 100);
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        popup = new TNCustomPopup(edit);
        popup->resize(200, 120);
        other.resize(100, 100);
    }

    // Shows the popup, lets `during` act on it once it is up, and reports whether ShowPopup came
    // back with the popup hidden.
    bool ShowAndReturn(const std::function<void()> &during)
    {
        bool wasVisible = false;
        QTimer::singleShot(0, [&] {
            wasVisible = popup->isVisible() && popup->isActiveWindow();
            during();
        });
        // Should the popup not close, this ends the test instead of hanging it.
        QTimer::singleShot(5000, popup, [this] {
            popup->CloseUp();
            timedOut = true;
        });
        popup->ShowPopup();
        return wasVisible && !popup->isVisible();
    }

    QWidget form;
    QLineEdit *edit = nullptr;
    TNCustomPopup *popup = nullptr;
    QWidget other;
    bool timedOut = false;
};

TEST(TNCustomPopupTest, BelongsToTheOwnerControlsForm)
{
    PopupFixture f;
    EXPECT_EQ(f.popup->OwnerControl(), f.edit);
    EXPECT_EQ(f.popup->parentWidget(), &f.form);
    EXPECT_TRUE(f.popup->isWindow());
    EXPECT_FALSE(f.popup->isVisible());
}

TEST(TNCustomPopupTest, ClosesWhenItLosesTheActivation)
{
    PopupFixture f;
    EXPECT_TRUE(f.ShowAndReturn([&] {
        f.other.show();
        f.other.activateWindow();
    }));
    EXPECT_FALSE(f.timedOut);
    EXPECT_EQ(f.popup->PrevActiveWindow(), &f.form);
}

TEST(TNCustomPopupTest, ClosesWhenAModalResultIsSetAndShowsAgain)
{
    PopupFixture f;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(f.ShowAndReturn([&] { f.popup->SetModalResult(mrOk); }));
        EXPECT_FALSE(f.timedOut);
        EXPECT_EQ(f.popup->ModalResult(), mrOk);
    }
}

TEST(TNCustomPopupTest, ClosesWhenTheApplicationIsDeactivated)
{
    PopupFixture f;
    EXPECT_TRUE(f.ShowAndReturn([] { QApplication::setActiveWindow(nullptr); }));
    EXPECT_FALSE(f.timedOut);
}

} // namespace
