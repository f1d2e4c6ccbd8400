// Edits: the numeric edits (an integer, a fraction, money, the display painted right-aligned and
// centred without focus) with their caption labels, and the data-aware edits bound to the sample
// documents (move through the records with the buttons; typing starts editing, Esc reverts).
#include "basalt/controls/KsDBEdit.h"
#include "basalt/controls/KsDBMemo.h"
#include "basalt/controls/KsDBNumEdit.h"
#include "basalt/controls/KsNumEdit.h"
#include "platform/data/DataSource.h"
#include "platform/data/MemDataSet.h"
#include "tools/basalt-gallery/GalleryPage.h"
#include "tools/basalt-gallery/SampleData.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kLabelColumn = 200;
constexpr int kEditWidth = 170;
constexpr int kRowHeight = 34;

// Places an edit in the box at the given row, its caption label to the left.
template<class T>
T *Row(QWidget *box, int row, const QString &caption)
{
    auto *edit = new T;
    edit->setParent(box);
    edit->setGeometry(kLabelColumn, 30 + row * kRowHeight, kEditWidth, edit->sizeHint().height());
    edit->Lab()->SetCaption(caption);
    edit->Lab()->SetPosition(lpLeft);
    return edit;
}

QGroupBox *NumericEdits()
{
    auto *box = new QGroupBox(QStringLiteral("TKsNumEdit"));
    auto *integer = Row<TKsNumEdit>(box, 0, QStringLiteral("Целое (dtInteger):"));
    integer->SetDataType(TKsNumEdit::dtInteger);
    integer->SetAsInteger(1234567);
    auto *fraction = Row<TKsNumEdit>(box, 1, QStringLiteral("Дробное, 4 знака (dtBCD):"));
    fraction->SetDataType(TKsNumEdit::dtBCD);
    fraction->SetAccuracy(4);
    fraction->SetAccuracyShow(4);
    fraction->SetAsString(QStringLiteral("3.1416"));
    auto *money = Row<TKsNumEdit>(box, 2, QStringLiteral("Сумма (dtCurrency):"));
    money->SetAsString(QStringLiteral("1234567.5"));
    auto *right = Row<TKsNumEdit>(box, 3, QStringLiteral("alRight без фокуса:"));
    right->SetAlignment(TKsNumEdit::alRight);
    right->SetAsString(QStringLiteral("98300.75"));
    auto *centre = Row<TKsNumEdit>(box, 4, QStringLiteral("alCenter без фокуса:"));
    centre->SetAlignment(TKsNumEdit::alCenter);
    centre->SetAsString(QStringLiteral("-15.2"));
    auto *bounded = Row<TKsNumEdit>(box, 5, QStringLiteral("От 0 до 100:"));
    bounded->Lab()->SetStyle(lsBold);
    bounded->SetMinValue(Variant(0));
    bounded->SetMaxValue(Variant(100));
    bounded->SetAsString(QStringLiteral("250"));
    box->setMinimumSize(kLabelColumn + kEditWidth + 20, 30 + 6 * kRowHeight + 6);
    return box;
}

QGroupBox *DataAwareEdits()
{
    GallerySample &sample = SampleData();
    auto *box = new QGroupBox(QStringLiteral("TKsDBEdit, TKsDBNumEdit, TKsDBMemo: документы"));
    auto *number = Row<TKsDBEdit>(box, 0, QStringLiteral("Номер документа:"));
    number->Lab()->SetStyle(lsBold);
    number->SetDataSource(sample.DocumentsSource);
    number->SetDataField(QStringLiteral("NUM"));
    auto *sum = Row<TKsDBNumEdit>(box, 1, QStringLiteral("Сумма, руб.:"));
    sum->SetDataSource(sample.DocumentsSource);
    sum->SetDataField(QStringLiteral("SUM"));

    auto *memo = new TKsDBMemo(box);
    memo->setGeometry(kLabelColumn, 30 + 2 * kRowHeight, kEditWidth + 120, 3 * kRowHeight - 8);
    memo->SetDataSource(sample.DocumentsSource);
    memo->SetDataField(QStringLiteral("RECIPIENT"));
    auto *memoCaption = new QLabel(QStringLiteral("Получатель:"), box);
    memoCaption->adjustSize();
    memoCaption->move(kLabelColumn - memoCaption->width() - 8, 30 + 2 * kRowHeight + 4);
    memoCaption->setBuddy(memo);

    auto *prior = new QPushButton(QStringLiteral("◀ Предыдущий"), box);
    auto *next = new QPushButton(QStringLiteral("Следующий ▶"), box);
    auto *post = new QPushButton(QStringLiteral("Сохранить"), box);
    int x = kLabelColumn;
    for (QPushButton *button : {prior, next, post}) {
        button->adjustSize();
        button->move(x, 30 + 5 * kRowHeight);
        x += button->width() + 6;
    }
    QObject::connect(prior, &QPushButton::clicked, prior, [&sample] { sample.Documents->Prior(); });
    QObject::connect(next, &QPushButton::clicked, next, [&sample] { sample.Documents->Next(); });
    QObject::connect(post, &QPushButton::clicked, post, [&sample] {
        if (sample.Documents->State() == dsEdit)
            sample.Documents->Post();
    });
    box->setMinimumSize(std::max(x, kLabelColumn + kEditWidth + 120) + 20, 30 + 6 * kRowHeight + 6);
    return box;
}

QWidget *Create()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(NumericEdits());
    layout->addWidget(DataAwareEdits());
    layout->addStretch();
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("edits"),
                                            QStringLiteral("Поля ввода"),
                                            Create});

} // namespace
