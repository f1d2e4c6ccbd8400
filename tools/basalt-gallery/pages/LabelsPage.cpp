// Labels: the auto-sized label, the label that shortens its caption with "..." to its width
// (drag the slider), the plain label shortened once by ShortenCaption, and field labels bound to
// the sample documents (they follow a renamed field).
#include "basalt/controls/KsFieldLabel.h"
#include "basalt/controls/KsLabel.h"
#include "basalt/controls/KsVclUtils.h"
#include "platform/data/DataSource.h"
#include "platform/data/MemDataSet.h"
#include "tools/basalt-gallery/GalleryPage.h"
#include "tools/basalt-gallery/SampleData.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

const char kLongCaption[] = "Код бюджетной классификации расходов получателя средств";

TKsLabel *FixedLabel(int width)
{
    auto *label = new TKsLabel;
    label->SetAutoSize(false);
    label->SetCaption(QString::fromUtf8(kLongCaption));
    label->SetHint(QStringLiteral("Двадцать знаков"));
    label->setFixedWidth(width);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    return label;
}

// Each field of the sample documents under its field label, with the record's value beside it.
QGroupBox *FieldLabels()
{
    GallerySample &sample = SampleData();
    auto *box = new QGroupBox(QStringLiteral("TKsFieldLabel: документы"));
    auto *form = new QFormLayout(box);
    QList<QPair<QString, QLineEdit *>> values;
    for (const char *name : {"NUM", "DOC_DATE", "SUM", "RECIPIENT", "STATE", "NO_SUCH_FIELD"}) {
        auto *label = new TKsFieldLabel;
        label->SetDataSource(sample.DocumentsSource);
        label->SetDataField(QString::fromLatin1(name));
        const TField *field = sample.Documents->FindField(label->DataField());
        if (field && field->Required()) {
            label->SetIsColon(false);
            label->SetTrail(QStringLiteral(" *"));
        }
        auto *value = new QLineEdit;
        value->setReadOnly(true);
        if (field)
            values.append({label->DataField(), value});
        else
            value->setPlaceholderText(QStringLiteral("поля нет в наборе"));
        form->addRow(label, value);
    }
    const auto show = [values, documents = sample.Documents] {
        for (const auto &[name, edit] : values)
            edit->setText(documents->FieldByName(name)->DisplayText());
    };
    show();
    sample.DocumentsSource->OnDataChange = [show](TDataSource *, TField *) { show(); };

    auto *buttons = new QHBoxLayout;
    auto *prior = new QPushButton(QStringLiteral("◀ Предыдущий"));
    auto *next = new QPushButton(QStringLiteral("Следующий ▶"));
    auto *rename = new QPushButton(QStringLiteral("Переименовать «Сумма»"));
    QObject::connect(prior, &QPushButton::clicked, prior, [&sample] { sample.Documents->Prior(); });
    QObject::connect(next, &QPushButton::clicked, next, [&sample] { sample.Documents->Next(); });
    QObject::connect(rename, &QPushButton::clicked, rename, [&sample] {
        TField *sum = sample.Documents->FieldByName(QStringLiteral("SUM"));
        sum->SetDisplayLabel(sum->DisplayLabel() == QStringLiteral("Сумма, руб.")
                                     ? QStringLiteral("Сумма к перечислению")
                                     : QStringLiteral("Сумма, руб."));
    });
    buttons->addWidget(prior);
    buttons->addWidget(next);
    buttons->addWidget(rename);
    form->addRow(buttons);
    return box;
}

QWidget *Create()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    auto *ks = new QGroupBox(QStringLiteral("TKsLabel"));
    auto *form = new QFormLayout(ks);
    auto *autoSized = new TKsLabel;
    autoSized->SetCaption(QString::fromUtf8(kLongCaption));
    form->addRow(QStringLiteral("AutoSize:"), autoSized);
    for (int width : {120, 220, 330})
        form->addRow(QStringLiteral("%1 пикс.:").arg(width), FixedLabel(width));
    auto *resizable = FixedLabel(200);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(20, 420);
    slider->setValue(200);
    QObject::connect(slider, &QSlider::valueChanged, resizable, &QWidget::setFixedWidth);
    form->addRow(QStringLiteral("Ширина:"), slider);
    form->addRow(QStringLiteral("Подвижная:"), resizable);
    layout->addWidget(ks);

    auto *helper = new QGroupBox(QStringLiteral("TLabelHelper.ShortenCaption"));
    auto *helperForm = new QFormLayout(helper);
    auto *plain = new QLabel(QString::fromUtf8(kLongCaption));
    plain->setFixedWidth(240);
    helperForm->addRow(QStringLiteral("240 пикс.:"), plain);
    TLabelHelper::ShortenCaption(plain, true);
    layout->addWidget(helper);
    layout->addWidget(FieldLabels());
    layout->addStretch();
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("labels"),
                                            QStringLiteral("Метки"),
                                            Create});

} // namespace
