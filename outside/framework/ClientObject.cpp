/*
 * Turns anything a module object's method body raises into a result code plus the error's text,
 * and looks up one name in comma-separated edit parameters.
 */
#include "outside/framework/ClientObject.h"

#include "platform/text/StringList.h"

HRESULT SafeCallResult(const std::function<void()> &AProc, QString &AErrorText)
{
    AErrorText.clear();
    try {
        AProc();
        return S_OK;
    } catch (const EOleSysError &e) {
        AErrorText = e.Message();
        // An OLE error that carries a success code still counts as a failure and becomes
        // E_UNEXPECTED.
        return FAILED(e.ErrorCode()) ? e.ErrorCode() : E_UNEXPECTED;
    } catch (const EAbort &e) {
        AErrorText = e.Message();
        return E_ABORT;
    } catch (const Exception &e) {
        AErrorText = e.Message();
        return E_UNEXPECTED;
    } catch (const std::exception &e) {
        AErrorText = QString::fromLocal8Bit(e.what());
        return E_UNEXPECTED;
    }
}

QString EditParamValue(const QString &AEditParams, const QString &AName)
{
    TStringList list;
    list.SetDelimiter(u',');
    list.SetStrictDelimiter(false);
    list.SetDelimitedText(AEditParams);
    return list.Values(AName);
}
