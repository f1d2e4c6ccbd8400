// The framework's list form and date edit, driven as a user drives them.
#include "outside/framework/StdListForms.h"

#include "outside/framework/LocalKernel.h"
#include "platform/core/DateTime.h"
#include "tests/support/TestSupport.h"
#include "tests/updater/server/HttpTestServer.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Saves a picture of the widget when QOR_PNG_DIR names a folder, for a person to look at.
void Snapshot(QWidget &AWidget, const char *AName)
{
    const QByteArray folder = qgetenv("QOR_PNG_DIR");
    if (!folder.isEmpty())
        AWidget.grab().save(QString::fromLocal8Bit(folder) + u'/' + QLatin1String(AName)
                            + QStringLiteral(".png"));
}

TEST(TNDateEdit, EmptyUntilTypedClearedByEscape)
{
    TNDateEdit edit;
    edit.show();
    EXPECT_TRUE(edit.IsEmpty());
    EXPECT_TRUE(VarIsNull(edit.Value()));

    edit.SetValue(Variant::FromDate(EncodeDate(2024, 3, 5)));
    EXPECT_EQ(edit.text(), QStringLiteral("05.03.2024"));
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_TRUE(edit.IsEmpty());
    EXPECT_EQ(edit.text().trimmed(), QString());

    // A digit typed into the empty edit starts from a real date.
    QTest::keyClick(&edit, Qt::Key_1);
    EXPECT_FALSE(edit.IsEmpty());
}

TEST(TStdListForm, ShowsTheProvidersRowsAndFollowsTheUsersRow)
{
    TestHome home;
    ScopedEnv dialogs("BASALT_DIALOG_LOG", QFile::encodeName(home.file("dialogs.log")));
    TAppServerProcess server;
    ConnectToServer(server.Url(), QStringLiteral("admin"), QStringLiteral("admin"));

    TStdListForm form;
    form.str_List.AddField(QStringLiteral("ID"), ftLargeint);
    form.str_List.AddField(QStringLiteral("NAME"), ftString, 100);
    form.str_List.AddField(QStringLiteral("AMOUNT"), ftCurrency);
    form.Init(QStringLiteral("Sample"), nullptr, false, QString());
    form.SetCanCreateNew(false);
    form.RefreshList();
    form.resize(520, 260);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    TNDBGrid *grid = form.fr_List->Grid;
    ASSERT_EQ(grid->model()->rowCount(), 5);
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), QStringLiteral("Связь; интернет"));
    EXPECT_FALSE(form.fr_List->NewAction->isVisible());

    const QRect third = grid->visualRect(grid->model()->index(2, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(form.cds_List.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 3);
    form.cds_List.Last();
    EXPECT_EQ(grid->currentIndex().row(), 4) << "the grid follows the data set";
    Snapshot(form, "std-list-form");
    DisconnectFromServer();
}

} // namespace
