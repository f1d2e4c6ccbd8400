/*
 * Carries data-set events from one source to its bound links and keeps every link's Active and
 * Editing flags in step with the source's state. A data set calls TDataSource::DataEvent. The
 * source recomputes its own state, then hands each event to TDataLink::DataEvent, which fires the
 * link's virtual hooks. TFieldDataLink ties one link to a single field by name and forwards those
 * hooks to per-control callbacks. Sources and links register with each other through AddDataLink
 * and RemoveDataLink, and each side detaches itself from the other when it is destroyed.
 */
#include "platform/data/DataSource.h"

#include "platform/data/DBConsts.h"

#include <QScopeGuard>

#include <algorithm>

// ---- TDataSource ----

TDataSource::TDataSource(QObject *owner)
    : QObject(owner)
{}

TDataSource::~TDataSource()
{
    // A source going away tells its links, not its own handlers (their owner may be gone).
    OnDataChange = nullptr;
    OnStateChange = nullptr;
    OnUpdateData = nullptr;
    // The loop runs over a copy because SetDataSource(nullptr) calls RemoveDataLink, which erases
    // from FDataLinks during the iteration.
    for (TDataLink *link : std::vector<TDataLink *>(FDataLinks))
        link->SetDataSource(nullptr);
    // After this the source is gone from the data set's list, so it no longer receives events.
    // With its handlers cleared and its links detached, the resulting state change reaches no one.
    SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet *value)
{
    if (FDataSet == value)
        return;
    // The source leaves the old data set before joining the new one, and UpdateState then takes
    // the new set's state, or dsInactive when value is null.
    if (FDataSet)
        FDataSet->RemoveDataSource(this);
    FDataSet = value;
    if (value)
        value->AddDataSource(this);
    UpdateState();
}

void TDataSource::SetEnabled(bool value)
{
    // No early return is needed here, because UpdateState does nothing when the state it computes
    // has not changed.
    FEnabled = value;
    UpdateState();
}

bool TDataSource::IsLinkedTo(const TDataSet *dataSet) const
{
    return FDataSet == dataSet;
}

void TDataSource::Edit()
{
    // Edit only acts from dsBrowse; when the set is already in edit or insert, or is closed, the
    // call changes nothing.
    if (AutoEdit && FState == dsBrowse && FDataSet)
        FDataSet->Edit();
}

void TDataSource::UpdateState()
{
    // A disabled source reports dsInactive even while its data set is open, so every link goes
    // inactive.
    const TDataSetState state = (FEnabled && FDataSet) ? FDataSet->State() : dsInactive;
    if (state == FState)
        return;
    const TDataSetState prior = FState;
    FState = state;
    // Links hear of the change first, then OnStateChange runs. When the state leaves dsInactive,
    // OnDataChange also runs once with nullptr so the handler shows the freshly opened data.
    NotifyLinks(deUpdateState, nullptr);
    if (OnStateChange)
        OnStateChange(this);
    if (prior == dsInactive && OnDataChange)
        OnDataChange(this, nullptr);
}

void TDataSource::NotifyLinks(TDataEvent event, TField *field)
{
    // A link may leave (or another join) while it is told; tell those present at the start.
    for (TDataLink *link : std::vector<TDataLink *>(FDataLinks))
        if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end())
            link->DataEvent(event, field);
}

void TDataSource::DataEvent(TDataEvent event, TField *field)
{
    // State updates pass even while the source is inactive, because a state update is what makes
    // it active.
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (FState == dsInactive)
        return;
    // Links run before the source's own handlers, so for deUpdateRecord every link has written its
    // pending value by the time OnUpdateData runs.
    NotifyLinks(event, field);
    switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange)
            OnDataChange(this, event == deFieldChange ? field : nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(this);
        break;
    default:
        break;
    }
}

void TDataSource::AddDataLink(TDataLink *link)
{
    FDataLinks.push_back(link);
}

void TDataSource::RemoveDataLink(TDataLink *link)
{
    // Every entry equal to link is removed.
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), link), FDataLinks.end());
}

// ---- TDataLink ----

TDataLink::TDataLink() = default;

TDataLink::~TDataLink()
{
    // FDataSource is a QPointer, so it is already null when the source was destroyed first; in
    // that case the source's destructor has detached this link anyway.
    if (FDataSource)
        FDataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource *value)
{
    if (FDataSource == value)
        return;
    if (FDataSource)
        FDataSource->RemoveDataLink(this);
    FDataSource = value;
    if (value)
        value->AddDataLink(this);
    // Attaching or detaching can fire ActiveChanged and EditingChanged right away, within this
    // call.
    UpdateState();
}

TDataSet *TDataLink::DataSet() const
{
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value)
{
    if (FReadOnly == value)
        return;
    FReadOnly = value;
    UpdateState();
}

