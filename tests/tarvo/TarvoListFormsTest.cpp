// The plug-in's document lists, type reference and about box, opened through their module
// objects as the client opens them and driven with the keyboard and the mouse against the
// development server.
#include "tests/tarvo/TarvoTestSupport.h"

#include "outside/framework/LocalKernel.h"
#include "outside/framework/NDBControls.h"
#include "outside/framework/Navarch_TLB.h"
#include "outside/framework/StdListForms.h"
#include "outside/framework/SysDM.h"
#include "tarvo/tarvo_TLB.h"
#include "tests/outside/framework/ListRequestLog.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using TParams = std::map<QString, QString>;

// Saves a picture of the widget when QOR_PNG_DIR names a folder, for a person to look at.
void Snapshot(QWidget &AWidget, const char *AName)
{
    // Nothing is saved when QOR_PNG_DIR is unset or empty. Otherwise the file is named after AName
    // with ".png" appended.
    const QByteArray folder = qgetenv("QOR_PNG_DIR");
    if (!folder.isEmpty())
        AWidget.grab().save(QString::fromLocal8Bit(folder) + u'/' + QLatin1String(AName)
                            + QStringLiteral(".png"));
}

// A module of the plug-in, initialised as the client does it, and its form on the screen.
struct ModuleFixture
{
    // answers is declared before plugin, so the dialog answers in BASALT_DIALOG_ANSWERS are
    // already set when the plug-in fixture is constructed. Tests pass "1" to accept the reference
    // dialog they open.
    ModuleFixture(const CLSID &AClsid,
                  const QString &AEditParams = QString(),
                  const QStringList &AServerArgs = {},
                  const char *AAnswers = "")
        : answers("BASALT_DIALOG_ANSWERS", AAnswers)
        , plugin(QString(), AServerArgs)
    {
        // Registers statuses 1 and 2 for both document classes, 26001 and 26002, so the lists can
        // show captions such as "Загружен" in their status column.
        for (const int64_t documentClass : {26001, 26002})
            for (const auto &[id, caption] : {std::pair{1, "Загружен"}, std::pair{2, "Обработан"}})
                SysDM().RegisterStatus(documentClass, id, QString::fromUtf8(caption));
        object = plugin.Create(AClsid);
        EXPECT_TRUE(object);
        // The module is initialised with the local kernel and the given edit parameters, for
        // example "IS_APP=1" for the type reference.
        const HRESULT hr = object->Initialize(LocalKernel(), AEditParams);
        QString error;
        object->GetLastErrorText(error);
        EXPECT_EQ(hr, S_OK) << error.toStdString();
        object->GetForm(form);
        EXPECT_TRUE(form);
        // Without a form there is nothing to show, and the tests that follow fail on their own
        // expectations.
        if (!form)
            return;
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    ~ModuleFixture()
    {
        // The destructor body releases the object first. After it, the plugin and then the answers
        // are destroyed in the reverse of their declaration order.
        form = nullptr;
        object.reset();
    }

    template<class T = QWidget>
    T *Child(const char *AName) const
    {
        // Looks the child up by object name anywhere under the form. A missing child fails the
        // expectation with its name and returns null.
        T *child = form->findChild<T *>(QString::fromLatin1(AName));
        EXPECT_TRUE(child) << AName;
        return child;
    }
    // Assumes the form is a TStdListForm; only the list and reference modules call this.
    TStdListForm *List() const { return static_cast<TStdListForm *>(form); }
    int Rows() const { return List()->fr_List->Grid->model()->rowCount(); }
    QString Cell(int ARow, const QString &AHeader) const
    {
        QAbstractItemModel *model = List()->fr_List->Grid->model();
        // Finds the column by its header caption. An unknown header yields the text "no column …",
        // so the comparison fails with a readable value.
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == AHeader)
                return model->index(ARow, c).data().toString();
        return QStringLiteral("no column ") + AHeader;
    }
    std::vector<TParams> Fetches() const
    {
        // Reads the plug-in's request log in its home folder and returns each TARVODOC list fetch
        // as a map of its parameters, oldest first.
        return ListFetches(plugin.Home->file(QStringLiteral("tarvo-requests.log")),
                           QStringLiteral("TARVODOC"));
    }
    void Press(int AKey)
    {
        TNDBGrid *grid = List()->fr_List->Grid;
        // The grid gets focus first, so keys such as F5 and Insert reach the list rather than
        // whichever filter field last had focus.
        grid->setFocus();
        QTest::keyClick(grid, static_cast<Qt::Key>(AKey));
    }

