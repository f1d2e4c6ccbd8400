/*
 * Builds the world each plug-in test runs in and the means to drive the library from it. The
 * constructor gives each fixture a private home, starts appserver with a request log and an
 * optional script, initialises COM and logs the client in; the destructor disconnects and
 * uninitialises in the reverse order. The library is loaded lazily: every entry point calls
 * Load(), which resolves the four exports once, and a process-wide flag records the first
 * class-object request. The request log is read back as XML, and each request is rewritten by
 * AppendNormal so that equal requests compare as equal strings.
 */
#include "tests/tarvo/TarvoTestSupport.h"

#include "outside/framework/LocalKernel.h"
#include "outside/framework/Navarch_TLB.h"
#include "platform/com/DynamicLibrary.h"
#include "platform/xml/XMLDom.h"

#include <QFile>

#include <map>
#include <stdexcept>

namespace {

// Walks the tree depth first. A node that is not an element (text, CDATA, comment) is copied as
// its own XML text. An element is rebuilt with its attributes held in a std::map, so they come out
// sorted by name, and with the three job attributes left out: <A timeout="5" b="2" a="1"/> becomes
// <A a="1" b="2"/>.
void AppendNormal(const IXMLDOMNode &ANode, QString &AOut)
{
    const IXMLDOMElement element = IXMLDOMElement::Query(ANode);
    if (!element) {
        AOut += ANode.xml();
        return;
    }
    std::map<QString, QString> attributes;
    const IXMLDOMNodeList list = element.attributes();
    for (int i = 0; i < list.length(); ++i) {
        const QString name = list.item(i).nodeName();
        if (name != u"TRUST_CODE" && name != u"zip_result" && name != u"timeout")
            attributes[name] = list.item(i).text();
    }
    AOut += u'<' + element.tagName();
    for (const auto &[name, value] : attributes)
        AOut += QStringLiteral(" %1=\"%2\"").arg(name, value);
    // An element without children is always written self-closed, so <A></A> and <A/> give the same
    // text.
    if (!element.hasChildNodes()) {
        AOut += QStringLiteral("/>");
        return;
    }
    AOut += u'>';
    for (IXMLDOMNode child = element.firstChild(); child; child = child.nextSibling())
        AppendNormal(child, AOut);
    AOut += QStringLiteral("</") + element.tagName() + u'>';
}

} // namespace

QString NormalXML(const QString &AXML)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    // On a parse failure the input is returned behind a marker instead of an empty string, so a
    // comparison fails and shows the text.
    if (!doc.loadXML(AXML))
        return QStringLiteral("not XML: ") + AXML;
    QString out;
    AppendNormal(doc.documentElement(), out);
    return out;
}

