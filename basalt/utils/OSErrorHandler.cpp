/*
 * Raises the calling thread's last system error as an exception: two provider codes get their own
 * resource texts, and every other code goes to RaiseLastOSError.
 */
#include "basalt/utils/OSErrorHandler.h"

#include "platform/core/Exception.h"
#include "platform/core/ResourceString.h"
#include "platform/os/OSError.h"

namespace {

TResourceString SProductNotInstalled(
        "Это действие допускается только при установленном клиенте TSP и OCSP. Возможно, "
        "лицензия на эти продукты истекла.");
TResourceString SProvTypeNotDef("Тип поставщика не определен.");

} // namespace

void RaiseLastOSErrorEx()
{
    const int code = GetLastOSError();
    // The cast to unsigned lets an HRESULT stored in the int as a negative value match the
    // unsigned constants.
    switch (static_cast<uint32_t>(code)) {
    case CRYPT_E_PRODUCT_NOT_INSTALLED:
        throw Exception(SProductNotInstalled);
    case NTE_PROV_TYPE_NOT_DEF:
        throw Exception(SProvTypeNotDef);
    default:
        RaiseLastOSError(code);
    }
}
