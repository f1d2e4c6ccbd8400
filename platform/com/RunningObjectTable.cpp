#include "platform/com/RunningObjectTable.h"

#include "platform/os/Environment.h"

#include <QCoreApplication>

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

// The table is plain data in memory that is never freed, published in the process environment
// as "<process id>:<address>". Every copy of the runtime compiles the same layout; the magic
// number tells a copy of another layout (or a stale variable) apart. The process id makes a
// child process, which inherits the variable but not the memory, start its own table.
const QString AnchorVariable = QStringLiteral("QOR_COM_RUNNING_OBJECTS");
constexpr uint64_t TableMagic = 0x31544F52524F4351; // "QCORROT1"

struct TRunningEntry
{
    TRunningEntry *Next;
    DWORD Cookie;
    CLSID Clsid;
    IUnknown *Object; // one reference, held until revoked
};

struct TRunningTable
{
    uint64_t Magic;
    pthread_mutex_t Lock;
    DWORD NextCookie;
    TRunningEntry *First;
};

TRunningTable *FindPublished()
{
    const QString anchor = GetEnvironmentVariable(AnchorVariable);
    const qint64 pid = anchor.section(u':', 0, 0).toLongLong();
    bool ok = false;
    const quintptr address = anchor.section(u':', 1).toULongLong(&ok, 16);
    if (!ok || pid != QCoreApplication::applicationPid() || address == 0)
        return nullptr;
    // A program that replaced itself by exec keeps its process id and the variable but not the
    // memory: the address is read through a pipe first, which fails instead of faulting.
    int probe[2];
    if (pipe(probe) != 0)
        return nullptr;
    const bool readable = write(probe[1],
                                reinterpret_cast<const void *>(address),
                                sizeof(TRunningTable))
                          == static_cast<ssize_t>(sizeof(TRunningTable));
    close(probe[0]);
    close(probe[1]);
    if (!readable)
        return nullptr;
    auto *table = reinterpret_cast<TRunningTable *>(address);
    return table->Magic == TableMagic ? table : nullptr;
}

TRunningTable *Table()
{
    static TRunningTable *table = [] {
        if (TRunningTable *published = FindPublished())
            return published;
        auto *created = static_cast<TRunningTable *>(std::calloc(1, sizeof(TRunningTable)));
        if (!created)
            throw std::bad_alloc();
        created->Magic = TableMagic;
        pthread_mutex_init(&created->Lock, nullptr);
        created->NextCookie = 1;
        SetEnvironmentVariable(AnchorVariable,
                               QStringLiteral("%1:%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(reinterpret_cast<quintptr>(created), 0, 16));
        return created;
    }();
    return table;
}

class TTableLock
{
public:
    explicit TTableLock(TRunningTable *table)
        : FTable(table)
    {
        pthread_mutex_lock(&FTable->Lock);
    }
    ~TTableLock() { pthread_mutex_unlock(&FTable->Lock); }
    TTableLock(const TTableLock &) = delete;
    TTableLock &operator=(const TTableLock &) = delete;

private:
    TRunningTable *FTable;
};

} // namespace

void EnsureRunningObjectTable()
{
    Table();
}

HRESULT RegisterActiveObject(IUnknown *object, const CLSID &clsid, DWORD, DWORD *cookie)
{
    if (!object || !cookie)
        return E_POINTER;
    auto *entry = static_cast<TRunningEntry *>(std::calloc(1, sizeof(TRunningEntry)));
    if (!entry)
        return E_OUTOFMEMORY;
    object->AddRef();
    entry->Clsid = clsid;
    entry->Object = object;
    TRunningTable *table = Table();
    const TTableLock lock(table);
    entry->Cookie = *cookie = table->NextCookie++;
    // Appended: lookups answer the first registered instance of a class.
    TRunningEntry **last = &table->First;
    while (*last)
        last = &(*last)->Next;
    *last = entry;
    return S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie)
{
    TRunningTable *table = Table();
    TRunningEntry *found = nullptr;
    {
        const TTableLock lock(table);
        for (TRunningEntry **link = &table->First; *link; link = &(*link)->Next) {
            if ((*link)->Cookie == cookie) {
                found = *link;
                *link = found->Next;
                break;
            }
        }
    }
    if (!found)
        return E_INVALIDARG;
    // Released outside the lock: the object's Release may run arbitrary code.
    found->Object->Release();
    std::free(found);
    return S_OK;
}

HRESULT GetActiveObject(const CLSID &clsid, void *, IUnknown **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    TRunningTable *table = Table();
    const TTableLock lock(table);
    for (TRunningEntry *entry = table->First; entry; entry = entry->Next) {
        if (entry->Clsid == clsid) {
            entry->Object->AddRef();
            *object = entry->Object;
            return S_OK;
        }
    }
    return MK_E_UNAVAILABLE;
}
