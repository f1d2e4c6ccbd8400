/*
 * Checks that a DataSetModel shows a TMemDataSet through a TDataSource as a Qt item model, with
 * one row per record and one column per visible field. Headers come from display labels, and each
 * cell gives display text, edit text and alignment. Edits made through the model or a QTableView
 * are written back into the data set. The model also has to follow changes made directly on the
 * data set: cursor moves, edits, appends, cancels, hidden fields and closing.
 */
#include "tests/platform/data/DataSetFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/core/Conversions.h"
#include "platform/data/DataSetModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Members are built in declaration order and destroyed in reverse, so Model goes before Source,
// and Source goes before the data set they point at.
struct ModelFixture
{
    std::unique_ptr<TMemDataSet> Ds = MakePeople({QStringLiteral("1|Ann|Oslo|100"),
                                                  QStringLiteral("2|Bob|Rome|"),
                                                  QStringLiteral("3|Cid|Oslo|300")});
    TDataSource Source;
    DataSetModel Model;

    ModelFixture()
    {
        // With ID hidden there are three columns: 0 is NAME, 1 is CITY and 2 is SALARY.
        Ds->FieldByName(QStringLiteral("ID"))->SetVisible(false);
        // Only NAME gets a label, so the header check expects "Name" for column 0 and the raw
        // field name "SALARY" for column 2.
        Ds->FieldByName(QStringLiteral("NAME"))->SetDisplayLabel(QStringLiteral("Name"));
        Source.SetDataSet(Ds.get());
        Model.SetDataSource(&Source);
    }
    // A null cell gives an empty QString, because an invalid QVariant converts to an empty string.
    QString Cell(int row, int column, int role = Qt::DisplayRole) const
    {
        // Reads through the model only, which lets the test check that reading leaves the data
        // set's cursor where it was.
        return Model.data(Model.index(row, column), role).toString();
    }
};

TEST(DataSetModel, RowsAreRecordsColumnsAreVisibleFields)
{
    ModelFixture f;
    ASSERT_EQ(f.Model.rowCount(), 3);
    ASSERT_EQ(f.Model.columnCount(), 3);
    EXPECT_EQ(f.Model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(f.Model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("SALARY"));
    EXPECT_EQ(f.Cell(1, 0), QStringLiteral("Bob"));
    EXPECT_EQ(f.Cell(1, 2), QString()); // null
    EXPECT_EQ(f.Cell(2, 2),
              CurrToStrF(Currency::FromRaw(3000000), ffCurrency, FormatSettings.CurrencyDecimals));
    // The edit role gives the plain stored value, not the currency text that the display role
    // shows.
    EXPECT_EQ(f.Cell(2, 2, Qt::EditRole), QStringLiteral("300"));
    EXPECT_EQ(f.Model.data(f.Model.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(f.Ds->RecNo(), 1); // reading rows does not move the cursor
}

TEST(DataSetModel, FollowsTheDataSet)
{
    ModelFixture f;
    // The spies are attached after the fixture is built, so they count only what the steps below
    // cause.
    QSignalSpy reset(&f.Model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&f.Model, &QAbstractItemModel::dataChanged);
    f.Ds->Next();
    EXPECT_EQ(reset.count(), 0); // a cursor move changes no data
    f.Ds->Edit();                // editing starts: reset
    f.Ds->FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Bergen"));
    ASSERT_GE(changed.count(), 1);
    // Next moved the cursor to Bob (row 1), and CITY is column 1 because ID is hidden.
    EXPECT_EQ(changed.last().at(0).value<QModelIndex>(), f.Model.index(1, 1));
    EXPECT_EQ(f.Cell(1, 1), QStringLiteral("Bergen")); // the record being edited
    EXPECT_EQ(f.Cell(0, 1), QStringLiteral("Oslo"));
    f.Ds->Post();
    // The row count includes the unposted appended record, and Cancel takes that row away again.
    f.Ds->Append();
    EXPECT_EQ(f.Model.rowCount(), 4); // the new record has its row
    f.Ds->Cancel();
    EXPECT_EQ(f.Model.rowCount(), 3);
    f.Ds->FieldByName(QStringLiteral("CITY"))->SetVisible(false);
    EXPECT_EQ(f.Model.columnCount(), 2);
    f.Ds->Close();
    EXPECT_EQ(f.Model.rowCount(), 0);
}

TEST(DataSetModel, EditsGoThroughTheDataSet)
{
    ModelFixture f;
    // Setting row 2 moves the cursor to Cid, then edits and posts, which leaves browse state at
    // RecNo 3. The value 12.5 is stored raw as 125000.
    EXPECT_TRUE(f.Model.setData(f.Model.index(2, 2), QStringLiteral("12.5")));
    EXPECT_EQ(f.Ds->State(), dsBrowse);
    EXPECT_EQ(f.Ds->RecNo(), 3);
    EXPECT_EQ(f.Ds->FieldByName(QStringLiteral("SALARY"))->AsCurrency().Value, 125000);
    // A text that cannot be converted makes setData return false, and the model keeps the
    // conversion message in LastError.
    EXPECT_FALSE(f.Model.setData(f.Model.index(0, 2), QStringLiteral("lots")));
    EXPECT_EQ(f.Model.LastError(), QStringLiteral("'lots' is not a valid floating point value"));
    // Cancel does nothing in browse state, so this closes any edit the failed setData may have
    // left open.
    f.Ds->Cancel();
    // A read-only field makes only its own column non-editable.
    f.Ds->FieldByName(QStringLiteral("NAME"))->SetReadOnly(true);
    EXPECT_FALSE(f.Model.flags(f.Model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(f.Model.flags(f.Model.index(0, 1)).testFlag(Qt::ItemIsEditable));
}

TEST(DataSetModel, ViewEditsByKeyboard)
{
    ModelFixture f;
    QTableView view;
    view.setModel(&f.Model);
    view.resize(400, 200);
    view.show();
    // Key events sent before the window is exposed could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(f.Model.index(1, 1));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_F2);
    auto *editor = view.findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // Ctrl+A selects "Rome" so that typing replaces it instead of adding to it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Paris"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits from a queued call
    EXPECT_EQ(f.Ds->FieldByName(QStringLiteral("CITY"))->AsString(), QStringLiteral("Paris"));
    // Committing the edit leaves the cursor on the edited record, Bob, at RecNo 2.
    EXPECT_EQ(f.Ds->RecNo(), 2);
    EXPECT_EQ(f.Cell(1, 1), QStringLiteral("Paris"));
}
} // namespace
