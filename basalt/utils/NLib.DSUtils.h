#pragma once

#include "basalt/basalt_export.h"
#include "basalt/utils/NSysUtils.h"
#include "platform/data/DataSet.h"

#include <QString>

#include <functional>

// Helpers for data sets that the client modules share: finding fields without exceptions, copying
// a record, walking all records with the bound controls quiet, and a readable dump of a record.
// All of them work on the current record of the given data set, on its thread.
struct BASALT_EXPORT TDataSetPr
{
    // The field of that name, or false (and nullptr) when there is none.
    static bool FieldByName(const TDataSet *ds, const QString &name, TField *&field);
    // Every field name, in field order.
    static TStringArray GetFieldNames(const TDataSet *ds);
    // Starts editing unless the data set already edits or inserts; true when it started editing
    // (the caller then posts).
    static bool DoEdit(TDataSet *ds);
    // Copies every field of src into the field of the same name in dest (fields that dest does
    // not have are skipped), posting when the copy started the edit.
    static void AssignRec(TDataSet *dest, const TDataSet *src);
    // Remembers the current record and silences the bound controls / brings both back (the
    // controls also when the record cannot be returned to).
    static void LockCtrls(TDataSet *ds, TBookmark &bookmark);
    static void UnlockCtrls(TDataSet *ds, const TBookmark &bookmark);
    // "name: edit text" per field ("<null>" for null ones), each line ending in CR LF.
    static QString GetRecInfoStr(const TDataSet *ds);
    // Calls proc on every record from the first to the last with the controls silenced, then
    // returns to the record that was current, whatever proc does.
    static void ForEach(TDataSet *ds, const std::function<void(TDataSet *)> &proc);
};
