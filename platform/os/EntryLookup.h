#pragma once

// Folder look-ups for callers that resolve many names in the same folders and keep what a folder
// holds between them (the implementations live with the rest of the file system in Files.cpp).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

// Finds a level that has no entry of exactly its name in a folder: Find gives the name of the
// folder's entry that equals it ignoring case, or an empty text for none.
class TEntryLookup
{
public:
    virtual QString Find(const QString &folder, const QString &name) = 0;

protected:
    ~TEntryLookup() = default;
};

// ResolvePath (Files.h) with the folder search supplied by the caller.
QString ResolvePath(const QString &base, const QString &relative, TEntryLookup &lookup);

// The first entry of the folder, in the order the folder lists them, that equals the name ignoring
// case ("." and ".." excluded); an empty text for none or for a folder that cannot be read. This
// is the search ResolvePath does by default.
QString FindEntryIgnoringCase(const QString &folder, const QString &name);

// The names of a folder's entries in the order the folder lists them ("." and ".." excluded);
// nothing when the folder cannot be read.
std::optional<QStringList> FolderEntries(const QString &folder);

// The device and inode of an existing entry (symbolic links followed): what tells two spellings
// of one folder from two folders.
std::optional<std::pair<uint64_t, uint64_t>> EntryIdentity(const QString &name);
