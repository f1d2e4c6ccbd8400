// Control helpers: a splitter with its grip that keeps the left pane's proportion, enabling and
// disabling a whole panel of editors, a check box as wide as its caption, and an image list cut
// from a picture strip.
#include "basalt/controls/KsVclUtils.h"
#include "basalt/controls/NLib.Graphics.h"
#include "platform/gui/ImageList.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A strip of four 16 x 16 pictures on black, which the image list makes transparent.
QImage Strip()
{
    QImage strip(64, 16, QImage::Format_RGB32);
    strip.fill(Qt::black);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(0, 120, 215),
                              QColor(16, 124, 16),
                              QColor(232, 17, 35),
                              QColor(255, 185, 0)};
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(colours[i]);
        painter.setPen(Qt::NoPen);
        if (i % 2 == 0)
            painter.drawEllipse(QRect(i * 16 + 2, 2, 12, 12));
        else
            painter.drawRect(QRect(i * 16 + 3, 3, 10, 10));
    }
    return strip;
}

QWidget *Create()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    auto *splitterBox = new QGroupBox(QStringLiteral("Разделитель: левая часть держит долю"));
    auto *splitterLayout = new QVBoxLayout(splitterBox);
    auto *splitter = new QSplitter(Qt::Horizontal);
    auto *list = new QListWidget;
    list->addItems({QStringLiteral("Входящие"),
                    QStringLiteral("Исходящие"),
                    QStringLiteral("Справочник типов")});
    splitter->addWidget(list);
    splitter->addWidget(new QPlainTextEdit(QStringLiteral("Содержание выбранной папки")));
    splitter->setMinimumHeight(90);
    splitterLayout->addWidget(splitter);
    TSplitterHelper::InitHelper(splitter, 8);
    layout->addWidget(splitterBox);

    auto *enableBox = new QGroupBox(QStringLiteral("KsEnableChildControls"));
    auto *enableLayout = new QVBoxLayout(enableBox);
    auto *editors = new QWidget;
    auto *form = new QFormLayout(editors);
    form->addRow(QStringLiteral("Номер:"), new QLineEdit(QStringLiteral("17/2024")));
    form->addRow(QStringLiteral("Комментарий:"), new QPlainTextEdit(QStringLiteral("Срочно")));
    form->addRow(QString(), new QPushButton(QStringLiteral("Подписать")));
    auto *allowed = new QCheckBox(QStringLiteral("Редактирование разрешено"));
    allowed->setChecked(true);
    TCheckBoxHelper::ApplyAutoWidth(allowed);
    QObject::connect(allowed, &QCheckBox::toggled, editors, [editors](bool on) {
        KsEnableChildControls(editors, on, true);
    });
    enableLayout->addWidget(allowed);
    enableLayout->addWidget(editors);
    layout->addWidget(enableBox);

    auto *imagesBox = new QGroupBox(QStringLiteral("TfxImageListPr.LoadGraphic"));
    auto *imagesLayout = new QHBoxLayout(imagesBox);
    TImageList images(16, 16);
    TfxImageListPr::LoadGraphic(images, Strip());
    for (int i = 0; i < images.Count(); ++i) {
        auto *button = new QToolButton;
        button->setIcon(images.Icon(i));
        imagesLayout->addWidget(button);
    }
    imagesLayout->addWidget(new QLabel(QStringLiteral("Изображений: %1").arg(images.Count())));
    imagesLayout->addStretch();
    layout->addWidget(imagesBox);
    layout->addStretch();
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("helpers"),
                                            QStringLiteral("Помощники"),
                                            Create});

} // namespace
