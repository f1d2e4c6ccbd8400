// An in-process server built the way the product's servers are: a type library description, a
// module object that serves its classes, and the five exports.
#include "tests/support/ExampleServer.h"

#include "platform/com/ComServer.h"
#include "platform/com/Dispatch.h"
#include "platform/com/DynamicLibrary.h"

#include <iterator>

namespace {

// The type library's entries, one for each kind the library can describe; a null description is
// allowed. Both coclasses are described, but ServingModule adds a factory only for
// CLSID_Calculator, so Declared is listed without being served.
const TypeInfoDesc Types[] = {
        {TKIND_ENUM, u"ExampleColors", MakeGUID("{4E7896A7-3F86-450F-B23F-6E49CDE7D7C7}"), nullptr},
        {TKIND_INTERFACE, u"IExampleCalc", IExampleCalc::IID, u"Adds numbers"},
        {TKIND_DISPATCH,
         u"ExampleDisp",
         MakeGUID("{17F20BAE-D7D9-49B9-9AC1-139A0AD161BB}"),
         nullptr},
        {TKIND_COCLASS, u"Calculator", CLSID_Calculator, u"A calculator"},
        {TKIND_ALIAS, u"ExampleAlias", MakeGUID("{F01EF8C8-5497-4F26-AAF9-05887AE7BD28}"), nullptr},
        {TKIND_COCLASS, u"Declared", CLSID_Declared, nullptr},
};

// The type count is taken from std::size(Types), so an entry added to Types is counted without
// editing this descriptor.
const TypeLibDesc Library = {sizeof(TypeLibDesc),
                             u"ComExample",
                             LIBID_ComExample,
                             1,
                             2,
                             u"ComExample Library",
                             static_cast<uint32_t>(std::size(Types)),
                             Types};

// A function-local static: the module is built from Library on the first call, and the same object
// is returned to every later caller.
TComServerModule &Module()
{
    static TComServerModule module(Library);
    return module;
}

class TCalculator final : public TAutoObject<IExampleCalc, IDispatch>
{
public:
    TCalculator()
        : TAutoObject(QStringLiteral("ComExample.Calculator"))
        , FModuleReference(Module())
    {
        TDispatchTable &table = DispatchTable();
        table.AddMethod(QStringLiteral("Add"),
                        [](const std::vector<Variant> &args) {
                            return Variant(args[0].AsInteger() + args[1].AsInteger());
                        },
                        {QStringLiteral("A"), QStringLiteral("B")});
        // Scale(Value, Factor = 10): an optional parameter, callable by name.
        table.AddMethod(
                QStringLiteral("Scale"),
                [](const std::vector<Variant> &args) {
                    // An omitted Factor arrives as an empty parameter and is replaced by 10, so
                    // Scale(3) returns 30 and Scale(3, 2) returns 6.
                    const int factor = IsEmptyParam(args[1]) ? 10 : args[1].AsInteger();
                    return Variant(args[0].AsInteger() * factor);
                },
                {QStringLiteral("Value"), QStringLiteral("Factor")},
                1);
        // Takes any number of arguments and joins their string forms in order; with no arguments
        // it returns an empty string.
        table.AddVariadicMethod(QStringLiteral("Concat"), [](const std::vector<Variant> &args) {
            QString text;
            for (const Variant &arg : args)
                text += arg.AsString();
            return Variant(text);
        });
        // The explicit Variant return type is needed because the body only throws, and a lambda
        // with no return statement would otherwise be deduced as returning void.
        table.AddMethod(QStringLiteral("Fail"), [](const std::vector<Variant> &) -> Variant {
            throw Exception(QStringLiteral("The calculator is broken"));
        });
        table.AddProperty(
                QStringLiteral("Caption"),
                [this] { return Variant(FCaption); },
                [this](const Variant &value) { FCaption = value.AsString(); });
        // Only a getter is given, so Version has no setter.
        table.AddProperty(QStringLiteral("Version"), [] { return Variant(12); });
    }

    HRESULT Add(int32_t a, int32_t b, int32_t *sum) override
    {
        if (!sum)
            return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT GetLibraryFile(BSTR *file) override
    {
        if (!file)
            return E_POINTER;
        *file = SysAllocQString(Module().LibraryFile());
        return S_OK;
    }

private:
    TComModuleReference FModuleReference;
    QString FCaption = QStringLiteral("Calc");
};

// Classes are served from the first request on (the module object is built on first use).
TComServerModule &ServingModule()
{
    // The lambda runs once, on the first call, so the class is added a single time however often
    // the exports ask for the module.
    static const bool classesAdded = [] {
        // Each request builds a new TCalculator and hands it out as IUnknown.
        Module().AddClass(CLSID_Calculator, [] { return MakeCom<TCalculator>().As<IUnknown>(); });
        return true;
    }();
    (void)classesAdded;
    return Module();
}

} // namespace

QOR_COM_SERVER_EXPORTS(ServingModule())
