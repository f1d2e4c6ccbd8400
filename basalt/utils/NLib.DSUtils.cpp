/*
 * Works on a data set's fields and records: lookup, editing, copying and record walks. DoEdit
 * decides whether AssignRec must post afterwards. LockCtrls and UnlockCtrls bracket a walk through
 * a shared bookmark, which ForEach restores through a scope guard.
 */
#include "basalt/utils/NLib.DSUtils.h"

#include <QScopeGuard>

bool TDataSetPr::FieldByName(const TDataSet *ds, const QString &name, TField *&field)
{
    field = ds ? ds->FindField(name) : nullptr;
    return field != nullptr;
}

TStringArray TDataSetPr::GetFieldNames(const TDataSet *ds)
{
    TStringArray names;
    for (int i = 0; i < ds->Fields().Count(); ++i)
        names << ds->Fields()[i]->FieldName();
    return names;
}

bool TDataSetPr::DoEdit(TDataSet *ds)
{
    // In these states the data set is already editing or in a special state, so Edit is not called
    // and the caller must not post.
    switch (ds->State()) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
        return false;
    default:
        ds->Edit();
        return true;
    }
}

void TDataSetPr::AssignRec(TDataSet *dest, const TDataSet *src)
{
    const bool started = DoEdit(dest);
    for (int i = 0; i < src->Fields().Count(); ++i) {
        const TField *from = src->Fields()[i];
        if (TField *to = dest->FindField(from->FieldName()))
            to->SetAsVariant(from->AsVariant());
    }
    // Posts only when this call opened the edit; an edit or insert begun by the caller stays open.
    if (started)
        dest->Post();
}

void TDataSetPr::LockCtrls(TDataSet *ds, TBookmark &bookmark)
{
    bookmark = ds->GetBookmark();
    ds->DisableControls();
}

void TDataSetPr::UnlockCtrls(TDataSet *ds, const TBookmark &bookmark)
{
    // The guard re-enables the controls even when GotoBookmark throws.
    auto enable = qScopeGuard([ds] { ds->EnableControls(); });
    // An empty bookmark leaves the cursor where it is.
    if (!bookmark.isEmpty())
        ds->GotoBookmark(bookmark);
}

QString TDataSetPr::GetRecInfoStr(const TDataSet *ds)
{
    QString info;
    for (int i = 0; i < ds->Fields().Count(); ++i) {
        const TField *field = ds->Fields()[i];
        info += field->FieldName() + QStringLiteral(": ")
                + (field->IsNull() ? QStringLiteral("<null>") : field->Text())
                + QStringLiteral("\r\n");
    }
    return info;
}

void TDataSetPr::ForEach(TDataSet *ds, const std::function<void(TDataSet *)> &proc)
{
    TBookmark bookmark;
    LockCtrls(ds, bookmark);
    // The guard runs when proc throws as well, so the controls are always re-enabled.
    auto unlock = qScopeGuard([ds, &bookmark] { UnlockCtrls(ds, bookmark); });
    for (ds->First(); !ds->Eof(); ds->Next())
        proc(ds);
}