    ScopedEnv answers;
    TarvoFixture plugin;
    ComPtr<IClientObject> object;
    QWidget *form = nullptr;
};

TEST(TImportDocListForm, NumberContainedAndProcessingPeriodReachTheProvider)
{
    ModuleFixture f(CLASS_ImportDocModule);
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Список входящих документов"));
    // Showing the form fetches once. Every later refresh appends a further entry that the test
    // reads with back().
    ASSERT_EQ(f.Fetches().size(), 1u) << "the list fetches when it is first shown";
    EXPECT_EQ(f.Rows(), 6);
    EXPECT_EQ(f.Cell(0, QStringLiteral("Статус")), QStringLiteral("Загружен"));
    EXPECT_EQ(f.Cell(0, QStringLiteral("Тип документа")), QStringLiteral("UPD"));
    EXPECT_EQ(f.Cell(0, QStringLiteral("Дата")), QStringLiteral("01.03.2024"));

    auto *number = f.Child<QLineEdit>("edt_flrDocNumber");
    auto *how = f.Child<QComboBox>("cmbNum");
    how->setFocus();
    // Three Down presses land on "содержит", which the fetch then sends as DOC_NUMBER_STRICT "3".
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(how, Qt::Key_Down);
    EXPECT_EQ(how->currentText(), QStringLiteral("содержит"));
    QRadioButton *carry = nullptr;
    // The radio button for the processing period is found by its caption among the group's
    // buttons.
    for (QRadioButton *button :
         f.Child<QWidget>("rgDateFilterType")->findChildren<QRadioButton *>())
        if (button->text() == u"обработки")
            carry = button;
    ASSERT_TRUE(carry);
    QTest::mouseClick(carry, Qt::LeftButton);
    auto *from = static_cast<TNDateEdit *>(f.Child<QWidget>("edt_flrDateFrom"));
    auto *to = static_cast<TNDateEdit *>(f.Child<QWidget>("edt_flrDateTo"));
    from->setFocus();
    // Only digits are typed; the date edit places them itself, and the fetch sends them as
    // 2024-03-01.
    QTest::keyClicks(from, QStringLiteral("01032024"));
    to->setFocus();
    QTest::keyClicks(to, QStringLiteral("30062024"));
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("12"));
    // Return in the number field triggers the second fetch.
    QTest::keyClick(number, Qt::Key_Return);

    ASSERT_EQ(f.Fetches().size(), 2u);
    // Choosing "обработки" sends the dates as CARRY_FROM and CARRY_TO, and DATE_FROM and DATE_TO
    // stay empty.
    EXPECT_EQ(f.Fetches().back(),
              (TParams{{"BUDGET_ID", "0"},
                       {"DISPSTATUS_ID", ""},
                       {"DOCUMENTCLASS_ID_LIST", "26001"},
                       {"DOC_NUMBER", "12"},
                       {"DOC_NUMBER_STRICT", "3"},
                       {"MARKER_ID_LIST", ""},
                       {"DATE_FROM", ""},
                       {"DATE_TO", ""},
                       {"CARRY_FROM", "2024-03-01"},
                       {"CARRY_TO", "2024-06-30"}}));
    EXPECT_EQ(f.Rows(), 4) << "12, 120, 1205 and 5-12-А were processed in the period; 312 not yet";
    Snapshot(*f.form, "tarvo-import-list");
}

