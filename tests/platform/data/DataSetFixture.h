#pragma once

#include "platform/data/DataSource.h"
#include "platform/data/MemDataSet.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// A small people table: ID (integer, required), NAME (string 20), CITY (string 20), SALARY
// (currency). Rows are given as "id|name|city|salary" ("" leaves a cell null).
inline std::unique_ptr<TMemDataSet> MakePeople(const QStringList &rows)
{
    auto ds = std::make_unique<TMemDataSet>();
    ds->FieldDefs().Add(QStringLiteral("ID"), ftInteger, 0, true);
    ds->FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("CITY"), ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("SALARY"), ftCurrency);
    ds->CreateDataSet();
    for (const QString &row : rows) {
        const QStringList cells = row.split(QLatin1Char('|'));
        ds->Append();
        for (int i = 0; i < cells.size(); ++i)
            ds->Fields()[i]->SetAsString(cells[i]);
        ds->Post();
    }
    ds->First();
    return ds;
}

// Cities to look up: CODE (string 10) and TITLE (string 30), Oslo and Rome.
inline void FillCities(TMemDataSet &cities)
{
    cities.FieldDefs().Add(QStringLiteral("CODE"), ftString, 10);
    cities.FieldDefs().Add(QStringLiteral("TITLE"), ftString, 30);
    cities.CreateDataSet();
    cities.AppendRecord({Variant("Oslo"), Variant("Capital of Norway")});
    cities.AppendRecord({Variant("Rome"), Variant("Capital of Italy")});
}

// Writes every event of a data set into one log, in order ("BeforePost", "AfterPost"...).
class EventLog
{
public:
    explicit EventLog(TDataSet &ds)
    {
        const auto hook = [this](TDataSetNotifyEvent &event, const char *name) {
            event = [this, name](TDataSet *) { Lines << QLatin1String(name); };
        };
        hook(ds.BeforeOpen, "BeforeOpen");
        hook(ds.AfterOpen, "AfterOpen");
        hook(ds.BeforeClose, "BeforeClose");
        hook(ds.AfterClose, "AfterClose");
        hook(ds.BeforeInsert, "BeforeInsert");
        hook(ds.AfterInsert, "AfterInsert");
        hook(ds.BeforeEdit, "BeforeEdit");
        hook(ds.AfterEdit, "AfterEdit");
        hook(ds.BeforePost, "BeforePost");
        hook(ds.AfterPost, "AfterPost");
        hook(ds.BeforeCancel, "BeforeCancel");
        hook(ds.AfterCancel, "AfterCancel");
        hook(ds.BeforeDelete, "BeforeDelete");
        hook(ds.AfterDelete, "AfterDelete");
        hook(ds.BeforeScroll, "BeforeScroll");
        hook(ds.AfterScroll, "AfterScroll");
        hook(ds.OnNewRecord, "OnNewRecord");
    }
    QString Text() const { return Lines.join(QLatin1Char(' ')); }
    QStringList Lines;
};

// Names the rows of parameterised tables in failure messages.
template<class Case>
requires requires(Case c)
{
    c.Name;
}
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.Name;
}
