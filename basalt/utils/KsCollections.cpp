/*
 * Keeps two hash tables over a string list so that IndexOf and IndexOfName answer without a scan.
 * Each change of the lines goes through Changed, which only marks the tables stale. The next
 * lookup rebuilds both in one pass, and also rebuilds when the case rule or the name-value
 * separator differs from the one they were built with.
 */
#include "basalt/utils/KsCollections.h"

#include "platform/core/Exception.h"

TKsHashedStringList::TKsHashedStringList()
{
    SetDuplicates(dupError);
}

TKsHashedStringList::~TKsHashedStringList() = default;

int TKsHashedStringList::Capacity() const
{
    return std::max(FCapacity, Count());
}

void TKsHashedStringList::SetCapacity(int value)
{
    if (value < 0)
        throw EListError(QStringLiteral("List capacity out of bounds (%1)").arg(value));
    // Deleting from the end inside one update batch leaves earlier indexes in place; Count 5 with
    // value 3 deletes indexes 4 and then 3.
    if (value < Count()) {
        TStringsUpdate update(*this);
        while (Count() > value)
            Delete(Count() - 1);
    }
    FCapacity = value;
}

void TKsHashedStringList::Changed()
{
    // A batch of changes costs one rebuild, on the first lookup after it.
    FHashValid = false;
    TStringList::Changed();
}

QString TKsHashedStringList::HashKey(const QString &text) const
{
    return CaseSensitive() ? text : text.toCaseFolded();
}

void TKsHashedStringList::UpdateHashes() const
{
    if (FHashValid && FHashCaseSensitive == CaseSensitive()
        && FHashSeparator == NameValueSeparator())
        return;
    FValueHash.clear();
    FNameHash.clear();
    const int count = Count();
    FValueHash.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString line = Get(i);
        // The first line of a text or name is the one the lookups answer.
        const QString key = HashKey(line);
        if (!FValueHash.contains(key))
            FValueHash.insert(key, i);
        const qsizetype separator = line.indexOf(NameValueSeparator());
        const QString name = separator >= 0 ? HashKey(line.left(separator)) : QString();
        if (separator >= 0 && !FNameHash.contains(name))
            FNameHash.insert(name, i);
    }
    FHashValid = true;
    FHashCaseSensitive = CaseSensitive();
    FHashSeparator = NameValueSeparator();
}

int TKsHashedStringList::IndexOf(const QString &value) const
{
    UpdateHashes();
    return FValueHash.value(HashKey(value), -1);
}

int TKsHashedStringList::IndexOfName(const QString &name) const
{
    UpdateHashes();
    return FNameHash.value(HashKey(name), -1);
}
