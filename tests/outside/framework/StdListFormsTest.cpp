// The framework's document list as a user drives it: its filter panel reaching the provider as
// parameters, and its actions (open, create, delete, refresh) against the development server.
#include "outside/framework/StdListForms.h"

#include "outside/framework/LocalKernel.h"
#include "outside/framework/NDBControls.h"
#include "outside/framework/SysDM.h"
#include "platform/core/DateTime.h"
#include "tests/outside/framework/ListRequestLog.h"
#include "tests/support/TestSupport.h"
#include "tests/updater/server/HttpTestServer.h"

#include <QComboBox>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TParams = std::map<QString, QString>;

// The list's own document class: the form is initialised with it, its statuses fill the status
// filter, and Insert creates a document of this class.
constexpr int64_t IncomingClass = 26001;
// A document class the registry has no module for: opening one fails with the class named.
const GUID UnservedClass = MakeGUID("{0BADC0DE-0000-4000-8000-0000000000AA}");

// A document list over the server's exchange documents, logged in, with two statuses known.
struct DocListFixture
{
    // AAnswers becomes the dialog answers variable for the fixture's whole life; the author test
    // passes "1" and the delete cases pass their agreeing and declining answers.
    explicit DocListFixture(const char *AAnswers = "")
        : dialogs("BASALT_DIALOG_LOG", QFile::encodeName(home.file("dialogs.log")))
        , answers("BASALT_DIALOG_ANSWERS", AAnswers)
        , server({QStringLiteral("--tarvo-log"), home.file("requests.log")})
    {
        // Connecting and registering the class and its two statuses come before Init, so the
        // status combo and the fetch made on showing already see them.
        ConnectToServer(server.Url(), QStringLiteral("admin"), QStringLiteral("admin"));
        SysDM().RegisterDocumentClass(IncomingClass, QStringLiteral("Входящий"), UnservedClass);
        SysDM().RegisterStatus(IncomingClass, 1, QStringLiteral("Загружен"));
        SysDM().RegisterStatus(IncomingClass, 2, QStringLiteral("Обработан"));
        // Provider name and field layout must be in place before Init and show, because showing
        // the form fetches once already, the fetch the first test counts.
        form.str_List.ProviderName = QStringLiteral("TARVODOC");
        for (const char *name : {"ID", "VERSION", "DOCUMENTCLASS_ID", "DISPSTATUS_ID"})
            form.str_List.AddField(QString::fromLatin1(name), ftLargeint);
        form.str_List.AddField(QStringLiteral("DOC_NUMBER"), ftString, 20);
        form.Init(nullptr, QString(), IncomingClass);
        form.resize(820, 360);
        // Waiting for exposure gives the grid its geometry, which ClickRow needs to find a row's
        // visual rectangle.
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    // The destructor body runs before any member is destroyed, so the form and the server process
    // are still alive when the connection is dropped.
    ~DocListFixture() { DisconnectFromServer(); }

    // Each call rereads the whole request log, so a count taken after an action includes the
    // fetches that action caused; each map holds one fetch's parameters, in log order.
    std::vector<TParams> Fetches() const
    {
        return ListFetches(home.file("requests.log"), QStringLiteral("TARVODOC"));
    }
    QString Dialogs() const
    {
        QFile file(home.file("dialogs.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int Rows() const { return form.fr_List->Grid->model()->rowCount(); }
    // The grid is focused first so that F5, Delete, Return and Insert reach the list's key
    // handling and not the widget that last had the focus.
    void Press(int AKey)
    {
        form.fr_List->Grid->setFocus();
        QTest::keyClick(form.fr_List->Grid, static_cast<Qt::Key>(AKey));
    }
    // Clicks the centre of the row's first cell in viewport coordinates, which makes that row the
    // current record of cds_List; ClickRow(2) picks the third row.
    void ClickRow(int ARow)
    {
        TNDBGrid *grid = form.fr_List->Grid;
        QTest::mouseClick(grid->viewport(),
                          Qt::LeftButton,
                          {},
                          grid->visualRect(grid->model()->index(ARow, 0)).center());
    }

    // Members are built in declaration order and dialogs and server already use home's files, so
    // home must come first; form comes last and so is destroyed before the server.
    TestHome home;
    ScopedEnv dialogs;
    ScopedEnv answers;
    TAppServerProcess server;
    TStdDocListForm form;
};

TEST(TStdDocListForm, FetchesWhenFirstShownAndWhenADocumentChanged)
{
    DocListFixture f;
    ASSERT_EQ(f.Fetches().size(), 1u);
    // An unset period and status still go out as empty strings and BUDGET_ID as "0", while an
    // unset author leaves AUTHOR_ID out altogether.
    EXPECT_EQ(f.Fetches().front(),
              (TParams{{"BUDGET_ID", "0"},
                       {"DATE_FROM", ""},
                       {"DATE_TO", ""},
                       {"DISPSTATUS_ID", ""}}))
            << "no author chosen: no AUTHOR_ID";
    EXPECT_EQ(f.Rows(), 12);
    EXPECT_EQ(f.form.fr_List->Grid->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("ID"));

    // A document saved elsewhere shows in the list at once.
    LocalKernel()->Notify(NOTIFY_DOCUMENT_CHANGED, Variant(1001LL));
    // The change notification alone causes the second fetch; no key is pressed.
    EXPECT_EQ(f.Fetches().size(), 2u);
}

TEST(TStdDocListForm, StatusAuthorAndPeriodReachTheProvider)
{
    DocListFixture f("1"); // OK in the author's list: its first author
    // The status by keyboard: "Все", "Загружен", "Обработан".
    f.form.cmb_flrStatus->setFocus();
    // The combo starts on its first item, so two Down presses reach the status registered with id
    // 2, which later goes out as DISPSTATUS_ID "2".
    QTest::keyClick(f.form.cmb_flrStatus, Qt::Key_Down);
    QTest::keyClick(f.form.cmb_flrStatus, Qt::Key_Down);
    EXPECT_EQ(f.form.cmb_flrStatus->currentText(), QStringLiteral("Обработан"));
    // The author button opens the author list, and the canned answer "1" closes it on its first
    // entry.
    QTest::mouseClick(f.form.edt_flrAuthor->Button(), Qt::LeftButton);
    EXPECT_EQ(f.form.edt_flrAuthor->Text(), QStringLiteral("admin"));
    f.form.edt_flrDateFrom->SetValue(Variant::FromDate(EncodeDate(2024, 3, 1)));
    f.form.edt_flrDateTo->setFocus();
    // Typing only digits fills the date mask as 30.06.2024; both dates later reach the provider in
    // year-month-day form.
    QTest::keyClicks(f.form.edt_flrDateTo, QStringLiteral("30062024"));
    EXPECT_EQ(f.form.edt_flrDateTo->text(), QStringLiteral("30.06.2024"));
    EXPECT_TRUE(f.form.FilterChanged());

    f.Press(Qt::Key_F5);
    ASSERT_EQ(f.Fetches().size(), 2u);
    EXPECT_EQ(f.Fetches().back(),
              (TParams{{"BUDGET_ID", "0"},
                       {"DATE_FROM", "2024-03-01"},
                       {"DATE_TO", "2024-06-30"},
                       {"DISPSTATUS_ID", "2"},
                       {"AUTHOR_ID", "1"}}));
    EXPECT_EQ(f.Rows(), 2) << "incoming 1005 and outgoing 2003 are processed, by admin, in time";

    // Delete in the author's edit drops the author again.
    f.form.edt_flrAuthor->Edit()->setFocus();
    // Clearing the author widens the result from 2 rows to 4 because the status and period filters
    // still apply on the next F5.
    QTest::keyClick(f.form.edt_flrAuthor->Edit(), Qt::Key_Delete);
    EXPECT_TRUE(f.form.edt_flrAuthor->Text().isEmpty());
    f.Press(Qt::Key_F5);
    EXPECT_EQ(f.Fetches().back().count(QStringLiteral("AUTHOR_ID")), 0u);
    EXPECT_EQ(f.Rows(), 4);
}

TEST(TStdDocListForm, DeleteAsksThenRemovesTheRowOnTheServer)
{
    const struct
    {
        const char *Name;
        const char *Answer;
        bool Deleted;
    } cases[] = {{"the user agrees", "6", true}, {"the user declines", "2", false}};
    for (const auto &c : cases) {
        DocListFixture f(c.Answer);
        f.ClickRow(2);
        const QString id = f.form.cds_List.FieldByName(QStringLiteral("ID"))->AsString();
        f.Press(Qt::Key_Delete);
        // The question is logged in both cases; only the answer decides whether a delete task
        // reaches the server.
        EXPECT_TRUE(f.Dialogs().contains(QStringLiteral("Удалить текущую запись?"))) << c.Name;
        const auto deletes = LoggedTasks(f.home.file("requests.log"), QStringLiteral("TARVODOC"));
        ASSERT_EQ(deletes.size(), c.Deleted ? 1u : 0u) << c.Name;
        if (c.Deleted) {
            // The delete task names the record by the ID read after the click and by its VERSION,
            // 1 for the clicked row.
            EXPECT_EQ(deletes.front(),
                      (TParams{{"action", "delete"}, {"ID", id}, {"VERSION", "1"}}));
            // A delete is followed by a new fetch, so the count falls from 12 to 11 and the
            // deleted ID can no longer be located.
            EXPECT_EQ(f.Rows(), 11) << "fetched again without the row";
            EXPECT_FALSE(f.form.cds_List.Locate(QStringLiteral("ID"), Variant(id)));
        } else {
            EXPECT_EQ(f.Rows(), 12) << c.Name;
        }
    }
}

TEST(TStdDocListForm, OpenAndCreateShowTheDocumentsOfTheirClass)
{
    DocListFixture f;
    // Outgoing document 2001 opens as a document of its own class, not of the list's.
    ASSERT_TRUE(f.form.cds_List.Locate(QStringLiteral("ID"), Variant(2001LL)));
    f.Press(Qt::Key_Return);
    EXPECT_TRUE(f.Dialogs().contains(QStringLiteral("Класс документов 26002 не зарегистрирован")))
            << f.Dialogs().toStdString();

    f.Press(Qt::Key_Insert);
    EXPECT_TRUE(f.Dialogs().contains(QStringLiteral("Документ класса 26001"))) << "new document";

    // A list that offers no creation ignores the key.
    f.form.SetCanCreateNew(false);
    // Comparing the whole dialog log shows that, with creation switched off, Insert raised no
    // dialog at all.
    const QString before = f.Dialogs();
    f.Press(Qt::Key_Insert);
    EXPECT_EQ(f.Dialogs(), before);
}

} // namespace
