// The framework's list form and date edit, driven as a user drives them.
#include "outside/framework/StdListForms.h"

#include "outside/framework/LocalKernel.h"
#include "outside/framework/NDBControls.h"
#include "outside/framework/StdDocForms.h"
#include "platform/core/DateTime.h"
#include "platform/data/MemDataSet.h"
#include "tests/support/TestSupport.h"
#include "tests/updater/server/HttpTestServer.h"

#include <QFile>
#include <QFormLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Saves a picture of the widget when QOR_PNG_DIR names a folder, for a person to look at.
void Snapshot(QWidget &AWidget, const char *AName)
{
    // Nothing is written when the variable is unset or empty.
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
    // Dates show as day.month.year with two-digit day and month.
    EXPECT_EQ(edit.text(), QStringLiteral("05.03.2024"));
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_TRUE(edit.IsEmpty());
    // Trimmed so the check concerns only the missing date, not any blanks the empty edit shows.
    EXPECT_EQ(edit.text().trimmed(), QString());

    // A digit typed into the empty edit starts from a real date.
    QTest::keyClick(&edit, Qt::Key_1);
    EXPECT_FALSE(edit.IsEmpty());
}

TEST(TStdListForm, ShowsTheProvidersRowsAndFollowsTheUsersRow)
{
    TestHome home;
    // Dialogs go to the home's log instead of waiting, so the test runs unattended against a local
    // server.
    ScopedEnv dialogs("BASALT_DIALOG_LOG", QFile::encodeName(home.file("dialogs.log")));
    TAppServerProcess server;
    ConnectToServer(server.Url(), QStringLiteral("admin"), QStringLiteral("admin"));

    TStdListForm form;
    form.str_List.AddField(QStringLiteral("ID"), ftLargeint);
    form.str_List.AddField(QStringLiteral("NAME"), ftString, 100);
    form.str_List.AddField(QStringLiteral("AMOUNT"), ftCurrency);
    // The fields are defined on the form's store before Init names the Sample provider.
    form.Init(QStringLiteral("Sample"), nullptr, false, QString());
    // Hides the New action, which the check below confirms.
    form.SetCanCreateNew(false);
    // The grid holds rows only after this fetch.
    form.RefreshList();
    form.resize(520, 260);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    TNDBGrid *grid = form.fr_List->Grid;
    ASSERT_EQ(grid->model()->rowCount(), 5);
    // Column 1 is NAME, by the order the fields were added; row 1 holds the text with a semicolon.
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), QStringLiteral("Связь; интернет"));
    EXPECT_FALSE(form.fr_List->NewAction->isVisible());

    const QRect third = grid->visualRect(grid->model()->index(2, 1));
    // Clicking a cell of the third row moves the data set to that row, whose ID is 3.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(form.cds_List.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 3);
    // The other direction: moving the data set to its last record moves the grid to row 4.
    form.cds_List.Last();
    EXPECT_EQ(grid->currentIndex().row(), 4) << "the grid follows the data set";
    Snapshot(form, "std-list-form");
    DisconnectFromServer();
}

// A document form with one editor the mode governs and one it ignores.
struct DocFormFixture
{
    DocFormFixture()
    {
        form.str_Doc.AddField(QStringLiteral("ID"), ftLargeint);
        form.str_Doc.AddField(QStringLiteral("DOC_NUMBER"), ftString, 20);
        form.str_Doc.AddField(QStringLiteral("DOC_DATE"), ftDateTime);
        // Parented to pnlClient, so the form owns and deletes the editors.
        number = new QLineEdit(form.pnlClient);
        remark = new QLineEdit(form.pnlClient);
        date = new TNDBDateEdit(form.pnlClient);
        date->SetDataSource(&form.ds_Doc);
        date->SetDataField(QStringLiteral("DOC_DATE"));
        auto *layout = new QFormLayout(form.pnlClient);
        layout->addRow(QStringLiteral("Номер:"), number);
        layout->addRow(QStringLiteral("Дата:"), date);
        layout->addRow(QStringLiteral("Комментарий:"), remark);
        // The remark editor is left out of the mode's read-only switching, which the mode test
        // checks.
        form.AddIgnoreEditor(remark);
        form.SetNewCaption(QStringLiteral("Новый документ"));
        form.SetEditCaption(QStringLiteral("Редактирование документа"));
        form.SetViewCaption(QStringLiteral("Просмотр документа"));
        form.Init(QStringLiteral("DOCPROC"), nullptr, 26001);
    }
    IXMLDOMElement Element(const QString &AXML)
    {
        // A fresh document on each call, held in the fixture so the returned element's document
        // stays alive for the test.
        doc = IXMLDOMDocument::Create();
        doc.loadXML(AXML);
        return doc.documentElement();
    }
    TStdDocForm form;
    QLineEdit *number = nullptr;
    QLineEdit *remark = nullptr;
    TNDBDateEdit *date = nullptr;
    IXMLDOMDocument doc;
};

