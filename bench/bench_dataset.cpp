// The data-set layer against SQLite's in-memory tables: the same 8 mixed columns, the same rows,
// the same work. Prints rows per second for each and the memory the data set's rows take beside
// the raw size of their values.
//
//   bench_dataset [rows]        (default 1,000,000)

#include "platform/data/DataSetModel.h"
#include "platform/data/MemDataSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {

// Ten city names reused in turn (row i takes Cities[i % 10]), so the CITY column repeats while
// NAME varies from row to row.
const char *const Cities[]
        = {"Oslo", "Rome", "Lima", "Perth", "Quebec", "Tallinn", "Bergen", "Kazan", "Tver", "Omsk"};

QString NameOf(int i)
{
    // The number is zero-padded to seven digits: NameOf(1) gives "Name0007919" and NameOf(2) gives
    // "Name0015838".
    return QStringLiteral("Name%1").arg(i * 7919 % 1000003, 7, 10, QLatin1Char('0'));
}

long ResidentKiB()
{
    // Reads the resident set size from the Linux process status file, in KiB as that file gives
    // it; the result is 0 when no VmRSS line is found.
    QFile file(QStringLiteral("/proc/self/status"));
    file.open(QIODevice::ReadOnly);
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

double Seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Turns both timings into rows per second; the bracketed ratio is SQLite's time over ours, so
// above 1 means the data set was faster. With 1,000,000 rows, 2 s for ours and 1 s for SQLite
// print 500000 and 1000000 rows/s and x0.50.
void Report(const char *what, int rows, double ours, double sqlite)
{
    std::printf("%-28s %12.0f rows/s   sqlite %12.0f rows/s   (x%.2f)\n",
                what,
                rows / ours,
                rows / sqlite,
                sqlite / ours);
}

void Exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    // A failing statement ends the program after printing SQLite's message, so no later timing
    // runs on a half-built table.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    // Each of the 2,000 simulated scrolls reads a window of 30 rows.
    const int visible = 30, scrolls = 2000;

    // ---- the data set ----
    const long before = ResidentKiB();
    // Resident size is sampled before the data set is built, so the later difference covers its
    // definitions and rows, along with anything else the process allocates meanwhile.
    TMemDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("CODE"), ftLargeint);
    ds.FieldDefs().Add(QStringLiteral("RATE"), ftFloat);
    ds.FieldDefs().Add(QStringLiteral("AMOUNT"), ftCurrency);
    ds.FieldDefs().Add(QStringLiteral("CREATED"), ftDateTime);
    ds.FieldDefs().Add(QStringLiteral("ACTIVE"), ftBoolean);
    ds.FieldDefs().Add(QStringLiteral("NAME"), ftString, 24);
    ds.FieldDefs().Add(QStringLiteral("CITY"), ftString, 16);
    ds.CreateDataSet();
    // Field objects are fetched once, in the order the definitions were added (0 is ID, 7 is
    // CITY), so the loops below avoid a lookup by name.
    TField *f[8];
    for (int i = 0; i < 8; ++i)
        f[i] = ds.Fields()[i];
    double rawBytes = 0;
    const double appendOurs = Seconds([&] {
        for (int i = 0; i < rows; ++i) {
            ds.Append();
            f[0]->SetAsInteger(i);
            f[1]->SetAsLargeInt(int64_t(i) * 1000003);
            f[2]->SetAsFloat(i * 0.25);
            f[3]->SetAsCurrency(Currency::FromRaw(int64_t(i) * 125));
            f[4]->SetAsDateTime(45000 + i / 1000.0);
            f[5]->SetAsBoolean(i % 3 == 0);
            const QString name = NameOf(i);
            const QString city = QString::fromLatin1(Cities[i % 10]);
            f[6]->SetAsString(name);
            f[7]->SetAsString(city);
            ds.Post();
            // The raw size counts 37 bytes for the six fixed-width values (4 + 8 + 8 + 8 + 8 + 1)
            // and two bytes per UTF-16 character of the strings; row 0, "Name0000000" and "Oslo",
            // comes to 37 + 2 × 15 = 67.
            rawBytes += 4 + 8 + 8 + 8 + 8 + 1 + 2.0 * (name.size() + city.size());
        }
    });
    const long after = ResidentKiB();

    // Summing every field of every row keeps the reads in use; it is printed at the end beside
    // SQLite's sum.
    int64_t checksum = 0;
    const double scanOurs = Seconds([&] {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            checksum += f[0]->AsInteger() + f[1]->AsLargeInt() + int64_t(f[2]->AsFloat())
                        + f[3]->AsCurrency().Value + int64_t(f[4]->AsDateTime()) + f[5]->AsBoolean()
                        + f[6]->AsString().size() + f[7]->AsString().size();
        }
    });
    // Locate runs before the sort, so the rows are still in append order and the match is the
    // tenth row from the end.
    const QString target = NameOf(rows - 10);
    const double locateOurs = Seconds([&] { ds.Locate(QStringLiteral("NAME"), target); });
    // Setting the index field names orders the data set by NAME; the model pass below then walks
    // that order.
    const double sortOurs = Seconds([&] { ds.SetIndexFieldNames(QStringLiteral("NAME")); });

    // The model reaches the data set through a TDataSource, as a grid view would.
    TDataSource source;
    source.SetDataSet(&ds);
    DataSetModel model;
    model.SetDataSource(&source);
    int64_t served = 0;
    const double modelOurs = Seconds([&] {
        for (int s = 0; s < scrolls; ++s) {
            // The window start stays between 0 and rows − 31, so all 30 rows exist; with 1,000,000
            // rows, scroll 1 reads rows 7919 to 7948. This needs more than 30 rows.
            const int top = int(int64_t(s) * 7919 % (rows - visible));
            for (int r = top; r < top + visible; ++r)
                for (int c = 0; c < model.columnCount(); ++c)
                    served += model.data(model.index(r, c)).toString().size();
        }
    });

    // ---- SQLite ----
    sqlite3 *db = nullptr;
    // An in-memory database, so both sides hold their rows in RAM.
    sqlite3_open(":memory:", &db);
    // The columns mirror the eight fields; AMOUNT stores the same raw integer the data set's
    // Currency is built from.
    Exec(db,
         "CREATE TABLE t(ID INTEGER, CODE INTEGER, RATE REAL, AMOUNT INTEGER, CREATED REAL, "
         "ACTIVE INTEGER, NAME TEXT, CITY TEXT)");
    // Sampled after the table exists, so the difference covers only the inserted rows.
    const long sqliteBefore = ResidentKiB();
    const double appendSqlite = Seconds([&] {
        // One transaction around all inserts, and one statement prepared once and rebound for each
        // row.
        Exec(db, "BEGIN");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
        for (int i = 0; i < rows; ++i) {
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int64(insert, 2, int64_t(i) * 1000003);
            sqlite3_bind_double(insert, 3, i * 0.25);
            sqlite3_bind_int64(insert, 4, int64_t(i) * 125);
            sqlite3_bind_double(insert, 5, 45000 + i / 1000.0);
            sqlite3_bind_int(insert, 6, i % 3 == 0);
            const QByteArray name = NameOf(i).toUtf8();
            // SQLITE_TRANSIENT has SQLite copy the name, whose buffer ends with this iteration;
            // the city literals last for the whole program, so SQLITE_STATIC with length −1 (read
            // up to the terminating zero) is enough.
            sqlite3_bind_text(insert, 7, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 8, Cities[i % 10], -1, SQLITE_STATIC);
            sqlite3_step(insert);
            // Reset lets the same statement run again; the next row's binds replace every
            // parameter.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec(db, "COMMIT");
    });
    const long sqliteAfter = ResidentKiB();
    int64_t sqliteChecksum = 0;
    const double scanSqlite = Seconds([&] {
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            // The texts become QStrings as the data set's do: both hand usable values to Qt code.
            sqliteChecksum += sqlite3_column_int(select, 0) + sqlite3_column_int64(select, 1)
                              + int64_t(sqlite3_column_double(select, 2))
                              + sqlite3_column_int64(select, 3)
                              + int64_t(sqlite3_column_double(select, 4))
                              + sqlite3_column_int(select, 5)
                              + QString::fromUtf8(reinterpret_cast<const char *>(
                                                          sqlite3_column_text(select, 6)))
                                        .size()
                              + QString::fromUtf8(reinterpret_cast<const char *>(
                                                          sqlite3_column_text(select, 7)))
                                        .size();
        }
        sqlite3_finalize(select);
    });
    const QByteArray targetUtf8 = target.toUtf8();
    const double locateSqlite = Seconds([&] {
        sqlite3_stmt *find = nullptr;
        // NAME has no index, so SQLite scans until the first match, where LIMIT 1 stops it.
        sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE NAME = ? LIMIT 1", -1, &find, nullptr);
        // SQLITE_STATIC holds because targetUtf8 outlives the statement.
        sqlite3_bind_text(find, 1, targetUtf8.constData(), -1, SQLITE_STATIC);
        sqlite3_step(find);
        sqlite3_finalize(find);
    });
    const double sortSqlite = Seconds([&] {
        sqlite3_stmt *sorted = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid FROM t ORDER BY NAME", -1, &sorted, nullptr);
        // Stepping through every row makes the sort actually run; the rows themselves are
        // discarded.
        while (sqlite3_step(sorted) == SQLITE_ROW) {
        }
        sqlite3_finalize(sorted);
    });
    int64_t sqliteServed = 0;
    const double modelSqlite = Seconds([&] {
        sqlite3_stmt *page = nullptr;
        // Rowids start at 1, so rowid > top gives rows top + 1 to top + 30, the same window size
        // as the model pass.
        sqlite3_prepare_v2(db, "SELECT * FROM t WHERE rowid > ? LIMIT ?", -1, &page, nullptr);
        for (int s = 0; s < scrolls; ++s) {
            const int top = int(int64_t(s) * 7919 % (rows - visible));
            sqlite3_bind_int(page, 1, top);
            sqlite3_bind_int(page, 2, visible);
            // Every column is read as text and turned into a QString, matching the model's
            // toString of each cell.
            while (sqlite3_step(page) == SQLITE_ROW)
                for (int c = 0; c < 8; ++c)
                    sqliteServed += QString::fromUtf8(reinterpret_cast<const char *>(
                                                              sqlite3_column_text(page, c)))
                                            .size();
            sqlite3_reset(page);
        }
        sqlite3_finalize(page);
    });
    sqlite3_close(db);

    std::printf("%d rows x 8 fields (integer, largeint, float, currency, datetime, boolean, 2 "
                "strings)\n",
                rows);
    Report("append (Append/Post)", rows, appendOurs, appendSqlite);
    Report("full scan, every field", rows, scanOurs, scanSqlite);
    Report("Locate, unindexed string", rows, locateOurs, locateSqlite);
    Report("sort by a string field", rows, sortOurs, sortSqlite);
    // The model line counts rows served across all windows: 2,000 scrolls × 30 rows = 60,000.
    Report("model: 30 rows x 8 per scroll", scrolls * visible, modelOurs, modelSqlite);
    // Differences of resident size in KiB become MiB; the ratio multiplies by 1024 to give bytes
    // of memory per byte of raw values.
    std::printf("memory: data set %.1f MiB for %.1f MiB of raw values (x%.2f); sqlite %.1f MiB\n",
                (after - before) / 1024.0,
                rawBytes / 1048576.0,
                (after - before) * 1024.0 / rawBytes,
                (sqliteAfter - sqliteBefore) / 1024.0);
    // Printing both checksums and served counts keeps every measured read in use and lets the two
    // sides be compared.
    std::printf("(checksums %lld %lld, served %lld %lld)\n",
                (long long)checksum,
                (long long)sqliteChecksum,
                (long long)served,
                (long long)sqliteServed);
    return 0;
}
