/*
 * Drives the updater's settings window, TMainForm, through its child widgets, against a
 * TUpdaterParams singleton that each test sets up in a throw-away home and frees in TearDown.
 * Params() has to run before a TMainForm is built, because the form reads the update kind, both
 * paths and the resource description from that instance when it is constructed. Controls then
 * finds the widgets by object name. RunUpdate and ShowAppMessage are replaced by lambdas, so
 * OkActionExecute can be observed without running an update or showing a message box.
 */
#include "platform/gui/MessageBox.h"
#include "tests/support/TestSupport.h"
#include "updater/ClientUpdateUtils.h"
#include "updater/Main_Form.h"
#include "updater/Updater_Params.h"
#include "updater/server/NError.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Every Params() call passes this same key and file, so a second Init in one test finds what the
// first instance stored; the round-trip test depends on that.
const QString RootKey = QStringLiteral("\\Software\\NVX\\ClientUpdater\\3.2\\");

// UPDATER (hidden), a required CLIENT and an optional REPORTS.
const QString Description = QStringLiteral(
        "<RESOURCELIST><RESOURCE>"
        "<RESOURCE NAME=\"UPDATER\" CAPTION=\"Обновление\" REQUIRED=\"1\"><ITEM/></RESOURCE>"
        "<RESOURCE NAME=\"CLIENT\" CAPTION=\"Клиент\" REQUIRED=\"1\"><ITEM/></RESOURCE>"
        "<RESOURCE NAME=\"REPORTS\" CAPTION=\"Отчёты\" REQUIRED=\"0\"><ITEM/></RESOURCE>"
        "</RESOURCE></RESOURCELIST>");
// The hidden UPDATER plus one optional resource that has no NAME. The list therefore holds a
// single unchecked item captioned "Без имени", and OK depends on the user checking it.
const QString OptionalOnly = QStringLiteral(
        "<RESOURCELIST><RESOURCE>"
        "<RESOURCE NAME=\"UPDATER\" CAPTION=\"Обновление\" REQUIRED=\"1\"><ITEM/></RESOURCE>"
        "<RESOURCE CAPTION=\"Без имени\" REQUIRED=\"0\"><ITEM/></RESOURCE>"
        "</RESOURCE></RESOURCELIST>");

// The controls of the form, found by their names.
struct Controls
{
    // A lookup that fails leaves its member null after Find has already marked the test failed
    // with the control's name, so a renamed control shows up as a clear failure before any use of
    // the pointer.
    explicit Controls(TMainForm &AForm)
        : cmbShare(Find<QRadioButton>(AForm, "cmbShare"))
        , cmbCORBA(Find<QRadioButton>(AForm, "cmbCORBA"))
        , cmbExPathes(Find<QRadioButton>(AForm, "cmbExPathes"))
        , edtPath(Find<QLineEdit>(AForm, "edtPath"))
        , edtExPathes(Find<QLineEdit>(AForm, "edtExPathes"))
        , lblPath(Find<QLabel>(AForm, "lblPath"))
        , lblExPathes(Find<QLabel>(AForm, "lblExPathes"))
        , lstList(Find<QListWidget>(AForm, "lstList"))
        , btnOK(Find<QPushButton>(AForm, "btnOK"))
    {}
    template<class T>
    static T *Find(TMainForm &AForm, const char *AName)
    {
        // findChild searches the whole widget tree below the form, not only its direct children,
        // and matches the exact object name.
        T *child = AForm.findChild<T *>(QLatin1String(AName));
        // The failure is non-fatal (ADD_FAILURE), so the constructor still fills in the remaining
        // members and the test goes on to report every other missing control.
        if (!child)
            ADD_FAILURE() << "no control " << AName;
        return child;
    }
    QRadioButton *cmbShare, *cmbCORBA, *cmbExPathes;
    QLineEdit *edtPath, *edtExPathes;
    QLabel *lblPath, *lblExPathes;
    QListWidget *lstList;
    QPushButton *btnOK;
};

// gtest calls TearDown before it destroys members, so the singleton is freed while home still
// exists.
class MainFormTest : public testing::Test
{
protected:
    TestHome home;

