// The side-by-side comparison of two versions of a report template.
#include "basalt/controls/DiffView.h"
#include "tools/basalt-gallery/GalleryPage.h"

#include <QVBoxLayout>

namespace {

const char OldText[] = "Отчёт об исполнении бюджета\n"
                       "Форма 0503127\n"
                       "\n"
                       "Раздел 1. Доходы бюджета\n"
                       "Код строки;Наименование;Утверждено\n"
                       "010;Доходы всего;1 250 000,00\n"
                       "Раздел 2. Расходы бюджета\n"
                       "200;Расходы всего;1 180 000,00\n"
                       "Руководитель: Петров\n";

const char NewText[] = "Отчёт об исполнении бюджета\n"
                       "Форма 0503127\n"
                       "\n"
                       "Раздел 1. Доходы бюджета\n"
                       "Код строки;Наименование;Утверждено;Исполнено\n"
                       "010;Доходы всего;1 250 000,00;1 190 400,00\n"
                       "Раздел 2. Расходы бюджета\n"
                       "200;Расходы всего;1 180 000,00\n"
                       "450;Результат исполнения;70 000,00\n"
                       "Главный бухгалтер: Сидорова\n";

QWidget *Create()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *view = new DiffView;
    view->SetTexts(QString::fromUtf8(OldText), QString::fromUtf8(NewText));
    layout->addWidget(view);
    return page;
}

const GalleryPageRegistration registration({QStringLiteral("diff"),
                                            QStringLiteral("Сравнение"),
                                            Create});

} // namespace
