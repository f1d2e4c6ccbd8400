/*
 * Keeps each registry hive in a SQLite file and serves root keys through RegistryView, which turns
 * key paths into row ids and reads or writes the keys and vals tables. OpenHive hands out one
 * cached Database connection per thread and file. Database prepares and caches statements, checks
 * or lays out the schema when it opens, and turns SQLite errors into ERegistryException. Query
 * wraps one cached statement and resets it when it goes out of scope. Every change runs inside a
 * WriteTransaction that rolls back unless Commit is reached, and the RegEncode/RegDecode functions
 * convert between Qt types and the little-endian bytes kept in the data column.
 */
#include "platform/registry/RegistryStore.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <unordered_map>

namespace {

// Marks our files so that another program's SQLite database is not mistaken for a hive.
constexpr int ApplicationId = 0x42524547; // "BREG"
// Stored in user_version; CheckSchema refuses a file with a greater number and accepts equal or
// lower ones.
constexpr int SchemaVersion = 1;
// Milliseconds a connection waits for another process's lock before a statement fails with
// SQLITE_BUSY.
constexpr int BusyTimeoutMs = 10000;
// Id of the row the schema inserts with an empty name and a NULL parent; every path walk starts
// here, so an empty path resolves to it.
constexpr int64_t RootKeyId = 1;

// The unique index on (parent, fold) allows one child per folded name under each parent, and vals
// is keyed by (key, fold), so names differing only in case share a row. The cascades remove
// sub-keys and values with their key, which needs foreign_keys turned on per connection, as the
// constructor does.
const char *const SchemaSql = R"(
CREATE TABLE keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    fold TEXT NOT NULL);
CREATE UNIQUE INDEX keys_child ON keys(parent, fold);
CREATE TABLE vals(
    key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key, fold)) WITHOUT ROWID;
INSERT INTO keys(id, parent, name, fold) VALUES (1, NULL, '', '');
)";

// Every lookup binds the folded form, so "Software" and "SOFTWARE" find the same row, while the
// name column keeps the spelling.
QString Fold(const QString &name)
{
    return name.toUpper();
}

// One connection to one hive file, owned by the thread that opened it.
class Database
{
public:
    // Opens the file (creating it when allowed) and checks that it is a registry database.
    Database(const QString &path, bool create);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const QString &Path() const { return FPath; }
    bool ReadOnly() const { return FReadOnly; }
    sqlite3 *Handle() const { return FDb; }
    sqlite3_stmt *Statement(const char *sql);
    void Exec(const char *sql);
    // Raises ERegistryException built from the connection's last error; it never returns.
    [[noreturn]] void Fail(const QString &what) const;

    std::optional<int64_t> Find(const QStringList &path);
    // Runs inside a write transaction, so the missing levels it inserts appear together or not at
    // all.
    int64_t Create(const QStringList &path); // inside a write transaction

private:
    void CheckSchema();
    void Close();

    QString FPath;
    sqlite3 *FDb = nullptr;
    bool FReadOnly = false;
    std::unordered_map<const char *, sqlite3_stmt *> FStatements; // keyed by the literal's address
};

