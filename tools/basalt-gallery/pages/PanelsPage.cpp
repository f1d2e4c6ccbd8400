// Panels and group boxes: the framed box and the captioned top line, a box whose enabled state
// reaches its children, and the radio button a box reports as checked.
#include "basalt/controls/KsGroupBox.h"
#include "basalt/controls/KsPanel.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

TKsGroupBox *PeriodBox(TBoxStyle style, QLabel *report)
{
    auto *box = new TKsGroupBox(style == bsBox ? QStringLiteral("Период (bsBox)")
                                               : QStringLiteral("Период (bsTopLine)"));
    box->SetBoxStyle(style);
    auto *layout = new QVBoxLayout(box);
    for (const QString &caption :
         {QStringLiteral("Месяц"), QStringLiteral("Квартал"), QStringLiteral("Год")}) {
        auto *button = new QRadioButton(caption, box);
        button->setChecked(caption == QStringLiteral("Квартал"));
        layout->addWidget(button);
        QObject::connect(button, &QRadioButton::toggled, report, [box, report] {
            QRadioButton *checked = box->CheckedControl();
            report->setText(QStringLiteral("CheckedControl: ") + (checked ? checked->text() : "—"));
        });
    }
    return box;
}

QWidget *Create()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    auto *report = new QLabel(QStringLiteral("CheckedControl: Квартал"));
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(PeriodBox(bsBox, report));
    TKsGroupBox *topLine = PeriodBox(bsTopLine, report);
    boxes->addWidget(topLine);
    layout->addLayout(boxes);
    layout->addWidget(report);
    auto *enabled = new QCheckBox(QStringLiteral("Группа «bsTopLine» доступна"));
    enabled->setChecked(true);
    QObject::connect(enabled, &QCheckBox::toggled, topLine, &TKsGroupBox::SetEnabled);
    layout->addWidget(enabled);

    auto *panel = new TKsPanel;
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(new QLabel(QStringLiteral("TKsPanel: получатель")));
    panelLayout->addWidget(new QLineEdit(QStringLiteral("ГБУ «Центр учёта»")));
    layout->addWidget(panel);
    layout->addStretch();
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("panels"),
                                            QStringLiteral("Панели и группы"),
                                            Create});

} // namespace
