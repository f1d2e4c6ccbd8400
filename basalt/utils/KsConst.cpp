/*
 * Defines the message texts of the Office report errors; in the last three, the file name fills
 * the first %s and the search folder the second, as the report code formats them.
 */
#include "basalt/utils/KsConst.h"

TResourceString SReportAppInReportingNow("Дождитесь завершения формирования предыдущего отчета");
TResourceString SMSExcelInitializationError("Ошибка инициализации Microsoft Excel");
TResourceString SMSWordInitializationError("Ошибка инициализации Microsoft Word");
TResourceString SExcelXLANotFound("Не найдена библиотека %s. Путь поиска %s");
TResourceString SReportAppTemplateNotFound("Не найден шаблон %s. Путь поиска %s");
TResourceString SReportAppFileNotFound("Не найден файл %s. Путь поиска %s");
