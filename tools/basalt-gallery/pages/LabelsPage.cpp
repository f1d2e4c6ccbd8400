// Labels: the auto-sized label, the label that shortens its caption with "..." to its width
// (drag the slider), and the plain label shortened once by ShortenCaption.
#include "basalt/controls/KsLabel.h"
#include "basalt/controls/KsVclUtils.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QFormLayout>
#include <QGroupBox>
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
    layout->addStretch();
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("labels"),
                                            QStringLiteral("Метки"),
                                            Create});

} // namespace