TEST(TImportDocListForm, DocumentTypesChosenInTheReferenceFilterTheList)
{
    ModuleFixture f(CLASS_ImportDocModule, QString(), {}, "1"); // OK in the type reference
    auto *types = static_cast<TReferenceEdit *>(f.Child<QWidget>("edtFkDocType"));
    EXPECT_EQ(f.Child<QLabel>("lblDocType")->text(), QStringLiteral("Тип документа:"));
    // Clicking the reference button opens the type reference, which the scripted answer "1"
    // accepts. "UPD" then appears in the field.
    QTest::mouseClick(types->Button(), Qt::LeftButton);
    EXPECT_EQ(types->Text(), QStringLiteral("UPD"));
    // F5 refetches with the chosen type, marker 1, which leaves three rows.
    f.Press(Qt::Key_F5);
    EXPECT_EQ(f.Fetches().back().at(QStringLiteral("MARKER_ID_LIST")), QStringLiteral("1"));
    EXPECT_EQ(f.Rows(), 3);
    // Copying and deleting exchange documents is not offered; creating one is.
    EXPECT_FALSE(f.List()->fr_List->NewCopyAction->isVisible());
    EXPECT_FALSE(f.List()->fr_List->NewCopyAction->isEnabled());
    EXPECT_FALSE(f.List()->fr_List->DeleteAction->isVisible());
    EXPECT_TRUE(f.List()->fr_List->NewAction->isVisible());
}

TEST(TExportDocListForm, OffersNoCreationAndSendsTheExternalStatus)
{
    ModuleFixture f(CLASS_ExportDocModule, QString(), {}, "1"); // OK in the status reference
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Список исходящих документов"));
    EXPECT_FALSE(f.List()->fr_List->NewAction->isVisible());
    const QString dialogsBefore = f.plugin.Dialogs();
    // Insert must open no dialog, measured against the dialog log taken just before it.
    f.Press(Qt::Key_Insert);
    EXPECT_EQ(f.plugin.Dialogs(), dialogsBefore) << "no document is created";
    EXPECT_EQ(f.Child<QLabel>("lblExtDocStatusRef")->text(), QStringLiteral("Внешний статус:"));

    auto *status = static_cast<TReferenceEdit *>(f.Child<QWidget>("cmb_flrExtDocStatusRef"));
    QTest::mouseClick(status->Button(), Qt::LeftButton);
    EXPECT_EQ(status->Text(), QStringLiteral("Отправлен"));
    f.Press(Qt::Key_F5);
    const TParams params = f.Fetches().back();
    // The export list always asks for class 26002, with the chosen external status 1 and no date
    // bounds.
    EXPECT_EQ(params.at(QStringLiteral("DOCUMENTCLASS_ID_LIST")), QStringLiteral("26002"));
    EXPECT_EQ(params.at(QStringLiteral("EXTSTATUS_ID_LIST")), QStringLiteral("1"));
    EXPECT_EQ(params.at(QStringLiteral("DATE_FROM")), QString());
    EXPECT_EQ(f.Rows(), 1);
    EXPECT_EQ(f.Cell(0, QStringLiteral("Номер")), QStringLiteral("ИСХ-12"));
    Snapshot(*f.form, "tarvo-export-list");
}

TEST(TTarvoFkDocTypeListForm, ParametersNarrowTheTypes)
{
    const struct
    {
        const char *Params;
        QStringList Markers;
    } cases[] = {
            {"", {"UPD", "UKD", "AKT", "PRIL", "SCAN"}},
            {"IS_APP=1", {"AKT", "PRIL", "SCAN"}},
            {"IS_APP=0", {"UPD", "UKD", "AKT"}},
    };
    for (const auto &c : cases) {
        ModuleFixture f(CLASS_TarvoFkDocTypeListReference, QString::fromLatin1(c.Params));
        QStringList markers;
        for (int row = 0; row < f.Rows(); ++row)
            markers << f.Cell(row, QStringLiteral("Тип"));
        EXPECT_EQ(markers, c.Markers) << c.Params;
    }
}