TarvoFixture::TarvoFixture(const QString &AScript, const QStringList &AServerArgs)
    : Home(std::make_unique<TestHome>())
{
    // The dialog log is set in the environment to a file in the private home, which Dialogs()
    // reads back.
    DialogLog = std::make_unique<ScopedEnv>("BASALT_DIALOG_LOG",
                                            QFile::encodeName(Home->file("dialogs.log")));
    FLogFile = Home->file(QStringLiteral("tarvo-requests.log"));
    QStringList args{QStringLiteral("--tarvo-log"), FLogFile};
    // The script file is written, and its switch passed, only when a script is given; an
    // unwritable file throws and the fixture is not built.
    if (!AScript.isEmpty()) {
        QFile script(Home->file(QStringLiteral("script.xml")));
        if (!script.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the script");
        script.write(AScript.toUtf8());
        args << QStringLiteral("--tarvo-script") << script.fileName();
    }
    Server = std::make_unique<TAppServerProcess>(args + AServerArgs);
    // COM is initialised only after appserver is running; the connection below needs both, and a
    // failure here throws so no test runs half set up.
    if (FAILED(CoInitialize()))
        throw std::runtime_error("CoInitialize failed");
    ConnectToServer(Server->Url(), QStringLiteral("admin"), QStringLiteral("admin"));
}

TarvoFixture::~TarvoFixture()
{
    DisconnectFromServer();
    CoUninitialize();
}

namespace {
// Process-wide and never reset: once set, every later fixture in the same process sees it through
// LoadedBefore().
bool LibraryInitialised = false;
} // namespace

bool TarvoFixture::LoadedBefore()
{
    return LibraryInitialised;
}

// Idempotent: a second call returns at once. It throws if the library does not load or if any one
// of the four exports is missing, so the function pointers are never null after it returns.
void TarvoFixture::Load()
{
    if (FLibrary)
        return;
    FLibrary = LoadLibrary(QStringLiteral(TARVO_LIBRARY));
    if (!FLibrary)
        throw std::runtime_error("tarvo.so does not load");
    FGetClassObject = reinterpret_cast<DllGetClassObjectFunc>(
            GetProcAddress(FLibrary, "DllGetClassObject"));
    FCanUnloadNow = reinterpret_cast<DllCanUnloadNowFunc>(
            GetProcAddress(FLibrary, "DllCanUnloadNow"));
    FRegisterServer = reinterpret_cast<DllRegisterServerFunc>(
            GetProcAddress(FLibrary, "DllRegisterServer"));
    FUnregisterServer = reinterpret_cast<DllUnregisterServerFunc>(
            GetProcAddress(FLibrary, "DllUnregisterServer"));
    if (!FGetClassObject || !FCanUnloadNow || !FRegisterServer || !FUnregisterServer)
        throw std::runtime_error("tarvo.so lacks an export");
}

HRESULT TarvoFixture::GetClassObject(const CLSID &AClsid, const IID &AIid, void **AObject)
{
    Load();
    // Set before the call, on the class-object request rather than on Load(), so a request that
    // fails still counts.
    LibraryInitialised = true;
    return FGetClassObject(&AClsid, &AIid, AObject);
}

HRESULT TarvoFixture::CanUnloadNow()
{
    Load();
    return FCanUnloadNow();
}

HRESULT TarvoFixture::RegisterServer()
{
    Load();
    return FRegisterServer();
}

HRESULT TarvoFixture::UnregisterServer()
{
    Load();
    return FUnregisterServer();
}

// The HRESULT is dropped: an unserved class gives a null pointer, which callers test.
ComPtr<IClassFactory> TarvoFixture::Factory(const CLSID &AClsid)
{
    ComPtr<IClassFactory> factory;
    GetClassObject(AClsid, IClassFactory::IID, factory.put_void());
    return factory;
}

// Null when the class has no factory or CreateInstance fails; the factory is released when this
// returns, so only the object stays referenced.
ComPtr<IClientObject> TarvoFixture::Create(const CLSID &AClsid)
{
    ComPtr<IClientObject> object;
    if (const ComPtr<IClassFactory> factory = Factory(AClsid))
        factory->CreateInstance(nullptr, IClientObject::IID, object.put_void());
    return object;
}

// An unreadable log gives an empty list, while a log that is not XML gives a one-element marker
// list, so a size assertion fails with the reason in view. Only element children of the wrapper
// count, and ARoot, when given, must equal the element's name.
QStringList TarvoFixture::LoggedRequests(const QString &ARoot) const
{
    QFile file(FLogFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each request is its XML text and a line feed; wrapped, the file is one document.
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    if (!doc.loadXML(QStringLiteral("<LOG>") + QString::fromUtf8(file.readAll())
                     + QStringLiteral("</LOG>")))
        return {QStringLiteral("the log is not XML")};
    QStringList requests;
    for (IXMLDOMNode node = doc.documentElement().firstChild(); node; node = node.nextSibling())
        if (IXMLDOMElement::Query(node) && (ARoot.isEmpty() || node.nodeName() == ARoot))
            requests << NormalXML(node.xml());
    return requests;
}

QString TarvoFixture::Dialogs() const
{
    QFile file(Home->file(QStringLiteral("dialogs.log")));
    // A missing log file reads as the empty string, the same as a log with nothing written.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
