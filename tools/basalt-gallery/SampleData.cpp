/*
 * Builds, on its first call, one in-memory data set of four payment documents and a data source
 * over it, and hands the same pair to every later caller. Both objects are parented to the
 * application object, so they must be created after QApplication exists and are deleted with it.
 * The fields are defined and the data set is created before any field is looked up by name. Each
 * row is appended, filled and posted in turn.
 */
#include "tools/basalt-gallery/SampleData.h"

#include "platform/data/DataSource.h"
#include "platform/data/MemDataSet.h"

#include <QApplication>
#include <QDate>

namespace {

// One row of the sample. Its strings are UTF-8 literals, converted with fromUtf8 when the row is
// appended.
struct Document
{
    const char *Number;
    QDate Date;
    double Sum;
    const char *Recipient;
    const char *State;
};

const Document kDocuments[] = {
        {"17/2024", QDate(2024, 3, 15), 125000.50, "ГБУ «Центр учёта»", "Черновик"},
        {"18/2024", QDate(2024, 3, 18), 4870.00, "МУП «Водоканал»", "На подписи"},
        {"19/2024", QDate(2024, 4, 2), 98300.75, "ООО «Северные сети»", "Отправлен"},
        {"20/2024", QDate(2024, 4, 9), 15.20, "ИП Смирнова А. В.", "Принят"},
};

GallerySample Build()
{
    auto *documents = new TMemDataSet(qApp);
    // The fourth argument marks NUM as required.
    documents->FieldDefs().Add(QStringLiteral("NUM"), ftString, 20, true);
    documents->FieldDefs().Add(QStringLiteral("DOC_DATE"), ftDate);
    documents->FieldDefs().Add(QStringLiteral("SUM"), ftCurrency);
    documents->FieldDefs().Add(QStringLiteral("RECIPIENT"), ftString, 80);
    documents->FieldDefs().Add(QStringLiteral("STATE"), ftString, 20);
    documents->CreateDataSet();
    documents->FieldByName(QStringLiteral("NUM"))
            ->SetDisplayLabel(QStringLiteral("Номер документа"));
    documents->FieldByName(QStringLiteral("DOC_DATE"))->SetDisplayLabel(QStringLiteral("Дата"));
    documents->FieldByName(QStringLiteral("SUM"))->SetDisplayLabel(QStringLiteral("Сумма, руб."));
    documents->FieldByName(QStringLiteral("RECIPIENT"))
            ->SetDisplayLabel(QStringLiteral("Получатель"));
    documents->FieldByName(QStringLiteral("STATE"))->SetDisplayLabel(QStringLiteral("Состояние"));
    // Dates are stored as a day count from 1899-12-30. For example, 2024-03-15 is 45366 days
    // later.
    const QDate epoch(1899, 12, 30);
    for (const Document &document : kDocuments) {
        documents->Append();
        documents->FieldByName(QStringLiteral("NUM"))
                ->SetAsString(QString::fromUtf8(document.Number));
        documents->FieldByName(QStringLiteral("DOC_DATE"))
                ->SetAsDateTime(TDateTime(epoch.daysTo(document.Date)));
        documents->FieldByName(QStringLiteral("SUM"))->SetAsFloat(document.Sum);
        documents->FieldByName(QStringLiteral("RECIPIENT"))
                ->SetAsString(QString::fromUtf8(document.Recipient));
        documents->FieldByName(QStringLiteral("STATE"))
                ->SetAsString(QString::fromUtf8(document.State));
        documents->Post();
    }
    // Moves back to the first record, so pages bound later start on the first document.
    documents->First();
    auto *source = new TDataSource(qApp);
    source->SetDataSet(documents);
    return {documents, source};
}

} // namespace

GallerySample &SampleData()
{
    // Built once, on the first call, and shared afterwards.
    static GallerySample sample = Build();
    return sample;
}
