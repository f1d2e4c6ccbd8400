/*
 * Tests the in-process COM runtime without loading any library: length-prefixed wide strings,
 * reference counting during construction, per-thread initialisation counts, OleCheck's error text,
 * name-based calls through a TAutoObject's dispatch table, type libraries built from in-memory
 * descriptions, and the running-object table. ComInitTest starts by expecting the thread to be
 * uninitialised, so every other test here that runs on the same thread must leave initialisation
 * balanced. The dispatch, type-library and running-object tests never call CoInitialize, so they
 * show that those paths work on an uninitialised thread.
 */
#include "platform/com/ComActivation.h"
#include "platform/com/ComBase.h"
#include "platform/com/ComString.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ComStringTest, KeepsLengthPrefixTerminatorAndEmbeddedNuls)
{
    // The text is 'a', a NUL, 'b' and a Cyrillic letter, which is four UTF-16 units. The length
    // prefix must therefore read 4 and the byte length 8, and the embedded NUL must survive the
    // round trip instead of cutting the string after 'a'.
    const QString text = QString::fromUtf16(u"a\0b\u044F", 4);
    WideString s(text);
    ASSERT_NE(s.get(), nullptr);
    EXPECT_EQ(SysStringLen(s.get()), 4u);
    EXPECT_EQ(SysStringByteLen(s.get()), 8u);
    // A terminator is kept past the four counted characters, so the buffer can also be read as a
    // NUL-terminated string.
    EXPECT_EQ(s.get()[4], u'\0');
    EXPECT_EQ(s.ToQString(), text);

    BSTR raw = SysAllocString(u"abc");
    EXPECT_EQ(SysStringLen(raw), 3u);
    // Reallocating from the string's own characters must copy before freeing.
    ASSERT_TRUE(SysReAllocStringLen(&raw, raw + 1, 2));
    EXPECT_EQ(BStrToQString(raw), QStringLiteral("bc"));
    // Attach gives s ownership of raw. Detach hands the pointer back and leaves s null, so the
    // test has to free it itself.
    s.Attach(raw);
    EXPECT_EQ(s.ToQString(), QStringLiteral("bc"));
    BSTR detached = s.Detach();
    EXPECT_EQ(s.get(), nullptr);
    SysFreeString(detached);

    // Null stands for the empty string in the length and conversion helpers, and allocating from
    // null yields null.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BStrToQString(nullptr), QString());
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    // At two bytes per character, 0xFFFFFFFF characters need more bytes than a 32-bit byte count
    // can hold, so the allocation must refuse instead of wrapping to a small size.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr) << "length prefix overflow";
}

// An object that hands out a reference to itself while it is being built, as registration with
// an observer does.
class TSelfRegistering : public TInterfacedObject<IUnknown>
{
public:
    // The object hands out a reference to itself from inside its constructor, before anyone else
    // owns it.
    explicit TSelfRegistering(bool *destroyed)
        : FDestroyed(destroyed)
    {
        // The temporary ComPtr adds a reference and drops it when the constructor ends. The test
        // below checks that this drop does not destroy the object that is still being built.
        const ComPtr<IUnknown> self(static_cast<IUnknown *>(this));
    }
    // Through FDestroyed, the test can observe destruction after its last pointer to the object is
    // gone.
    ~TSelfRegistering() override { *FDestroyed = true; }

private:
    bool *FDestroyed;
};

TEST(InterfacedObjectTest, SurvivesReferencesTakenDuringConstruction)
{
    bool destroyed = false;
    ComPtr<IUnknown> object = MakeCom<TSelfRegistering>(&destroyed);
    EXPECT_FALSE(destroyed);
    // AddRef answering 2 shows that only object's own reference was left after construction, so
    // the temporary reference left nothing behind.
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    object.reset();
    // Releasing the last real reference does destroy the object, so the count is not merely stuck
    // above zero.
    EXPECT_TRUE(destroyed);
}

