/*
 * Gives the standard dialog buttons and titles their Russian wording by hooking each resource
 * string in a table to its text. A namespace-scope initializer runs the hooking when the library
 * is loaded.
 */
#include "basalt/controls/NLib.Vcl.Localize.Ru.h"

#include "basalt/utils/NSysUtils.h"
#include "platform/gui/MessageDialog.h"

namespace {

struct Translation
{
    TResourceString *Resource;
    const char *Text;
};

// Each entry pairs a resource string with its UTF-8 wording. A button string and the
// message-dialog string of the same meaning get the same text, and "&" marks the mnemonic letter.
const Translation kTranslations[] = {
        {&SOKButton, "OK"},
        {&SMsgDlgOK, "OK"},
        {&SCancelButton, "Отмена"},
        {&SMsgDlgCancel, "Отмена"},
        {&SYesButton, "&Да"},
        {&SMsgDlgYes, "&Да"},
        {&SNoButton, "&Нет"},
        {&SMsgDlgNo, "&Нет"},
        {&SHelpButton, "&Справка"},
        {&SMsgDlgHelp, "&Справка"},
        {&SCloseButton, "&Close"},
        {&SIgnoreButton, "Пропустить"},
        {&SMsgDlgIgnore, "Пропустить"},
        {&SRetryButton, "&Повторить"},
        {&SMsgDlgRetry, "&Повторить"},
        {&SAbortButton, "Прервать"},
        {&SMsgDlgAbort, "Прервать"},
        {&SAllButton, "&Все"},
        {&SMsgDlgAll, "&Все"},
        {&SMsgDlgWarning, "Предупреждение"},
        {&SMsgDlgError, "Ошибка"},
        {&SMsgDlgInformation, "Информация"},
        {&SMsgDlgConfirm, "Подтверждение"},
        {&SMsgDlgHelpNone, "Справка не доступна"},
        {&SMsgDlgHelpHelp, "Справка"},
        {&SMsgDlgNoToAll, "Нет для всех"},
        {&SMsgDlgYesToAll, "Да для всех"},
        {&SMsgDlgClose, "&Закрыть"},
};

// Puts the wording in when libbasalt.so is loaded.
const bool kLocalized = (LocalizeVclRu(), true);

} // namespace

void LocalizeVclRu()
{
    // The literals are UTF-8 bytes, so each is decoded with fromUtf8 before it is hooked.
    for (const Translation &translation : kTranslations)
        HookResourceString(*translation.Resource, QString::fromUtf8(translation.Text));
}
