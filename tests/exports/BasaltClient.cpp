// A client module in miniature: it includes the library's headers and links libbasalt.so and
// nothing else of ours, so every platform type the API speaks must come out of the library.
// Beyond linking, it checks what only shows at run time: the library's exceptions are caught
// by their classes here, and values made on one side are read on the other.
#include "basalt/com/KsComObj.h"
#include "basalt/utils/DebugMode_Utils.h"
#include "basalt/utils/KsExceptHandler.h"
#include "basalt/utils/KsFileUtils.h"
#include "basalt/utils/KsLog.h"
#include "basalt/utils/KsParamStr.h"
#include "basalt/utils/KsRegistry.h"
#include "basalt/utils/KsXMLUtils.h"
#include "basalt/utils/NLib.Registry.h"
#include "basalt/utils/NSysUtils.h"
#include "basalt/utils/NXMLUtils.h"
#include "basalt/utils/OSErrorHandler.h"
#include "basalt/utils/StrUtil.h"
#include "basalt/utils/XMLUtils.h"
#include "platform/com/ComString.h"
#include "platform/core/DateTime.h"
#include "platform/core/Guid.h"

#include <cstdio>
#include <functional>

namespace {

int Failures = 0;

void Check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++Failures;
    }
}

// True when `call` raises exactly E (caught by its class, as a client catches it).
template<class E>
bool Raises(const std::function<void()> &call)
{
    try {
        call();
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}

TResourceString SClientText("client text");

} // namespace

int main()
{
    const IXMLDOMElement root = LoadFromXML(QStringLiteral("<ROOT a=\"1\"><ITEM b=\"x\"/></ROOT>"));
    Check(VarToStr(root.getAttribute(QStringLiteral("a"))) == QLatin1String("1"),
          "an attribute of a document parsed by the library");
    Check(getAttr(getSingleElement(root, QStringLiteral("ITEM")), QStringLiteral("b"))
                  == QLatin1String("x"),
          "an element found by the library");
    Check(Raises<EXMLDocError>([] { XMLPr::Load(QStringLiteral("<ROOT>")); }),
          "EXMLDocError from the library caught by its class");

    const TStringArray parts = StrToStrArray(QStringLiteral("a;b;c"), u';');
    Check(ArrayToString(parts, QStringLiteral(",")) == QLatin1String("a,b,c"), "string arrays");
    Check(TfxVarPr::CompareValueEx(Variant(QStringLiteral("ABC")),
                                   Variant(QStringLiteral("abc")),
                                   true)
                  == 0,
          "variants made here compared by the library");
    Check(Raises<EVariantTypeCastError>([] { TfxVarPr::ToInt(Variant(QStringLiteral("x"))); }),
          "EVariantTypeCastError from the library caught by its class");
    Check(Raises<Exception>([] { DIE(QStringLiteral("%s!"), {Variant(QStringLiteral("dead"))}); }),
          "Exception raised by DIE");
    Check(Raises<EOleError>([] { ResolveComObj(QStringLiteral("NO.SUCHCLASS")); }),
          "EOleError from the COM table");

    ParamList();
    TStringList list;
    list.Add(QStringLiteral("one"));
    Check(ListToStrArray(list).size() == 1, "a string list made here read by the library");

    HookResourceString(SClientText, QStringLiteral("hooked"));
    Check(SClientText.Load() == QLatin1String("hooked"), "a resource string hooked by the library");

    Check(GUIDToString(StringToGUID(QStringLiteral("{01234567-89AB-CDEF-0123-456789ABCDEF}")))
                  == QLatin1String("{01234567-89AB-CDEF-0123-456789ABCDEF}"),
          "GUID texts");
    Check(DateToStr(EncodeDate(2024, 2, 29)).contains(QLatin1String("29")), "dates");
    const WideString wide(QStringLiteral("wide"));
    Check(BStrToQString(wide.get()) == QLatin1String("wide"), "COM strings");

    Check(!TFileVersionInfo(QStringLiteral(LIBBASALT_FILE)).GetVerStr(true).isEmpty(),
          "the library's version block");
    return Failures == 0 ? 0 : 1;
}
