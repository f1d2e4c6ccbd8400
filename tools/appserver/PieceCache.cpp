/*
 * Stores framed replies in a hash map under a mutex and counts their bytes against a fixed bound.
 * PieceKeyOf builds the key from the file's current size and modification time.
 */
#include "tools/appserver/PieceCache.h"

#include <QFile>
#include <QHashFunctions>

#include <sys/stat.h>

TPieceCache::TPieceCache(qint64 maxBytes)
    : FMaxBytes(maxBytes)
{}

size_t TPieceCache::THash::operator()(const TPieceKey &key) const noexcept
{
    // Hashes every field that the defaulted operator== compares, so equal keys always hash alike.
    return qHashMulti(0, key.Path, key.Offset, key.Size, key.FileSize, key.FileTimeNs);
}

std::shared_ptr<const QByteArray> TPieceCache::Find(const TPieceKey &key) const
{
    std::lock_guard lock(FLock);
    const auto it = FReplies.find(key);
    return it == FReplies.end() ? nullptr : it->second;
}

void TPieceCache::Store(const TPieceKey &key, const QByteArray &framed)
{
    std::lock_guard lock(FLock);
    // Nothing is evicted: with a bound of 100 and 90 held, a 20-byte reply is dropped, but a later
    // 10-byte one still fits. A key already kept keeps its first reply.
    if (FBytes + framed.size() > FMaxBytes || FReplies.contains(key))
        return;
    FReplies.emplace(key, std::make_shared<const QByteArray>(framed));
    FBytes += framed.size();
}

qint64 TPieceCache::Bytes() const
{
    std::lock_guard lock(FLock);
    return FBytes;
}

qsizetype TPieceCache::Count() const
{
    std::lock_guard lock(FLock);
    return static_cast<qsizetype>(FReplies.size());
}

bool PieceKeyOf(const QString &path, qint64 offset, qint64 size, TPieceKey &key)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    key.Path = path;
    key.Offset = offset;
    key.Size = size;
    key.FileSize = info.st_size;
    // For example, 5 s and 250 ns give 5000000250.
    key.FileTimeNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return true;
}
