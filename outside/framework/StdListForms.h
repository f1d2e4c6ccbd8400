#pragma once

#include "outside/framework/FrameworkExport.h"
#include "outside/framework/NDataStore.h"
#include "outside/framework/StdForms.h"

#include "platform/data/DataSetModel.h"
#include "platform/data/DataSource.h"

#include <QAction>
#include <QDateEdit>
#include <QFrame>
#include <QTableView>
#include <QToolBar>

#include <cstdint>
#include <functional>

// The client's list forms: a grid over a data store's rows with a tool bar of actions, and, for
// document lists, a filter panel with a period. Main thread only.

// A date edit that can be empty: Escape or Delete clears it, typing or the calendar sets it.
class FRAMEWORK_EXPORT TNDateEdit : public QDateEdit
{
public:
    explicit TNDateEdit(QWidget *AParent = nullptr);
    // Null when empty, else the date (days since 1899-12-30, no time).
    Variant Value() const;
    void SetValue(const Variant &AValue);
    bool IsEmpty() const;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
};

// A grid over a data set: one column per visible field, the current row follows the data set's
// cursor and moves it when the user picks another row.
class FRAMEWORK_EXPORT TNDBGrid : public QTableView
{
public:
    explicit TNDBGrid(QWidget *AParent = nullptr);
    ~TNDBGrid() override;
    void SetDataSource(TDataSource *ASource);
    TDataSource *DataSource() const { return FModel.DataSource(); }

private:
    class TCursorLink;
    DataSetModel FModel;
    std::unique_ptr<TCursorLink> FLink;
    bool FSyncing = false;
};

// Bits of SetAllowedActions.
inline constexpr int LIST_ACTION_EDIT = 1;
inline constexpr int LIST_ACTION_NEW = 2;
inline constexpr int LIST_ACTION_DELETE = 4;
inline constexpr int LIST_ACTION_NEW_COPY = 8;
inline constexpr int LIST_ACTION_ALL = 15;

// The list frame: tool bar (edit, new, delete, new copy, refresh) over a grid.
class FRAMEWORK_EXPORT Tfr_List : public QFrame
{
public:
    explicit Tfr_List(QWidget *AParent = nullptr);
    ~Tfr_List() override;

    // Binds the frame: a name (the store's XML name in a document), the owning object, the row
    // version field and the key field; the data set to show.
    void Setup(const QString &AName,
               IClientObject *AObj,
               const QString &AVersionField,
               const QString &AKeyField);
    void SetDataSet(TDataSet *ADataSet);
    // Which of the four actions the list offers (LIST_ACTION_* bits); the others are hidden.
    void SetAllowedActions(int AActions);

    QString Name() const { return FName; }
    QString KeyField() const { return FKeyField; }
    QString VersionField() const { return FVersionField; }

    QToolBar *ToolBar = nullptr;
    TNDBGrid *Grid = nullptr;
    QAction *EditAction = nullptr;
    QAction *NewAction = nullptr;
    QAction *DeleteAction = nullptr;
    QAction *NewCopyAction = nullptr;
    QAction *RefreshAction = nullptr;

private:
    TDataSource FSource;
    QString FName;
    IClientObject *FObj = nullptr;
    QString FVersionField;
    QString FKeyField;
};

// A form listing the rows of a store fetched from a provider.
class FRAMEWORK_EXPORT TStdListForm : public TStdCustomForm
{
public:
    explicit TStdListForm(QWidget *AParent = nullptr);
    ~TStdListForm() override;

    // AEditorName: the editor (provider) of the list; AFlag: the list serves as a reference (a
    // double click chooses a row); AParams: the edit parameters.
    virtual void Init(const QString &AEditorName,
                      IClientObject *AObj,
                      bool AFlag,
                      const QString &AParams);
    using TStdCustomForm::Init;

    // Fills the store's parameters before each fetch; descendants add their filters.
    virtual void SetDataStoreParams();
    void SetCanCreateNew(bool AValue);
    bool CanCreateNew() const { return FCanCreateNew; }
    // Marks the filter changed: the next RefreshList fetches even when nothing else changed.
    void SetFilterChanged();
    bool FilterChanged() const { return FFilterChanged; }
    // Fetches the rows again with the current filter.
    void RefreshList();
    QString EditorName() const { return FEditorName; }
    bool IsReference() const { return FIsReference; }

    TNDataStore str_List{QStringLiteral("LIST")};
    TNDataSet cds_List;
    Tfr_List *fr_List = nullptr;

private:
    QString FEditorName;
    bool FIsReference = false;
    bool FCanCreateNew = true;
    bool FFilterChanged = true;
};

// A list of the documents of one document class, with the period filter.
class FRAMEWORK_EXPORT TStdDocListForm : public TStdListForm
{
public:
    explicit TStdDocListForm(QWidget *AParent = nullptr);
    ~TStdDocListForm() override;

    virtual void Init(IClientObject *AObj, const QString &AParams, int64_t ADocumentClass);
    using TStdListForm::Init;
    // DOCUMENTCLASS_ID and the period (DATE_FROM, DATE_TO: empty when not set).
    void SetDataStoreParams() override;
    int64_t DocumentClass() const { return FDocumentClass; }

    QFrame *pnlFilter = nullptr;
    TNDateEdit *edt_flrDateFrom = nullptr;
    TNDateEdit *edt_flrDateTo = nullptr;

private:
    int64_t FDocumentClass = 0;
};