// Initialisation is counted per thread. A repeat CoInitialize answers S_FALSE and needs its own
// CoUninitialize. Asking for the multithreaded model on an apartment thread fails. A fresh thread
// starts uninitialised with a count of its own.
TEST(ComInitTest, CountsPerThreadAndRefusesAnotherModel)
{
    EXPECT_FALSE(CoIsInitialized());
    EXPECT_EQ(CoInitialize(), S_OK);
    EXPECT_EQ(CoInitialize(), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    bool otherThreadInitialised = true;
    HRESULT otherThreadFirst = E_FAIL;
    std::thread([&] {
        otherThreadInitialised = CoIsInitialized();
        otherThreadFirst = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    EXPECT_FALSE(otherThreadInitialised);
    EXPECT_EQ(otherThreadFirst, S_OK);
    CoUninitialize();
    // Two successful initialisations take two uninitialisations, so after the first call the
    // thread is still initialised.
    EXPECT_TRUE(CoIsInitialized());
    CoUninitialize();
    EXPECT_FALSE(CoIsInitialized());
    CoUninitialize(); // unbalanced: no effect
    // S_OK here shows that the extra CoUninitialize left the count at zero rather than below it.
    EXPECT_EQ(CoInitialize(), S_OK);
    CoUninitialize();
}

TEST(ComInitTest, CreationWithoutInitialisationFails)
{
    // The out pointer starts non-null, so the test can see that the failure clears it.
    void *object = reinterpret_cast<void *>(1);
    EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
}

// S_FALSE is a success code and comes back unchanged. Each failure raises EOleSysError carrying
// its code, with the system text for a known code, or "OLE error" followed by eight hex digits for
// a code the table lacks.
TEST(OleCheckTest, RaisesTheSystemTextForFailuresOnly)
{
    EXPECT_EQ(OleCheck(S_FALSE), S_FALSE);
    struct Row
    {
        const char *name;
        HRESULT code;
        QString message;
    };
    const Row rows[] = {
            {"known", REGDB_E_CLASSNOTREG, QStringLiteral("Class not registered")},
            {"not initialised",
             CO_E_NOTINITIALIZED,
             QStringLiteral("CoInitialize has not been called.")},
            {"unknown", static_cast<HRESULT>(0x8ABC0001), QStringLiteral("OLE error 8ABC0001")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            OleCheck(row.code);
            // This line is reached only if OleCheck returns instead of throwing.
            ADD_FAILURE() << "no exception";
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.Message(), row.message);
            EXPECT_EQ(e.ErrorCode(), row.code);
        }
    }
}

// An automation object built on the dispatch table, as servers write them.
class TSample final : public TAutoObject<IDispatch>
{
public:
    TSample()
        : TAutoObject(QStringLiteral("Sample.Object"))
    {
        // Describe declares three parameter names. The rows below show that only First is
        // required: a call with just First succeeds, but naming only Third fails with
        // DISP_E_PARAMNOTOPTIONAL. This is consistent with the final 2 counting the optional
        // trailing parameters.
        DispatchTable().AddMethod(
                QStringLiteral("Describe"),
                [](const std::vector<Variant> &args) {
                    QString text;
                    // args holds one slot per declared parameter, and a parameter not given
                    // arrives as the empty-parameter marker. For example, First=1 alone produces
                    // "1", "-", "-", which is "1--".
                    for (const Variant &arg : args)
                        text += IsEmptyParam(arg) ? QStringLiteral("-") : arg.AsString();
                    return Variant(text);
                },
                {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")},
                2);
        // The setter stores the integer form of the value. ReadOnly below has no setter, so a put
        // on it fails with DISP_E_MEMBERNOTFOUND.
        DispatchTable().AddProperty(
                QStringLiteral("Value"),
                [this] { return Variant(FValue); },
                [this](const Variant &v) { FValue = v.AsInteger(); });
        DispatchTable().AddProperty(QStringLiteral("ReadOnly"), [] { return Variant(1); });
        // The handler throws. The failure test shows that the exception is caught at the object
        // and returned to the caller as an EOleException with this message, this code and the
        // object's name.
        DispatchTable().AddMethod(QStringLiteral("Raise"),
                                  [](const std::vector<Variant> &) -> Variant {
                                      throw EOleSysError(QStringLiteral("Disk full"), E_ABORT);
                                  });
    }

private:
    // The first property get in GetsAndPutsProperties reads this starting value of 5.
    int FValue = 5;
};

// Member and parameter names match regardless of case ("describe", "third", "FIRST"). Positional
// arguments fill parameters from the front, and named ones fill their own slots in any order.
TEST(DispatchTest, CallsMembersByNameWithPositionalAndNamedArguments)
{
    const ComPtr<IDispatch> object = MakeCom<TSample>();
    struct Row
    {
        const char *name;
        std::vector<Variant> args;
        std::vector<std::pair<QString, Variant>> named;
        QString expected;
    };
    const std::vector<Row> rows = {
            {"positional in order", {1, 2, 3}, {}, QStringLiteral("123")},
            {"optional left out", {1}, {}, QStringLiteral("1--")},
            {"named after positional", {1}, {{QStringLiteral("third"), 3}}, QStringLiteral("1-3")},
            {"all named, any order",
             {},
             {{QStringLiteral("Second"), 2}, {QStringLiteral("FIRST"), 1}},
             QStringLiteral("12-")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DispatchInvoke(object.get(),
                                 QStringLiteral("describe"),
                                 DISPATCH_METHOD,
                                 row.args,
                                 row.named)
                          .AsString(),
                  row.expected);
    }
}

TEST(DispatchTest, GetsAndPutsProperties)
{
    const ComPtr<IDispatch> object = MakeCom<TSample>();
    EXPECT_EQ(DispatchInvoke(object.get(), QStringLiteral("Value"), DISPATCH_PROPERTYGET)
                      .AsInteger(),
              5);
    DispatchInvoke(object.get(), QStringLiteral("Value"), DISPATCH_PROPERTYPUT, {42});
    // With both the GET and METHOD flags set, the property getter answers, so a property can also
    // be read through a call.
    EXPECT_EQ(DispatchInvoke(object.get(),
                             QStringLiteral("Value"),
                             DISPATCH_PROPERTYGET | DISPATCH_METHOD)
                      .AsInteger(),
              42);
}

// Errors in the call itself come back as a plain EOleSysError with a DISP_E code. A handler that
// raises comes back as an EOleException record. The record handler comes first in the loop, so a
// record is reported as a failure instead of passing as a code.
TEST(DispatchTest, FailuresBecomeCodesAndErrorRecords)
{
    const ComPtr<IDispatch> object = MakeCom<TSample>();
    struct Row
    {
        const char *name;
        QString member;
        WORD flags;
        std::vector<Variant> args;
        std::vector<std::pair<QString, Variant>> named;
        HRESULT code;
    };
    // Describe has three parameters, so four positional arguments give DISP_E_BADPARAMCOUNT. First
    // given both positionally and by name gives DISP_E_PARAMNOTFOUND. A property get takes no
    // arguments.
    const std::vector<Row> rows = {
            {"unknown member",
             QStringLiteral("Nothing"),
             DISPATCH_METHOD,
             {},
             {},
             DISP_E_UNKNOWNNAME},
            {"unknown parameter name",
             QStringLiteral("Describe"),
             DISPATCH_METHOD,
             {1, 2},
             {{QStringLiteral("Fourth"), 4}},
             DISP_E_UNKNOWNNAME},
            {"too many arguments",
             QStringLiteral("Describe"),
             DISPATCH_METHOD,
             {1, 2, 3, 4},
             {},
             DISP_E_BADPARAMCOUNT},
            {"required argument missing",
             QStringLiteral("Describe"),
             DISPATCH_METHOD,
             {},
             {{QStringLiteral("Third"), 3}},
             DISP_E_PARAMNOTOPTIONAL},
            {"named argument repeats a positional one",
             QStringLiteral("Describe"),
             DISPATCH_METHOD,
             {1, 2},
             {{QStringLiteral("First"), 1}},
             DISP_E_PARAMNOTFOUND},
            {"put of a read-only property",
             QStringLiteral("ReadOnly"),
             DISPATCH_PROPERTYPUT,
             {2},
             {},
             DISP_E_MEMBERNOTFOUND},
            {"property read with arguments",
             QStringLiteral("Value"),
             DISPATCH_PROPERTYGET,
             {1},
             {},
             DISP_E_BADPARAMCOUNT},
            {"method called as a put",
             QStringLiteral("Describe"),
             DISPATCH_PROPERTYPUT,
             {1},
             {},
             DISP_E_MEMBERNOTFOUND},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            DispatchInvoke(object.get(), row.member, row.flags, row.args, row.named);
            ADD_FAILURE() << "no exception";
        } catch (const EOleException &e) {
            ADD_FAILURE() << "an error record for a call error: " << e.what();
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.ErrorCode(), row.code);
        }
    }

    // A handler that raises: the exception stops at the object and comes back as a record.
    try {
        DispatchInvoke(object.get(), QStringLiteral("Raise"), DISPATCH_METHOD);
        ADD_FAILURE() << "no exception";
    } catch (const EOleException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Disk full"));
        EXPECT_EQ(e.ErrorCode(), E_ABORT);
        EXPECT_EQ(e.Source(), QStringLiteral("Sample.Object"));
    }
    // The raw interface: unknown DISPIDs and the optional out-parameters.
    EXPECT_EQ(
            object->Invoke(999, GUID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
    ITypeInfo *info = nullptr;
    // TSample is built without type information, so GetTypeInfo answers E_NOTIMPL.
    EXPECT_EQ(object->GetTypeInfo(0, 0, &info), E_NOTIMPL);
}

TEST(TypeLibTest, RefusesMalformedDescriptions)
{
    // Each description is checked before anything is built: the size field, the names, the type
    // kinds, the member kinds and the type indexes that members belong to or refer to.
    const TypeInfoDesc good[] = {{TKIND_COCLASS, u"A", GUID_NULL, nullptr}};
    const TypeInfoDesc unnamed[] = {{TKIND_COCLASS, nullptr, GUID_NULL, nullptr}};
    const TypeInfoDesc badKind[] = {{42, u"A", GUID_NULL, nullptr}};
    // This member belongs to type index 1, but the library declares only index 0. toNoType instead
    // refers to index 3 through VT_USERDEFINED.
    const TypeMemberDesc ofNoType[] = {{1, INVOKE_FUNC, 1, u"M", 0, -1, 0, 0, nullptr, 0}};
    const TypeMemberDesc toNoType[] = {
            {0, INVOKE_PROPERTYGET, 1, u"P", VT_USERDEFINED, 3, 0, 0, nullptr, 0}};
    const TypeMemberDesc oddKind[] = {{0, 3, 1, u"M", 0, -1, 0, 0, nullptr, 0}};
    struct Row
    {
        const char *name;
        TypeLibDesc desc;
        HRESULT code;
    };
    const Row rows[] = {
            {"valid", {sizeof(TypeLibDesc), u"L", GUID_NULL, 1, 0, nullptr, 1, good}, S_OK},
            {"other layout",
             {sizeof(TypeLibDesc) + 8, u"L", GUID_NULL, 1, 0, nullptr, 1, good},
             TYPE_E_INVDATAREAD},
            {"no name",
             {sizeof(TypeLibDesc), nullptr, GUID_NULL, 1, 0, nullptr, 1, good},
             TYPE_E_INVDATAREAD},
            {"types missing",
             {sizeof(TypeLibDesc), u"L", GUID_NULL, 1, 0, nullptr, 1, nullptr},
             TYPE_E_INVDATAREAD},
            {"unnamed type",
             {sizeof(TypeLibDesc), u"L", GUID_NULL, 1, 0, nullptr, 1, unnamed},
             TYPE_E_INVDATAREAD},
            {"unknown kind",
             {sizeof(TypeLibDesc), u"L", GUID_NULL, 1, 0, nullptr, 1, badKind},
             TYPE_E_INVDATAREAD},
            {"layout without members",
             {TypeLibDescBaseSize, u"L", GUID_NULL, 1, 0, nullptr, 1, good},
             S_OK},
            {"members missing",
             {sizeof(TypeLibDesc), u"L", GUID_NULL, 1, 0, nullptr, 1, good, 1, nullptr},
             TYPE_E_INVDATAREAD},
            {"member of a type not there",
             {sizeof(TypeLibDesc), u"L", GUID_NULL, 1, 0, nullptr, 1, good, 1, ofNoType},
             TYPE_E_INVDATAREAD},
            {"member referring to a type not there",
             {sizeof(TypeLibDesc), u"L", GUID_NULL, 1, 0, nullptr, 1, good, 1, toNoType},
             TYPE_E_INVDATAREAD},
            {"member of an unknown kind",
             {sizeof(TypeLibDesc), u"L", GUID_NULL, 1, 0, nullptr, 1, good, 1, oddKind},
             TYPE_E_INVDATAREAD},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(CreateTypeLib(&row.desc, lib.put()), row.code);
        // lib is set only when creation succeeds, and is left null on every refusal.
        EXPECT_EQ(bool(lib), row.code == S_OK);
    }
}

TEST(TypeLibTest, TypesDescribeTheirMembersEnumerationsAndHelp)
{
    // TShade is index 0, which the Shade property refers to. IPainter is index 1, which its two
    // functions belong to.
    const TypeInfoDesc types[] = {{TKIND_ENUM, u"TShade", GUID_NULL, nullptr},
                                  {TKIND_DISPATCH,
                                   u"IPainter",
                                   MakeGUID("{6A0C6C55-87B4-4C7B-9E1B-2B51A7E3D0C1}"),
                                   nullptr}};
    const TypeMemberDesc members[] = {
            {0, MEMBER_CONST, 0x40000000, u"shLight", 3, -1, 10, 0, nullptr, 0},
            {0, MEMBER_CONST, 0x40000001, u"shDark", 3, -1, 20, 0, nullptr, 0},
            {1, INVOKE_PROPERTYGET, 5, u"Shade", VT_USERDEFINED, 0, 0, 0, u"The shade", 77},
            {1, INVOKE_FUNC, 6, u"Paint", 0, -1, 0, 2, nullptr, 0},
    };
    // There is one help context per type: 0 for TShade and 70 for IPainter.
    const uint32_t contexts[] = {0, 70};
    const TypeLibDesc desc{sizeof(TypeLibDesc),
                           u"Paints",
                           GUID_NULL,
                           1,
                           0,
                           nullptr,
                           2,
                           types,
                           4,
                           members,
                           u"paints.chm",
                           contexts};
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(CreateTypeLib(&desc, lib.put()), S_OK);
    ComPtr<ITypeInfo> painter;
    ASSERT_EQ(lib->GetTypeInfo(1, painter.put()), S_OK);

    TYPEATTR *attr = nullptr;
    ASSERT_EQ(painter->GetTypeAttr(&attr), S_OK);
    // The enum constants belong to TShade, so IPainter counts only its two functions and no
    // variables.
    EXPECT_EQ(attr->cFuncs, 2);
    EXPECT_EQ(attr->cVars, 0);
    painter->ReleaseTypeAttr(attr);

    // The property's type leads to the enumeration and its constants.
    FUNCDESC *func = nullptr;
    ASSERT_EQ(painter->GetFuncDesc(0, &func), S_OK);
    EXPECT_EQ(func->memid, 5);
    EXPECT_EQ(func->invkind, INVOKE_PROPERTYGET);
    ASSERT_EQ(func->elemdescFunc.tdesc.vt, VT_USERDEFINED);
    ComPtr<ITypeInfo> shade;
    // The property's user-defined return type carries an href that leads to TShade, the type that
    // holds the constants.
    ASSERT_EQ(painter->GetRefTypeInfo(func->elemdescFunc.tdesc.hreftype, shade.put()), S_OK);
    painter->ReleaseFuncDesc(func);
    // Index 2 is one past IPainter's two functions.
    EXPECT_EQ(painter->GetFuncDesc(2, &func), TYPE_E_ELEMENTNOTFOUND);
    VARDESC *var = nullptr;
    // Variable index 1 of TShade is shDark, the second constant, whose value is 20.
    ASSERT_EQ(shade->GetVarDesc(1, &var), S_OK);
    EXPECT_EQ(var->lpvarValue->AsInteger(), 20);
    BSTR name = nullptr;
    ASSERT_EQ(shade->GetDocumentation(var->memid, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(BStrToQString(name), QStringLiteral("shDark"));
    SysFreeString(name);
    shade->ReleaseVarDesc(var);

    // Members by name, ignoring case, and their help; the type's own help.
    const char16_t *shadeName = u"SHADE";
    MEMBERID id = 0;
    // "SHADE" matches the property Shade regardless of case and yields its memid, 5.
    ASSERT_EQ(painter->GetIDsOfNames(&shadeName, 1, &id), S_OK);
    EXPECT_EQ(id, 5);
    const char16_t *unknown = u"Erase";
    EXPECT_EQ(painter->GetIDsOfNames(&unknown, 1, &id), DISP_E_UNKNOWNNAME);
    // Member 5 has a help context of its own, 77. MEMBERID_NIL asks about the type itself and gets
    // IPainter's 70 from contexts. Both report the library's help file.
    for (const auto &[member, context] : {std::pair{5, 77u}, std::pair{MEMBERID_NIL, 70u}}) {
        DWORD helpContext = 0;
        BSTR helpFile = nullptr;
        ASSERT_EQ(painter->GetDocumentation(member, nullptr, nullptr, &helpContext, &helpFile),
                  S_OK);
        EXPECT_EQ(helpContext, context);
        EXPECT_EQ(BStrToQString(helpFile), QStringLiteral("paints.chm"));
        SysFreeString(helpFile);
    }
    // 99 is not a memid of any IPainter member.
    EXPECT_EQ(painter->GetDocumentation(99, nullptr, nullptr, nullptr, nullptr),
              TYPE_E_ELEMENTNOTFOUND);
}

TEST(RunningObjectTest, PublishesUntilRevoked)
{
    const ComPtr<IDispatch> object = MakeCom<TSample>();
    const CLSID clsid = MakeGUID("{0F000000-0000-0000-0000-000000000001}");
    ComPtr<IUnknown> found;
    // Nothing is published under clsid yet, so the lookup fails.
    EXPECT_EQ(GetActiveObject(clsid, nullptr, found.put()), MK_E_UNAVAILABLE);
    DWORD cookie = 0;
    ASSERT_EQ(RegisterActiveObject(object.get(), clsid, 0, &cookie), S_OK);
    ASSERT_EQ(GetActiveObject(clsid, nullptr, found.put()), S_OK);
    // found holds an IUnknown, so it is queried for IDispatch before being compared with the
    // registered object.
    EXPECT_EQ(found.As<IDispatch>(), object);
    EXPECT_EQ(RevokeActiveObject(cookie), S_OK);
    // The cookie is spent by the first revoke, so a second revoke with it is refused.
    EXPECT_EQ(RevokeActiveObject(cookie), E_INVALIDARG);
    EXPECT_EQ(GetActiveObject(clsid, nullptr, found.put()), MK_E_UNAVAILABLE);
}

} // namespace
