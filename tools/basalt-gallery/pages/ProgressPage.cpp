// The progress window of long steps, in the middle of its work.
#include "basalt/controls/SkReg_Form.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget *Create()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *box = new QGroupBox(QStringLiteral("TProgForm"));
    auto *boxLayout = new QVBoxLayout(box);
    auto *form = new TProgForm;
    form->setParent(box, Qt::Widget);
    form->setAutoFillBackground(true);
    form->ProgressBar()->setMaximum(10);
    form->ProgressBar()->setValue(3);
    form->StatusLabel()->setText(
            QStringLiteral("Копируется файл: reports\\budget\\Форма 0503127.rep"));
    boxLayout->addWidget(form);
    auto *step = new QPushButton(QStringLiteral("Следующий шаг"));
    QObject::connect(step, &QPushButton::clicked, form, [form] {
        form->SetStatus(
                QStringLiteral("Копируется файл %1 из 10").arg(form->ProgressBar()->value() + 1));
    });
    boxLayout->addWidget(step);
    layout->addWidget(box);
    layout->addStretch();
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("progress"),
                                            QStringLiteral("Прогресс"),
                                            Create});

} // namespace
