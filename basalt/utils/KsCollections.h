#pragma once

#include "basalt/basalt_export.h"
#include "platform/text/StringList.h"

#include <QHash>

// A string list that finds lines and names through hash tables and, by default, owns the objects
// attached to its lines.
//
// Lookups: IndexOf and IndexOfName (and so Values) answer from hash tables built on first use
// after a change, with the list's comparison rule (ignoring case unless CaseSensitive); they
// return the first matching line, as the plain list does.
//
// Duplicates: the rule is dupError, so adding a line equal to one the list holds raises
// EStringListError "String list does not allow duplicates" while the list is sorted; an unsorted
// list accepts any line.
//
// Ownership: an object attached through the raw-pointer AddObject/InsertObject/SetObject of this
// class is owned by its line when OwnsObjects is set at that moment (the default), and is
// destroyed when the line is deleted, the list cleared or destroyed, the capacity cut below the
// line, or the line's object replaced; a line moved or exchanged keeps its object. With
// OwnsObjects cleared the list only refers to the object. Objects handed over as TStringObject
// carry their own ownership, as in every string list.
//
// Threads: one thread at a time.
class BASALT_EXPORT TKsHashedStringList : public TStringList
{
public:
    TKsHashedStringList();
    ~TKsHashedStringList() override;

    using TStringList::AddObject;
    using TStringList::InsertObject;
    template<typename T>
    int AddObject(const QString &value, T *object)
    {
        return AddObject(value, Attach(object));
    }
    template<typename T>
    void InsertObject(int index, const QString &value, T *object)
    {
        InsertObject(index, value, Attach(object));
    }
    // Replaces the object of a line; an owned previous object is destroyed. Setting the object
    // the line already holds changes nothing.
    template<typename T>
    void SetObject(int index, T *object)
    {
        if (Objects(index) != static_cast<const void *>(object))
            SetObjects(index, Attach(object));
    }

    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool value) { FOwnsObjects = value; }

    // The number of lines the list is prepared to hold. A capacity below Count deletes the lines
    // from that index on (destroying the objects they own); a negative one raises EListError
    // "List capacity out of bounds (%d)".
    int Capacity() const;
    void SetCapacity(int value);

    int IndexOf(const QString &value) const override;
    int IndexOfName(const QString &name) const override;

protected:
    void Changed() override;

private:
    template<typename T>
    TStringObject Attach(T *object) const
    {
        if (!object || !FOwnsObjects)
            return UnownedObject(object);
        return TStringObject(object, [](void *p) { delete static_cast<T *>(p); });
    }

    QString HashKey(const QString &text) const;
    void UpdateHashes() const;

    bool FOwnsObjects = true;
    int FCapacity = 0;
    // Rebuilt on first use after a change; the case rule they were built with is remembered
    // because changing it on an unsorted list is not a change of the lines.
    mutable QHash<QString, int> FValueHash;
    mutable QHash<QString, int> FNameHash;
    mutable bool FHashValid = false;
    mutable bool FHashCaseSensitive = false;
    mutable QChar FHashSeparator;
};