TEST(TTarvoFkDocTypeListForm, ReferenceChoosesTheRowDoubleClicked)
{
    ModuleFixture f(CLASS_TarvoFkDocTypeListReference, QStringLiteral("IS_APP=1"));
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Типы документов обмена"));
    EXPECT_GE(f.form->width(), 548);
    TNDBGrid *grid = f.List()->fr_List->Grid;
    // Row 1's cell is located on screen so the double click hits the second row the reference
    // shows.
    const QRect second = grid->visualRect(grid->model()->index(1, 0));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    ComPtr<IStdReference> reference;
    ASSERT_EQ(f.object->QueryInterface(IStdReference::IID, reference.put_void()), S_OK);
    Variant key;
    reference->GetSelectedKey(key);
    // Double-clicking selects the row's key and hides the reference form.
    EXPECT_EQ(VarToStr(key), QStringLiteral("4")) << "PRIL, the second attachment type";
    EXPECT_FALSE(f.form->isVisible());

    // The list module is not a reference: its rows are only looked at.
    ModuleFixture list(CLASS_TarvoFkDocTypeListModule);
    EXPECT_EQ(list.Rows(), 5);
    EXPECT_FALSE(list.List()->fr_List->EditAction->isVisible());
    Snapshot(*list.form, "tarvo-doc-types");
}

// Hears the desktop's requests to open a web address.
class TUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Opened;

public slots:
    void open(const QUrl &AUrl) { Opened << AUrl; }
};

TEST(TTarvoAboutForm, ShowsTheServersVersionsOrQuestionMarks)
{
    const struct
    {
        const char *Name;
        QStringList ServerArgs;
        const char *Server;
        const char *AddInfo;
    } cases[] = {
            {"the server answers",
             {QStringLiteral("--server-version"), QStringLiteral("9.8.7")},
             "Сервер: 9.8.7/9.8.7",
             "Отчеты: 3.14.2\r\nTARVO: 2.7.0"},
            {"the server does not answer",
             {QStringLiteral("--fault"),
              QStringLiteral("PUBLIC/get_version_info=drop"),
              QStringLiteral("--fault"),
              QStringLiteral("REP_VERSION=drop"),
              QStringLiteral("--fault"),
              QStringLiteral("TARVO_VERSION=drop")},
             "Сервер: ?",
             "Отчеты: ?\r\nTARVO: ?"},
    };
    for (const auto &c : cases) {
        ModuleFixture f(CLASS_AboutFormModule, QString(), c.ServerArgs);
        EXPECT_EQ(f.form->windowTitle(), QStringLiteral("О программе")) << c.Name;
        EXPECT_EQ(f.form->size(), QSize(511, 315)) << c.Name;
        EXPECT_EQ(f.Child<QLabel>("labServerVersion")->text(), QString::fromUtf8(c.Server))
                << c.Name;
        EXPECT_EQ(f.Child<QLabel>("labAddInfo")->text(), QString::fromUtf8(c.AddInfo)) << c.Name;
        // Memory and system labels depend on the machine, so only their shape is checked.
        EXPECT_TRUE(f.Child<QLabel>("labMemAvail")->text().endsWith(QStringLiteral(" МБ")));
        EXPECT_TRUE(f.Child<QLabel>("labOSInfo")->text().contains(QStringLiteral(" Build ")));
        Snapshot(*f.form, "tarvo-about");
    }
}

TEST(TTarvoAboutForm, AddressOpensOnTheDesktopAndCloseCloses)
{
    ModuleFixture f(CLASS_AboutFormModule);
    TUrlCatcher catcher;
    // The handler is registered just around the click and removed right after it, so exactly one
    // address must be caught, equal to the label's text.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    auto *url = f.Child<QLabel>("labURL");
    QTest::mouseClick(url, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.Opened.size(), 1);
    EXPECT_EQ(catcher.Opened.front().toString(), url->text());
    // The close button hides the form.
    QTest::mouseClick(f.Child<QPushButton>("btnClose"), Qt::LeftButton);
    EXPECT_FALSE(f.form->isVisible());
}

} // namespace

#include "TarvoListFormsTest.moc"