// A prepared statement of the connection's cache, reset when the query goes out of scope.
class Query
{
public:
    // The statement comes from the connection's cache, so two live Query objects on the same
    // literal would share one sqlite3_stmt.
    Query(Database &db, const char *sql)
        : FDb(db)
        , FStmt(db.Statement(sql))
    {}
    // Resetting lets the cached statement release its read and be stepped again from the start by
    // the next Query; clearing drops the old bindings.
    ~Query()
    {
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
    }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Query &Bind(int i, int64_t v)
    {
        sqlite3_bind_int64(FStmt, i, v);
        return *this;
    }
    Query &Bind(int i, const QString &v)
    {
        // The length is in bytes, two per UTF-16 code unit; SQLITE_TRANSIENT makes SQLite copy the
        // text before the QString goes away.
        sqlite3_bind_text16(FStmt, i, v.utf16(), int(v.size() * 2), SQLITE_TRANSIENT);
        return *this;
    }
    Query &Bind(int i, const QByteArray &v)
    {
        sqlite3_bind_blob(FStmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while there is a row; raises on errors.
    bool Step()
    {
        // Any other result, such as SQLITE_BUSY after the timeout or a constraint failure, raises
        // through Fail.
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        FDb.Fail(QStringLiteral("Registry query failed"));
    }
    int64_t Int(int col) { return sqlite3_column_int64(FStmt, col); }
    QString Text(int col)
    {
        const auto *p = static_cast<const char16_t *>(sqlite3_column_text16(FStmt, col));
        // bytes16 is read after text16, so it counts the UTF-16 form; halving gives code units.
        return QString::fromUtf16(p, sqlite3_column_bytes16(FStmt, col) / 2);
    }
    QByteArray Blob(int col)
    {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(FStmt, col));
        // An empty blob yields a null pointer and zero bytes, which gives an empty QByteArray.
        return QByteArray(p, sqlite3_column_bytes(FStmt, col));
    }

private:
    Database &FDb;
    sqlite3_stmt *FStmt;
};

// One write transaction; rolled back unless committed.
class WriteTransaction
{
public:
    explicit WriteTransaction(Database &db)
        : FDb(db)
    {
        // IMMEDIATE takes the write lock at once, waiting up to the busy timeout, so what is read
        // inside the transaction cannot be changed by another writer before the commit.
        FDb.Exec("BEGIN IMMEDIATE");
    }
    ~WriteTransaction()
    {
        // Calls sqlite3_exec directly, ignoring its result, so a destructor running while an
        // exception unwinds never throws.
        if (!FDone)
            sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit()
    {
        FDb.Exec("COMMIT");
        // Set only after COMMIT succeeds; when Exec throws, the destructor still rolls back.
        FDone = true;
    }

private:
    Database &FDb;
    bool FDone = false;
};

Database::Database(const QString &path, bool create)
    : FPath(path)
{
    const QByteArray name = QFile::encodeName(path);
    const bool exists = QFileInfo::exists(path);
    // Creates the parent directories so that SQLite can create the file in them.
    if (!exists)
        QDir().mkpath(QFileInfo(path).absolutePath());
    // A hive we may not write (a machine hive kept by the administrator) is still readable.
    FReadOnly = exists && ::access(name.constData(), W_OK) != 0;
    // A read-only open never creates the file.
    const int flags = FReadOnly ? SQLITE_OPEN_READONLY
                                : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    // NOMUTEX relies on each connection staying with one thread, as the thread_local cache in
    // OpenHive keeps it.
    if (sqlite3_open_v2(name.constData(), &FDb, flags | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        // open_v2 leaves the handle null only when it could not allocate one; otherwise the handle
        // carries the error message and must still be closed.
        const QString reason = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb))
                                   : QStringLiteral("out of memory");
        sqlite3_close(FDb);
        FDb = nullptr;
        throw ERegistryException(
                QStringLiteral("Cannot open the registry file \"%1\": %2").arg(path, reason));
    }
    sqlite3_busy_timeout(FDb, BusyTimeoutMs);
    // A database that fails its checks is not kept open.
    auto close = qScopeGuard([this] { Close(); });
    CheckSchema();
    // Per-connection settings: foreign keys enable the cascading deletes, and FULL syncs each
    // commit to disk.
    Exec("PRAGMA foreign_keys = ON");
    Exec("PRAGMA synchronous = FULL");
    close.dismiss();
}

Database::~Database()
{
    Close();
}

void Database::Close()
{
    // Statements are finalized first because sqlite3_close refuses to close a connection that
    // still has prepared statements.
    for (auto &[sql, stmt] : FStatements)
        sqlite3_finalize(stmt);
    FStatements.clear();
    sqlite3_close(FDb);
    FDb = nullptr;
}

void Database::Fail(const QString &what) const
{
    const int code = sqlite3_errcode(FDb);
    // Damage is reported the same way whatever the failing operation was.
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        throw ERegistryException(
                QStringLiteral(
                        "The registry file \"%1\" is damaged or is not a registry database: %2")
                        .arg(FPath, QString::fromUtf8(sqlite3_errmsg(FDb))));
    throw ERegistryException(QStringLiteral("%1 in \"%2\": %3")
                                     .arg(what, FPath, QString::fromUtf8(sqlite3_errmsg(FDb))));
}

// Keyed by the pointer, so each literal is prepared once for the life of the connection; a failing
// prepare raises and nothing is cached.
sqlite3_stmt *Database::Statement(const char *sql)
{
    auto it = FStatements.find(sql);
    if (it != FStatements.end())
        return it->second;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(FDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        Fail(QStringLiteral("Registry query failed"));
    FStatements.emplace(sql, stmt);
    return stmt;
}

void Database::Exec(const char *sql)
{
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(QStringLiteral("Registry update failed"));
}

void Database::CheckSchema()
{
    const auto readHeader = [this](int &tables, int &appId, int &version) {
        // The first read of a file that is not a database fails here, before anything is written.
        Query t(*this, "SELECT count(*) FROM sqlite_master");
        t.Step();
        tables = int(t.Int(0));
        Query a(*this, "PRAGMA application_id");
        a.Step();
        appId = int(a.Int(0));
        Query v(*this, "PRAGMA user_version");
        v.Step();
        version = int(v.Int(0));
    };
    int tables = 0, appId = 0, version = 0;
    readHeader(tables, appId, version);
    // All three zero means an empty file, new or just created; a read-only empty file skips this
    // and then fails the application id check.
    if (tables == 0 && appId == 0 && version == 0 && !FReadOnly) {
        // A new file: several processes may get here at once; the first one to take the write
        // lock lays out the schema and the others find it done.
        WriteTransaction tx(*this);
        // Read again under the write lock because another process may have laid out the schema
        // since the first read.
        readHeader(tables, appId, version);
        if (tables == 0 && appId == 0 && version == 0) {
            Exec(SchemaSql);
            Exec(("PRAGMA application_id = " + std::to_string(ApplicationId)).c_str());
            Exec(("PRAGMA user_version = " + std::to_string(SchemaVersion)).c_str());
            appId = ApplicationId;
            version = SchemaVersion;
        }
        // Committing is also right when nothing was written because another process finished
        // first.
        tx.Commit();
        // WAL lets readers go on while a writer commits; a file left in rollback mode (the
        // switch found the file busy) is slower but just as safe.
        sqlite3_exec(FDb, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    }
    // Also rejects any SQLite database that has tables but is not a hive.
    if (appId != ApplicationId)
        throw ERegistryException(
                QStringLiteral("The file \"%1\" is not a registry database").arg(FPath));
    if (version > SchemaVersion)
        throw ERegistryException(
                QStringLiteral(
                        "The registry file \"%1\" was written by a newer version (schema %2)")
                        .arg(FPath)
                        .arg(version));
}

// One query per level; {"Software","Classes"} looks up SOFTWARE under row 1, then CLASSES under
// that row, and stops with nullopt at the first missing level.
std::optional<int64_t> Database::Find(const QStringList &path)
{
    int64_t id = RootKeyId;
    for (const QString &name : path) {
        Query q(*this, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
        q.Bind(1, id).Bind(2, Fold(name));
        if (!q.Step())
            return std::nullopt;
        id = q.Int(0);
    }
    return id;
}

int64_t Database::Create(const QStringList &path)
{
    int64_t id = RootKeyId;
    // Existing levels keep their stored spelling; only new rows take the given name.
    for (const QString &name : path) {
        std::optional<int64_t> child;
        {
            // The block ends this query, resetting its statement, before the insert runs.
            Query q(*this, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
            q.Bind(1, id).Bind(2, Fold(name));
            if (q.Step())
                child = q.Int(0);
        }
        if (!child) {
            Query ins(*this, "INSERT INTO keys(parent, name, fold) VALUES (?1, ?2, ?3)");
            ins.Bind(1, id).Bind(2, name).Bind(3, Fold(name));
            ins.Step();
            child = sqlite3_last_insert_rowid(FDb);
        }
        id = *child;
    }
    return id;
}

// Device and inode taken at open time identify the file, so a different file later put at the same
// path is noticed.
struct CachedDatabase
{
    std::unique_ptr<Database> Db;
    dev_t Device = 0;
    ino_t Inode = 0;
};

// The connection of this thread to a hive file, or null when the file does not exist and
// `create` is false. A file replaced or removed behind our back is reopened.
Database *OpenHive(HKEY hive, bool create)
{
    thread_local std::map<QString, CachedDatabase> cache;
    // False when the path no longer exists or now names another file.
    const auto current = [](const QString &path, const CachedDatabase &cached) {
        struct stat st = {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 && cached.Device == st.st_dev
               && cached.Inode == st.st_ino;
    };
    const QString path = RegistryHiveFile(hive);
    if (auto it = cache.find(path); it != cache.end()) {
        if (current(path, it->second))
            return it->second.Db.get();
        // Erasing destroys the Database, which closes the old connection.
        cache.erase(it);
    }
    // Returns null before any directory or file is created.
    if (!QFileInfo::exists(path) && !create)
        return nullptr;
    // Connections to files that have gone (a test's temporary registry) would keep their file
    // descriptors for the life of the thread: drop them whenever a new one is opened.
    std::erase_if(cache, [&](const auto &entry) { return !current(entry.first, entry.second); });
    // When the constructor raises, nothing is cached and the next call tries again.
    auto db = std::make_unique<Database>(path, create);
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    Database *result = db.get();
    cache[path] = CachedDatabase{std::move(db), st.st_dev, st.st_ino};
    return result;
}

// The SQL must bind the key id as ?1 and return the name as its first column.
QStringList ListNames(Database *db, int64_t key, const char *sql)
{
    QStringList names;
    Query q(*db, sql);
    q.Bind(1, key);
    while (q.Step())
        names << q.Text(0);
    return names;
}

} // namespace

QByteArray RegEncodeString(const QString &text)
{
    // Room for one extra code unit left zero as the terminator: "ab" becomes 61 00 62 00 00 00,
    // six bytes.
    QByteArray data((text.size() + 1) * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<char16_t>(text.at(i).unicode(), data.data() + 2 * i);
    return data;
}

QString RegDecodeString(const QByteArray &data)
{
    QString text;
    // Stops at the first NUL; an odd trailing byte is ignored.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = qFromLittleEndian<char16_t>(data.constData() + i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

// {"a","b"} becomes 61 00 00 00 62 00 00 00 00 00; an empty item would put two NULs in a row,
// which reads back as the end of the list.
QByteArray RegEncodeMultiString(const QStringList &items)
{
    QByteArray data;
    for (const QString &item : items)
        data += RegEncodeString(item);
    data.append(2, '\0');
    if (items.isEmpty())
        data.resize(2); // an empty list is a single NUL, as Windows writes it
    return data;
}

QStringList RegDecodeMultiString(const QByteArray &data)
{
    QStringList items;
    QString item;
    // A NUL right after another NUL, or at the start, ends the list: 61 00 00 00 00 00 62 00
    // decodes to {"a"}.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = qFromLittleEndian<char16_t>(data.constData() + i);
        if (c != 0) {
            item.append(QChar(c));
            continue;
        }
        if (item.isEmpty())
            return items;
        items << item;
        item.clear();
    }
    if (!item.isEmpty())
        items << item; // data written without its terminating NULs
    return items;
}

QByteArray RegEncodeDword(uint32_t value)
{
    QByteArray data(4, '\0');
    qToLittleEndian(value, data.data());
    return data;
}

QByteArray RegEncodeQword(uint64_t value)
{
    QByteArray data(8, '\0');
    qToLittleEndian(value, data.data());
    return data;
}

uint64_t RegDecodeInteger(const QByteArray &data)
{
    uint64_t value = 0;
    // Walks from the highest byte down, so 01 02 gives 0x0201; bytes past the eighth are ignored
    // and empty data gives 0.
    for (qsizetype i = qMin<qsizetype>(data.size(), 8); i-- > 0;)
        value = (value << 8) | uint8_t(data.at(i));
    return value;
}

QString RegistryHiveFile(HKEY hive)
{
    // Only the machine hive can be moved to a file of its own through the environment.
    if (hive == HKEY_LOCAL_MACHINE) {
        const QString machine = qEnvironmentVariable("BASALT_REGISTRY_MACHINE");
        if (!machine.isEmpty())
            return machine;
    }
    QString dir = qEnvironmentVariable("BASALT_REGISTRY_DIR");
    if (dir.isEmpty()) {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty())
            config = QDir::homePath() + QStringLiteral("/.config");
        dir = config + QStringLiteral("/basalt/registry");
    }
    // For example the user hive is the file HKEY_CURRENT_USER.sqlite in that directory.
    return dir + u'/' + RegistryRootName(hive) + QStringLiteral(".sqlite");
}

QString RegistryRootName(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER:
        return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case HKEY_USERS:
        return QStringLiteral("HKEY_USERS");
    default:
        // Other values appear as eight hex digits, such as "0x80000005".
        return QStringLiteral("0x%1").arg(root, 8, 16, QChar(u'0'));
    }
}

RegistryView::RegistryView(HKEY root)
    : FRoot(root)
{
    const QStringList classes{QStringLiteral("Software"), QStringLiteral("Classes")};
    // The user and machine roots have one layer each; the classes root has the user's layer first,
    // then the machine's.
    switch (root) {
    case HKEY_CURRENT_USER:
    case HKEY_LOCAL_MACHINE:
        FLayers.push_back({root, {}});
        break;
    case HKEY_CLASSES_ROOT:
        FLayers.push_back({HKEY_CURRENT_USER, classes});
        FLayers.push_back({HKEY_LOCAL_MACHINE, classes});
        break;
    default:
        throw ERegistryException(
                QStringLiteral("The registry root key %1 is not available on this system")
                        .arg(RegistryRootName(root)));
    }
}

bool RegistryView::KeyExists(const QStringList &path) const
{
    // The root exists without any file being opened.
    if (path.isEmpty())
        return true;
    for (const Layer &layer : FLayers) {
        if (Database *db = OpenHive(layer.Hive, false); db && db->Find(layer.Prefix + path))
            return true;
    }
    return false;
}

bool RegistryView::CreateKey(const QStringList &path) const
{
    // Only the first layer is written; opening with create makes the file.
    const Layer &layer = FLayers.front();
    Database *db = OpenHive(layer.Hive, true);
    // A read-only hive cannot be changed, so the result only says whether the key is already
    // there.
    if (db->ReadOnly())
        return db->Find(layer.Prefix + path).has_value();
    WriteTransaction tx(*db);
    db->Create(layer.Prefix + path);
    tx.Commit();
    return true;
}

bool RegistryView::DeleteKey(const QStringList &path) const
{
    // The root cannot be deleted.
    if (path.isEmpty())
        return false;
    for (const Layer &layer : FLayers) {
        Database *db = OpenHive(layer.Hive, false);
        if (!db || !db->Find(layer.Prefix + path))
            continue;
        // The first layer holding the key decides; a read-only one gives false without trying
        // later layers.
        if (db->ReadOnly())
            return false;
        WriteTransaction tx(*db);
        // Looked up again under the write lock, since the first Find ran before it.
        const std::optional<int64_t> id = db->Find(layer.Prefix + path);
        if (!id)
            return false; // another process deleted it meanwhile
        // The cascades remove every sub-key and value below this row.
        Query del(*db, "DELETE FROM keys WHERE id = ?1");
        del.Bind(1, *id);
        del.Step();
        tx.Commit();
        return true;
    }
    return false;
}

QStringList RegistryView::MergedNames(const QStringList &path, const char *sql) const
{
    // Folded name → stored name; the first layer's spelling wins.
    std::map<QString, QString> names;
    for (const Layer &layer : FLayers) {
        Database *db = OpenHive(layer.Hive, false);
        const std::optional<int64_t> id = db ? db->Find(layer.Prefix + path) : std::nullopt;
        if (!id)
            continue;
        for (const QString &name : ListNames(db, *id, sql))
            names.emplace(Fold(name), name);
    }
    QStringList result;
    for (const auto &[fold, name] : names)
        result << name;
    return result;
}

QStringList RegistryView::SubKeyNames(const QStringList &path) const
{
    return MergedNames(path, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold");
}

QStringList RegistryView::ValueNames(const QStringList &path) const
{
    return MergedNames(path, "SELECT name FROM vals WHERE key = ?1 ORDER BY fold");
}

std::optional<RegistryValue> RegistryView::ReadValue(const QStringList &path,
                                                     const QString &name) const
{
    // A layer whose key lacks the value falls through to the next, so the machine's value shows
    // where the user's key has none.
    for (const Layer &layer : FLayers) {
        Database *db = OpenHive(layer.Hive, false);
        const std::optional<int64_t> id = db ? db->Find(layer.Prefix + path) : std::nullopt;
        if (!id)
            continue;
        Query q(*db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
        q.Bind(1, *id).Bind(2, Fold(name));
        if (q.Step())
            return RegistryValue{uint32_t(q.Int(0)), q.Blob(1)};
    }
    return std::nullopt;
}

bool RegistryView::WriteValue(const QStringList &path,
                              const QString &name,
                              const RegistryValue &value,
                              bool createKey) const
{
    const Layer &layer = FLayers.front();
    // The classes view writes into the user's classes even where the key so far exists only in
    // the machine's: the user's value then shows over the machine's.
    const bool create = createKey || FLayers.size() > 1;
    // Without create, a missing file gives null and so false.
    Database *db = OpenHive(layer.Hive, create);
    if (!db || db->ReadOnly())
        return false;
    WriteTransaction tx(*db);
    std::optional<int64_t> id;
    if (create)
        id = db->Create(layer.Prefix + path);
    else
        id = db->Find(layer.Prefix + path);
    if (!id)
        return false;
    // On a name that folds the same, the stored spelling stays and only type and data are
    // replaced.
    Query q(*db,
            "INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    q.Bind(1, *id)
            .Bind(2, name)
            .Bind(3, Fold(name))
            .Bind(4, int64_t(value.Type))
            .Bind(5, value.Data);
    q.Step();
    tx.Commit();
    return true;
}

bool RegistryView::DeleteValue(const QStringList &path, const QString &name) const
{
    // Unlike DeleteKey, read-only layers are skipped and later layers are tried; each layer gets
    // its own transaction.
    for (const Layer &layer : FLayers) {
        Database *db = OpenHive(layer.Hive, false);
        const std::optional<int64_t> id = db ? db->Find(layer.Prefix + path) : std::nullopt;
        if (!id || db->ReadOnly())
            continue;
        WriteTransaction tx(*db);
        Query q(*db, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        q.Bind(1, *id).Bind(2, Fold(name));
        q.Step();
        // Counts the rows removed by the DELETE just stepped; when none were, the next layer is
        // tried.
        const bool deleted = sqlite3_changes(db->Handle()) > 0;
        tx.Commit();
        if (deleted)
            return true;
    }
    return false;
}
