#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <unordered_map>

// The compressed get_file replies the server has built, kept so that the next client asking for
// the same piece costs the server almost nothing: the reference installation does not change
// while the server runs, and when a file does change, its size or time changes with it, so a
// reply of the earlier content is never found again.
//
// Bounded: once the replies held reach the bound, further ones are not kept (a reference larger
// than the bound is served from the cache up to it and built afresh beyond it).
// Thread-safe: the server's workers look up and store at once.

// What decides the bytes of a piece's reply.
struct TPieceKey
{
    QString Path;      // the reference file, canonical
    qint64 Offset = 0; // the piece's first byte
    qint64 Size = 0;   // the most bytes the piece may hold
    qint64 FileSize = 0;
    qint64 FileTimeNs = 0; // last write, nanoseconds since the epoch

    bool operator==(const TPieceKey &) const = default;
};

class TPieceCache
{
public:
    explicit TPieceCache(qint64 maxBytes);

    // The framed reply kept for the key, or nullptr.
    std::shared_ptr<const QByteArray> Find(const TPieceKey &key) const;
    // Keeps the framed reply unless the bound would be passed or the key is kept already.
    void Store(const TPieceKey &key, const QByteArray &framed);
    qint64 Bytes() const;
    qsizetype Count() const;

private:
    struct THash
    {
        size_t operator()(const TPieceKey &key) const noexcept;
    };

    const qint64 FMaxBytes;
    mutable std::mutex FLock;
    std::unordered_map<TPieceKey, std::shared_ptr<const QByteArray>, THash> FReplies;
    qint64 FBytes = 0;
};

// The key of the piece of a file on disk: its canonical path with the file's size and time now.
// False when the file cannot be read.
bool PieceKeyOf(const QString &path, qint64 offset, qint64 size, TPieceKey &key);