void TDataLink::UpdateState()
{
    // Active is set before Editing, so a link that opens straight into edit sees ActiveChanged
    // before EditingChanged.
    SetActive(FDataSource && FDataSource->State() != dsInactive);
    SetEditing(FDataSource && (FDataSource->State() == dsEdit || FDataSource->State() == dsInsert)
               && !FReadOnly);
}

void TDataLink::SetActive(bool value)
{
    if (FActive == value)
        return;
    FActive = value;
    // The hook fires only on a real change, so repeated state updates with the same result stay
    // silent.
    ActiveChanged();
}

void TDataLink::SetEditing(bool value)
{
    if (FEditing == value)
        return;
    FEditing = value;
    EditingChanged();
}

bool TDataLink::Edit()
{
    if (!FReadOnly && FDataSource)
        FDataSource->Edit();
    // The method returns FEditing as it stands after the call, which reflects the new state only
    // if the data set reported it during FDataSource->Edit().
    return FEditing;
}

void TDataLink::UpdateRecord()
{
    FUpdating = true;
    // The guard clears FUpdating even when UpdateData throws. Without that, the link would ignore
    // every later field change.
    auto done = qScopeGuard([this] { FUpdating = false; });
    UpdateData();
}

void TDataLink::DataSetScrolled(int)
{
    DataSetChanged();
}

void TDataLink::DataEvent(TDataEvent event, TField *field)
{
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    // An inactive link ignores every event except the state update handled above.
    if (!FActive)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        // The value a link writes itself during UpdateRecord does not come back to it.
        if (!FUpdating)
            RecordChanged(field);
        break;
    case deDataSetChange:
        DataSetChanged();
        break;
    case deDataSetScroll:
        DataSetScrolled(0);
        break;
    case deLayoutChange:
        LayoutChanged();
        break;
    case deUpdateRecord:
        UpdateRecord();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case deFocusControl:
        FocusControl(field);
        break;
    case deUpdateState:
        break;
    }
}

// ---- TFieldDataLink ----

void TFieldDataLink::SetFieldName(const QString &value)
{
    if (FFieldName == value)
        return;
    FFieldName = value;
    UpdateField();
}

bool TFieldDataLink::CanModify() const
{
    return !ReadOnly() && FField && FField->CanModify();
}

bool TFieldDataLink::Edit()
{
    if (CanModify())
        TDataLink::Edit();
    return FLinkEditing;
}

void TFieldDataLink::Reset()
{
    RecordChanged(nullptr);
}

void TFieldDataLink::UpdateField()
{
    TField *field = nullptr;
    // With no field name, or with the set closed, the link binds to no field.
    if (Active() && !FFieldName.isEmpty())
        field = DataSet()->FieldByName(FFieldName);
    SetField(field);
}

void TFieldDataLink::SetField(TField *value)
{
    if (FField == value)
        return;
    FField = value;
    // The editing state is recomputed before the value is shown, because whether the control may
    // edit depends on the new field's CanModify.
    EditingChanged();
    RecordChanged(nullptr);
}

void TFieldDataLink::SetLinkEditing(bool value)
{
    if (FLinkEditing == value)
        return;
    FLinkEditing = value;
    // Any change of editing drops the Modified mark, so a value typed earlier is not written into
    // a later edit.
    FModified = false;
    if (OnEditingChange)
        OnEditingChange(this);
}

void TFieldDataLink::ActiveChanged()
{
    UpdateField();
    if (OnActiveChange)
        OnActiveChange(this);
}

void TFieldDataLink::EditingChanged()
{
    SetLinkEditing(TDataLink::Editing() && CanModify());
}

void TFieldDataLink::LayoutChanged()
{
    UpdateField();
}

void TFieldDataLink::RecordChanged(TField *field)
{
    // A calculated or looked-up field follows the other fields of its record: it shows anew
    // whenever one of them changes.
    if (field && field != FField && (!FField || FField->FieldKind() == fkData))
        return;
    if (OnDataChange)
        OnDataChange(this);
    // The control now shows the stored value, so nothing is pending.
    FModified = false;
}

void TFieldDataLink::UpdateData()
{
    // Only a control whose value changed writes into the field; otherwise the call leaves the
    // record as it is.
    if (!FModified)
        return;
    if (FField && OnUpdateData)
        OnUpdateData(this);
    FModified = false;
}

void TFieldDataLink::FocusControl(TField *field)
{
    if (!field || field != FField)
        return;
    // A focus handler, when set, takes the place of the setFocus call on Control.
    if (OnFocusControl) {
        OnFocusControl(this);
        return;
    }
    // Controls are widgets; their focus slot is reached by name, the data layer needs no GUI.
    if (Control)
        QMetaObject::invokeMethod(Control, "setFocus");
}
