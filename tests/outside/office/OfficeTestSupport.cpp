/*
 * Loads an office library into a test, registers it, and gives late-bound IDispatch helpers plus a
 * Python-based workbook reader. OfficeFixture's constructor initialises COM, loads the library and
 * calls its DllRegisterServer export, while its FLog member points OFFICE_CALL_LOG at calls.log in
 * the fixture's home. The destructor frees the library before uninitialising COM. RegisterMacro
 * looks up an export on the loaded library, so it needs a non-null FLibrary. Get, Put and Call
 * differ only in the dispatch flags they pass to DispatchInvoke.
 */
#include "tests/outside/office/OfficeTestSupport.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

// FHome is declared before FLog, so the home already exists when its calls.log path is taken here.
OfficeFixture::OfficeFixture(const QString &ALibrary)
    : FLog("OFFICE_CALL_LOG", QFile::encodeName(FHome.file(QStringLiteral("calls.log"))))
{
    // A failure here is only an expectation, so the constructor goes on and loads the library
    // anyway.
    EXPECT_TRUE(SUCCEEDED(CoInitialize()));
    FLibrary = LoadLibrary(ALibrary);
    EXPECT_NE(FLibrary, nullptr) << ALibrary.toStdString();
    // FLibrary stays null, so the destructor skips FreeLibrary and RegisterMacro's lookup has no
    // module to search.
    if (!FLibrary)
        return;
    const auto registerServer = reinterpret_cast<DllRegisterServerFunc>(
            GetProcAddress(FLibrary, "DllRegisterServer"));
    EXPECT_NE(registerServer, nullptr);
    if (registerServer) {
        EXPECT_EQ(registerServer(), S_OK);
    }
}

OfficeFixture::~OfficeFixture()
{
    if (FLibrary)
        FreeLibrary(FLibrary);
    CoUninitialize();
}

QStringList OfficeFixture::Calls() const
{
    // One entry per logged line; SkipEmptyParts drops the empty piece after a trailing newline.
    return QString::fromUtf8(ReadFile(File(QStringLiteral("calls.log"))))
            .split(u'\n', Qt::SkipEmptyParts);
}

void OfficeFixture::ClearCalls() const
{
    // The next Calls then sees only the calls made after this point.
    QFile::remove(File(QStringLiteral("calls.log")));
}

void OfficeFixture::RegisterMacro(const QString &AName,
                                  TOfficeMacroProc AProc,
                                  void *AContext) const
{
    const auto registerMacro = reinterpret_cast<OfficeRegisterMacroFunc>(
            GetProcAddress(FLibrary, "OfficeRegisterMacro"));
    // ASSERT_ macros return only from this helper, not from the calling test.
    ASSERT_NE(registerMacro, nullptr);
    ASSERT_EQ(registerMacro(reinterpret_cast<const char16_t *>(AName.utf16()), AProc, AContext),
              S_OK);
}

Variant Get(IDispatch *AObject, const QString &AName, const std::vector<Variant> &AArgs)
{
    // Passing both flags lets a name resolve as a property or as a method taking arguments, as
    // with Item(1).
    return DispatchInvoke(AObject, AName, DISPATCH_PROPERTYGET | DISPATCH_METHOD, AArgs);
}

void Put(IDispatch *AObject, const QString &AName, const Variant &AValue)
{
    DispatchInvoke(AObject, AName, DISPATCH_PROPERTYPUT, {AValue});
}

Variant Call(IDispatch *AObject, const QString &AName, const std::vector<Variant> &AArgs)
{
    return DispatchInvoke(AObject, AName, DISPATCH_METHOD, AArgs);
}

ComPtr<IDispatch> Object(const Variant &AValue)
{
    ComPtr<IDispatch> object;
    // A variant that holds no interface gives back an empty pointer.
    if (IUnknown *unknown = AValue.AsUnknown())
        unknown->QueryInterface(IDispatch::IID, object.put_void());
    return object;
}

QByteArray RunPython(const QString &AScript, const QStringList &AArgs)
{
    // "-c" runs the script text, and AArgs become sys.argv[1] onward.
    return RunTool(QStringLiteral(OFFICE_PYTHON),
                   QStringList{QStringLiteral("-c"), AScript} + AArgs,
                   {});
}

QJsonObject ReadWithOpenpyxl(const QString &AFileName)
{
    static const QString script = QStringLiteral(R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(open(sys.argv[1], 'rb'))
sheets = []
for sheet in book.worksheets:
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                cells[cell.coordinate] = cell.value
    sheets.append({'name': sheet.title, 'codeName': sheet.sheet_properties.codeName or '', 'cells': cells})
print(json.dumps({'sheets': sheets}))
)");
    return QJsonDocument::fromJson(RunPython(script, {AFileName})).object();
}