TEST(TStdDocForm, ModeAndCaptionFollowTheDocumentXML)
{
    // No ID means a new document, an ID means editing, insertcopy makes a new one despite the ID,
    // and View makes governed editors read-only and disables OK.
    const struct
    {
        const char *XML;
        const char *Caption;
        bool ReadOnly;
    } cases[] = {
            {R"(<DOCUMENT DOC_NUMBER="1"/>)", "Новый документ", false},
            {R"(<DOCUMENT ID="5" DOC_NUMBER="1"/>)", "Редактирование документа", false},
            {R"(<DOCUMENT ID="5" DocAction="insertcopy"/>)", "Новый документ", false},
            {R"(<DOCUMENT ID="5" DocAction="View"/>)", "Просмотр документа", true},
    };
    for (const auto &c : cases) {
        // A fresh fixture per case, so no mode carries over from the case before.
        DocFormFixture f;
        f.form.XMLToForm(f.Element(QString::fromUtf8(c.XML)));
        EXPECT_EQ(f.form.windowTitle(), QString::fromUtf8(c.Caption)) << c.XML;
        EXPECT_EQ(f.number->isReadOnly(), c.ReadOnly) << c.XML;
        EXPECT_FALSE(f.remark->isReadOnly()) << c.XML << ": an ignored editor";
        EXPECT_EQ(f.form.OkAction->isEnabled(), !c.ReadOnly) << c.XML;
    }
}

TEST(TStdDocForm, HeaderGoesBackToXMLWithWhatTheUserSet)
{
    DocFormFixture f;
    f.form.XMLToForm(f.Element(QStringLiteral(
            R"(<DOCUMENT ID="5" DOC_NUMBER="A-1" DOC_DATE="2024-01-31" UNKNOWN="x"/>)")));
    f.form.resize(360, 160);
    f.form.show();
    EXPECT_EQ(f.date->text(), QStringLiteral("31.01.2024"));
    f.date->setFocus();
    // Escape empties the date edit, as the date edit test shows, so DOC_DATE must be missing from
    // the output.
    QTest::keyClick(f.date, Qt::Key_Escape); // the user clears the date
    Snapshot(f.form, "std-doc-form");

    const IXMLDOMElement out = f.Element(QStringLiteral("<DOCUMENT/>"));
    f.form.FormToXML(out);
    // ID and DOC_NUMBER come back from the loaded XML, UNKNOWN is not written back, and the
    // cleared date is left out rather than written empty.
    EXPECT_EQ(out.xml(), QStringLiteral(R"(<DOCUMENT ID="5" DOC_NUMBER="A-1"/>)"));
}

TEST(TExDBReferenceEdit, ShowsTheKeysRecordAndWritesTheChosenOne)
{
    TestHome home;
    ScopedEnv dialogs("BASALT_DIALOG_LOG", QFile::encodeName(home.file("dialogs.log")));
    ScopedEnv answers("BASALT_DIALOG_ANSWERS", "1"); // OK in the reference's list
    TAppServerProcess server;
    ConnectToServer(server.Url(), QStringLiteral("admin"), QStringLiteral("admin"));

    // A one-row data set in memory whose ORG_ID holds key 4, the value the reference edit shows.
    TMemDataSet document;
    document.FieldDefs().Add(QStringLiteral("ORG_ID"), ftString, 20);
    document.FieldDefs().Add(QStringLiteral("ORG_NAME"), ftString, 100);
    document.CreateDataSet();
    document.Append();
    document.FieldByName(QStringLiteral("ORG_ID"))->SetAsString(QStringLiteral("4"));
    document.Post();
    TDataSource source;
    source.SetDataSet(&document);

    TExDBReferenceEdit edit;
    edit.SetReference(QStringLiteral("Sample"), QStringLiteral("ID"), QStringLiteral("NAME"));
    edit.SetDataSource(&source);
    edit.SetDataField(QStringLiteral("ORG_ID"));
    edit.SetResultDataField(QStringLiteral("ORG_NAME"));
    edit.show();
    // Key 4 of Sample is looked up and its NAME shown, a text holding a line feed.
    EXPECT_EQ(edit.Text(), QStringLiteral("Командировки\nпо области"));

    // The list opens on the record of the current key; OK takes the list's record.
    QTest::mouseClick(edit.Button(), Qt::LeftButton);
    EXPECT_EQ(document.FieldByName(QStringLiteral("ORG_ID"))->AsString(), QStringLiteral("4"))
            << "OK keeps the record the list opened on";
    // After OK the chosen record's name is written into the result field ORG_NAME.
    EXPECT_EQ(document.FieldByName(QStringLiteral("ORG_NAME"))->AsString(),
              QStringLiteral("Командировки\nпо области"));
    QFile log(home.file("dialogs.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The dialog log records the list's caption, which is the provider name.
    EXPECT_TRUE(log.readAll().contains("\"caption\":\"Sample\""));
    source.SetDataSet(nullptr);
    DisconnectFromServer();
}

} // namespace
