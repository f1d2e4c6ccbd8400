#pragma once

#include "outside/framework/FrameworkExport.h"
#include "outside/framework/NDataStore.h"
#include "outside/framework/StdForms.h"

#include "platform/data/DataSetModel.h"
#include "platform/data/DataSource.h"

#include <QAction>
#include <QDateEdit>
#include <QFrame>
#include <QStringList>
#include <QTableView>
#include <QToolBar>

#include <cstdint>
#include <functional>
#include <vector>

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
    // The date as a filter parameter sends it: "yyyy-MM-dd", empty when not set.
    QString ParamText() const;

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
    // The grid's columns: the fields shown, in this order; the data set's other fields are hidden.
    // Empty (the default): every visible field in the data set's order.
    void SetColumns(const QStringList &AFieldNames);

protected:
    // A click on another row moves the data set's cursor, which shows the rows anew: the double
    // click that follows activates the row under the mouse itself.
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;

private:
    class TCursorLink;
    void ApplyColumns();
    DataSetModel FModel;
    std::unique_ptr<TCursorLink> FLink;
    QStringList FColumns;
    bool FSyncing = false;
};

// Bits of SetAllowedActions.
inline constexpr int LIST_ACTION_EDIT = 1;
inline constexpr int LIST_ACTION_NEW = 2;
inline constexpr int LIST_ACTION_DELETE = 4;
inline constexpr int LIST_ACTION_NEW_COPY = 8;
inline constexpr int LIST_ACTION_ALL = 15;

// The list frame: tool bar (edit, new, delete, new copy, refresh) over a grid. The actions only
// signal; the form that owns the frame does the work. Keys while the focus is in the frame: Enter
// (or a double click) opens the current row, Insert creates, Delete deletes, F5 refreshes.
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

// A field of a list's data set as a form declares it.
struct TListFieldDef
{
    const char *Name;
    TFieldType Type;
    int Size;
    const char *Label; // UTF-8; nullptr: the field's name
};

// A form listing the rows of a store fetched from a provider. Its actions: refresh fetches
// again; delete asks for confirmation and sends the list's provider the task
// <PROVIDER action="delete" ID="…" VERSION="…"/> (the frame's key and version fields of the
// current row), then fetches again; edit on a reference list chooses the current row (OnChoose)
// and closes the form. A failure of an action is shown in the error dialog.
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
    // Fetches the rows again with the current filter (into the store cds_List shows).
    void RefreshList();
    QString EditorName() const { return FEditorName; }
    bool IsReference() const { return FIsReference; }

    // A reference list: the key of the row the user chose.
    std::function<void(const Variant &AKey)> OnChoose;

    // Fields of the list's data set, made before it first opens (its store's other fields come
    // as they are). AddListField: one field of any kind with its label (the name when empty).
    TField *AddListField(const QString &AName,
                         TFieldType AType,
                         int ASize,
                         const QString &ALabel,
                         TFieldKind AKind = fkData);
    // A lookup field: the value of AKeyField looked up in ALookupKey of ALookupDataSet (not
    // owned), showing its AResult.
    TField *AddLookupField(const QString &AName,
                           int ASize,
                           const QString &ALabel,
                           const QString &AKeyField,
                           TDataSet *ALookupDataSet,
                           const QString &ALookupKey,
                           const QString &AResult);
    // The data fields of ADefs, and the grid's columns: the fields named in AColumns in that
    // order; the others are not shown.
    void DefineListFields(const std::vector<TListFieldDef> &ADefs, const QStringList &AColumns);

    TNDataStore str_List{QStringLiteral("LIST")};
    TNDataSet cds_List;
    Tfr_List *fr_List = nullptr;

protected:
    // The first showing fetches the rows unless Init fetched them already.
    void showEvent(QShowEvent *AEvent) override;
    // What the frame's actions do; descendants open and create their documents.
    virtual void EditCurrent();
    virtual void NewItem();
    void DeleteCurrent();
    // A reference list: hands the current row's key to OnChoose and closes.
    void ChooseCurrent();
    // Runs an action's work, showing what it raises in the error dialog.
    void RunAction(const std::function<void()> &AProc);

private:
    QString FEditorName;
    bool FIsReference = false;
    bool FCanCreateNew = true;
    bool FFilterChanged = true;
};

class TReferenceEdit;
class QComboBox;
class QGridLayout;

// A list of the documents of one document class, with the filter panel: the period, the
// document status (the class's statuses of SysDM) and the author (the server's reference
// "DOC_AUTHOR"). The rows carry DOCUMENTCLASS_ID and DISPSTATUS_ID; the calculated field
// DocStatus_Name shows the status's caption. Opening a row shows its document through DocShow
// (the row's ID and document class), creating shows a new document of the list's class. A shown
// list fetches again when the kernel says a document changed.
class FRAMEWORK_EXPORT TStdDocListForm : public TStdListForm
{
public:
    explicit TStdDocListForm(QWidget *AParent = nullptr);
    ~TStdDocListForm() override;

    // The list's provider is the store's own when it has one, else "DOCUMENT_LIST".
    virtual void Init(IClientObject *AObj, const QString &AParams, int64_t ADocumentClass);
    using TStdListForm::Init;
    // BUDGET_ID (the kernel's budget), the period DATE_FROM, DATE_TO ("yyyy-MM-dd", empty when not
    // set), DISPSTATUS_ID (the chosen status, empty for all) and, when an author is chosen,
    // AUTHOR_ID.
    void SetDataStoreParams() override;
    int64_t DocumentClass() const { return FDocumentClass; }

    QFrame *pnlFilter = nullptr;
    // Descendants add their filters to the panel's grid (row 0 holds the period, status and
    // author).
    QGridLayout *FilterLayout = nullptr;
    TNDateEdit *edt_flrDateFrom = nullptr;
    TNDateEdit *edt_flrDateTo = nullptr;
    QComboBox *cmb_flrStatus = nullptr;
    TReferenceEdit *edt_flrAuthor = nullptr;

protected:
    void EditCurrent() override;
    void NewItem() override;

private:
    class TChangeSink;
    void FillStatuses();
    int64_t FDocumentClass = 0;
    ComPtr<INotifySink> FChangeSink;
};