    // Calls Init on every use and then replaces the resource description; the round-trip test
    // calls it twice to get a new instance that rereads the saved settings.
    TUpdaterParams &Params(const QString &AResData = Description)
    {
        TUpdaterParams &params = TUpdaterParams::Init(RootKey,
                                                      QStringLiteral("Navarch"),
                                                      home.file(QStringLiteral("Qor2Clnt.ini")));
        params.SetResData(AResData);
        return params;
    }
    // Frees the singleton so that the next test's Init starts from its own empty home and does not
    // reuse this test's instance.
    void TearDown() override { TUpdaterParams::FreeInstance(); }
};

// Kind 4 selects the extra-paths button. UPDATER is not listed, so Description yields two rows:
// CLIENT is required, so it is checked and cannot be toggled, while REPORTS starts unchecked.
// CountChecked counts only that one checked row.
TEST_F(MainFormTest, LoadsSettingsAndComponents)
{
    TUpdaterParams &params = Params();
    params.Set_UpdateKind(4);
    params.SetPath(QStringLiteral("\\\\host\\share"));
    params.SetExPathes(QStringLiteral("a;b"));
    TMainForm form;
    Controls ui(form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Обновление клиентской части"));
    EXPECT_TRUE(ui.cmbExPathes->isChecked());
    EXPECT_FALSE(ui.cmbShare->isChecked() || ui.cmbCORBA->isChecked());
    EXPECT_EQ(ui.edtPath->text(), QStringLiteral("\\\\host\\share"));
    EXPECT_EQ(ui.edtExPathes->text(), QStringLiteral("a;b"));
    ASSERT_EQ(ui.lstList->count(), 2);
    EXPECT_EQ(ui.lstList->item(0)->text(), QStringLiteral("Клиент"));
    EXPECT_EQ(ui.lstList->item(0)->checkState(), Qt::Checked);
    // Without ItemIsEnabled the user cannot uncheck a required component.
    EXPECT_FALSE(ui.lstList->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(ui.lstList->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.CountChecked(), 1);
}

// The form is shown so the layout takes effect. Each radio button and label must be at least as
// large as its size hint and lie entirely inside the form, each label must end before its edit
// begins, and each list row must fit within the viewport width.
TEST_F(MainFormTest, EveryTextFitsInTheFontInUse)
{
    // The default components, whose longest caption the fixed layout cut.
    Params(TUpdaterParams::DefaultResData(QStringLiteral("Navarch")));
    TMainForm form;
    form.show();
    Controls ui(form);
    for (QWidget *widget : std::initializer_list<QWidget *>{ui.cmbShare,
                                                            ui.cmbCORBA,
                                                            ui.cmbExPathes,
                                                            ui.lblPath,
                                                            ui.lblExPathes}) {
        EXPECT_GE(widget->width(), widget->sizeHint().width())
                << widget->objectName().toStdString();
        EXPECT_GE(widget->height(), widget->sizeHint().height())
                << widget->objectName().toStdString();
        // mapTo converts the widget's top-left corner to form coordinates. The rectangle built
        // from that corner and the widget's size must be contained in the form's rect.
        EXPECT_TRUE(form.rect().contains(QRect(widget->mapTo(&form, QPoint(0, 0)), widget->size())))
                << widget->objectName().toStdString();
    }
    // The buttons' own minimum width is the platform's; their height is the text's.
    EXPECT_GE(ui.btnOK->height(), ui.btnOK->sizeHint().height());
    // geometry().right() is the label's last pixel column, so a strict "less than" means the label
    // and the edit do not overlap.
    EXPECT_LT(ui.lblPath->geometry().right(), ui.edtPath->x());
    EXPECT_LT(ui.lblExPathes->geometry().right(), ui.edtExPathes->x());
    // The default description gives two listed components, as Description does; the loop below
    // then checks both rows.
    ASSERT_EQ(ui.lstList->count(), 2);
    for (int i = 0; i < ui.lstList->count(); ++i)
        EXPECT_LE(ui.lstList->visualItemRect(ui.lstList->item(i)).right(),
                  ui.lstList->viewport()->width())
                << ui.lstList->item(i)->text().toStdString();
}

// The first form is destroyed at the end of its block, before Params() creates the instance that
// reads the stored values back.
TEST_F(MainFormTest, SaveSettingsRoundTripsThroughTheRegistry)
{
    Params();
    {
        TMainForm form;
        Controls(form).cmbShare->setChecked(true);
        Controls(form).edtPath->setText(QStringLiteral("/srv/updates"));
        Controls(form).edtExPathes->setText(QStringLiteral("x; y"));
        // The no-op run lets OkActionExecute save the settings without starting an update.
        form.RunUpdate = [](bool) {};
        form.OkActionExecute();
    }
    // A fresh instance reads what was stored.
    TUpdaterParams &params = Params();
    // The share button is stored as kind 1, the same code EnablingCase uses for it.
    EXPECT_EQ(params._UpdateKind(), 1);
    TMainForm form;
    EXPECT_TRUE(Controls(form).cmbShare->isChecked());
    EXPECT_EQ(Controls(form).edtPath->text(), QStringLiteral("/srv/updates"));
    EXPECT_EQ(Controls(form).edtExPathes->text(), QStringLiteral("x; y"));
}

// One row of the parameterised enabling test: a chosen button, the two edit texts and whether the
// optional item is checked, followed by the expected enabled states.
struct EnablingCase
{
    const char *name;
    int kind; // the radio button: 1, 2, 4, or 0 for none
    QString path;
    QString exPathes;
    // When true, the row uses OptionalOnly and checks its single list item.
    bool checkOptional;
    bool pathEnabled;
    bool exPathesEnabled;
    // Expected for both the OK button and the form's OK action.
    bool okEnabled;
};

class EnablingTest : public MainFormTest, public testing::WithParamInterface<EnablingCase>
{
};

TEST_P(EnablingTest, EditsFollowTheirButtonsAndOkTheChoice)
{
    const EnablingCase &c = GetParam();
    // Kind 3 matches none of the button codes 1, 2 and 4, so the form starts with no button
    // checked. The row's own setChecked calls then decide the choice alone; the NoKindChosen row
    // expects all three buttons to stay unchecked.
    Params(c.checkOptional ? OptionalOnly : Description).Set_UpdateKind(3);
    TMainForm form;
    Controls ui(form);
    ui.cmbShare->setChecked(c.kind == 1);
    ui.cmbCORBA->setChecked(c.kind == 2);
    ui.cmbExPathes->setChecked(c.kind == 4);
    ui.edtPath->setText(c.path);
    ui.edtExPathes->setText(c.exPathes);
    // Under OptionalOnly, item 0 is the only row in the list.
    if (c.checkOptional)
        ui.lstList->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(ui.edtPath->isEnabled(), c.pathEnabled);
    EXPECT_EQ(ui.lblPath->isEnabled(), c.pathEnabled);
    EXPECT_EQ(ui.edtExPathes->isEnabled(), c.exPathesEnabled);
    EXPECT_EQ(ui.lblExPathes->isEnabled(), c.exPathesEnabled);
    EXPECT_EQ(ui.btnOK->isEnabled(), c.okEnabled);
    EXPECT_EQ(form.OkAction()->isEnabled(), c.okEnabled);
}

// Only the chosen kind's edit matters. ShareEmptyPath has an extra path "e" but still keeps OK
// off, and ExListEmpty has a path "p" but still keeps OK off. Server (kind 2) needs neither edit.
// OnlyOptionalChecked gets OK only because its one optional item is checked.
INSTANTIATE_TEST_SUITE_P(
        Cases,
        EnablingTest,
        testing::Values(EnablingCase{"NoKindChosen", 0, "p", "e", false, false, false, false},
                        EnablingCase{"ShareWithPath", 1, "p", "", false, true, false, true},
                        EnablingCase{"ShareEmptyPath", 1, "", "e", false, true, false, false},
                        EnablingCase{"Server", 2, "", "", false, false, false, true},
                        EnablingCase{"ExListWithPathes", 4, "", "e", false, false, true, true},
                        EnablingCase{"ExListEmpty", 4, "p", "", false, false, true, false},
                        EnablingCase{"OnlyOptionalChecked", 2, "", "", true, false, false, true}),
        [](const testing::TestParamInfo<EnablingCase> &info) { return info.param.name; });

// Checking and unchecking the item must update both CountChecked and the OK button each time.
TEST_F(MainFormTest, OptionalOnlyEnablesOkWhenChecked)
{
    Params(OptionalOnly).Set_UpdateKind(2);
    TMainForm form;
    QListWidgetItem *item = Controls(form).lstList->item(0);
    EXPECT_EQ(item->text(), QStringLiteral("Без имени"));
    EXPECT_EQ(form.CountChecked(), 0);
    EXPECT_FALSE(Controls(form).btnOK->isEnabled());
    item->setCheckState(Qt::Checked);
    EXPECT_EQ(form.CountChecked(), 1);
    EXPECT_TRUE(Controls(form).btnOK->isEnabled());
    item->setText(QStringLiteral("renamed")); // not a check change
    // The uncheck that follows an unrelated item change must still be counted and must disable OK
    // again.
    item->setCheckState(Qt::Unchecked);
    EXPECT_EQ(form.CountChecked(), 0);
    EXPECT_FALSE(Controls(form).btnOK->isEnabled());
}

// The first run throws ENError; the window stays visible with OK enabled so the user can retry,
// and the second, successful run closes it. Each run must be interactive (true).
TEST_F(MainFormTest, FailedRunKeepsTheWindowOpen)
{
    Params().Set_UpdateKind(1);
    TMainForm form;
    Controls(form).edtPath->setText(QStringLiteral("/x"));
    form.show();
    int runs = 0;
    form.RunUpdate = [&](bool AInteractive) {
        EXPECT_TRUE(AInteractive);
        // Only the first call throws, because runs is 1 only then.
        if (++runs == 1)
            throw ENError(QStringLiteral("failed"), -1);
    };
    form.OkActionExecute();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(Controls(form).btnOK->isEnabled());
    form.OkActionExecute();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(form.isVisible());
}

// connectionIni is passed to SetConnectionIni; message is the expected beginning of the text
// shown.
struct ConnectionCase
{
    const char *name;
    QString connectionIni;
    QString message;
};

class ConnectionMessageTest : public MainFormTest,
                              public testing::WithParamInterface<ConnectionCase>
{
};

// Kind 2 makes OK open a server session before running the update. That session fails here, so the
// form must show the case's message, two carriage returns and a non-empty reason with
// MB_ICONERROR. It must also skip RunUpdate and stay open with OK enabled.
TEST_P(ConnectionMessageTest, UnreachableServerIsReportedAndNothingRuns)
{
    TUpdaterParams &params = Params();
    params.Set_UpdateKind(2);
    params.SetConnectionIni(GetParam().connectionIni);
    TMainForm form;
    form.show();
    QString shown;
    unsigned flags = 0;
    form.ShowAppMessage = [&](const QString &AText, unsigned AFlags) {
        shown = AText;
        flags = AFlags;
    };
    bool ran = false;
    form.RunUpdate = [&](bool) { ran = true; };
    // No transport is installed in the tests, so opening the session fails.
    form.OkActionExecute();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(shown.startsWith(GetParam().message + QStringLiteral("\r\r")))
            << shown.toStdString();
    // A length greater than the message plus the two separators proves that some reason text
    // follows them.
    EXPECT_GT(shown.size(), GetParam().message.size() + 2);
    EXPECT_EQ(flags, MB_ICONERROR);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(Controls(form).btnOK->isEnabled());
    EXPECT_EQ(params._UpdateKind(), 2); // saved before connecting
}

// An empty connection ini gives the application-server message. A [Server] section with a Host
// gives the update-server message instead.
INSTANTIATE_TEST_SUITE_P(
        Cases,
        ConnectionMessageTest,
        testing::Values(
                ConnectionCase{"ApplicationServer",
                               QString(),
                               QStringLiteral("Не удалось подключиться к серверу приложения. ")},
                ConnectionCase{"UpdateServer",
                               QStringLiteral("[Server]\nHost=upd"),
                               QStringLiteral("Не удалось подключиться к серверу обновлений.")}),
        [](const testing::TestParamInfo<ConnectionCase> &info) { return info.param.name; });

// A description cut off in the middle of its first tag must make the form's constructor throw
// rather than open a window.
TEST_F(MainFormTest, BrokenDescriptionStopsTheWindow)
{
    Params(QStringLiteral("<RESOURCELIST"));
    EXPECT_ANY_THROW(TMainForm form);
}

} // namespace
