// tarvo-host: the client application's stand-in for the document exchange plug-in. It logs in
// to an application server, loads tarvo.so through the COM runtime (from the registry, or from a
// library file without registration), creates the plug-in's module objects by class identifier
// and shows their forms; --process-import runs the import status processor over documents.
#include "outside/framework/LocalKernel.h"
#include "outside/framework/Navarch_TLB.h"
#include "outside/framework/SysDM.h"

#include "platform/com/ComActivation.h"
#include "platform/com/ComString.h"
#include "platform/com/DynamicLibrary.h"
#include "platform/com/TypeLib.h"
#include "platform/gui/MessageBox.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The class identifiers that TPlugin::Create is given, and the two document identifiers passed to
// RegisterDocumentClass in main.
const GUID ImportDocDocument = MakeGUID("{5F46CE7A-9417-4555-B261-AD2CFA03474A}");
const GUID ExportDocDocument = MakeGUID("{9B23F88C-DF48-437C-B423-41222A921DF5}");
const GUID ImportStatusProcess = MakeGUID("{822A3E05-128B-490B-9703-E501794B5968}");
const GUID ImportDocModule = MakeGUID("{5FB247C4-17A4-45FA-A8C5-17960BD140FB}");
const GUID ExportDocModule = MakeGUID("{00A23FAF-8B68-49EF-B1DC-C926F435E2AE}");
const GUID DocTypeListModule = MakeGUID("{D55671C9-B72F-4A37-BE94-E89E550CEABE}");
const GUID DocTypeListReference = MakeGUID("{17C59AAB-873C-48C9-B615-B05E64797ECA}");
const GUID AboutFormModule = MakeGUID("{B83B26BD-96D1-4837-B481-3AC701B08099}");

// The statuses the client knows for the exchange documents of both classes.
void RegisterStatuses()
{
    const std::pair<int, const char *> statuses[] = {{1, "Загружен"},
                                                     {2, "Обработан"},
                                                     {3, "Отклонён"},
                                                     {10, "Ошибка загрузки"}};
    // Each of the four statuses is registered for both document classes, eight registrations in
    // all. The captions are UTF-8 literals, decoded with fromUtf8.
    for (const int64_t documentClass : {26001, 26002})
        for (const auto &[id, caption] : statuses)
            SysDM().RegisterStatus(documentClass, id, QString::fromUtf8(caption));
}

// A coclass as listed by the type library or named on the command line. Name is shown in the list
// and matched by --class; Clsid is passed to TPlugin::Create.
struct TClassEntry
{
    QString Name;
    GUID Clsid;
};

// Where the plug-in's objects come from: the registry, or the library file itself.
class TPlugin
{
public:
    // An empty ALibrary selects registry mode: FGetClassObject stays null, so Create goes through
    // CoCreateInstance. Otherwise the library must load and export DllGetClassObject, or the
    // constructor throws.
    explicit TPlugin(const QString &ALibrary)
        : FLibrary(ALibrary)
    {
        if (FLibrary.isEmpty())
            return;
        FModule = LoadLibrary(FLibrary);
        if (!FModule)
            throw Exception(QStringLiteral("Не удалось загрузить \"%1\"").arg(FLibrary));
        FGetClassObject = reinterpret_cast<DllGetClassObjectFunc>(
                GetProcAddress(FModule, "DllGetClassObject"));
        if (!FGetClassObject)
            throw Exception(QStringLiteral("\"%1\" не является COM-сервером").arg(FLibrary));
    }

    // A new object of the class answering AIid; failures raise with the system's text.
    void Create(const GUID &AClsid, const IID &AIid, void **AObject) const
    {
        HRESULT hr;
        // In library mode, the class factory is taken directly from the library's export, so the
        // class needs no registration. Any failing HRESULT, from either the factory or
        // CreateInstance, ends in the same exception.
        if (FGetClassObject) {
            ComPtr<IClassFactory> factory;
            hr = FGetClassObject(&AClsid, &IClassFactory::IID, factory.put_void());
            if (SUCCEEDED(hr))
                hr = factory->CreateInstance(nullptr, AIid, AObject);
        } else {
            hr = CoCreateInstance(AClsid, nullptr, CLSCTX_INPROC_SERVER, AIid, AObject);
        }
        if (FAILED(hr))
            throw EOleSysError(QStringLiteral("Класс %1: %2")
                                       .arg(GUIDToString(AClsid), ComErrorText(hr)),
                               hr);
    }

    // The component classes of the plug-in's type library.
    std::vector<TClassEntry> Classes() const
    {
        // In registry mode, the type library is read from the file registered for the import
        // processor.
        const QString file = FLibrary.isEmpty() ? RegisteredServer() : FLibrary;
        ComPtr<ITypeLib> library;
        OleCheck(LoadTypeLib(file, library.put()));
        std::vector<TClassEntry> classes;
        // Only coclasses are collected, in type library order, with the name from GetDocumentation
        // and the identifier from the type attributes.
        for (uint32_t i = 0; i < library->GetTypeInfoCount(); ++i) {
            TYPEKIND kind;
            library->GetTypeInfoType(i, &kind);
            if (kind != TKIND_COCLASS)
                continue;
            BSTR name = nullptr;
            library->GetDocumentation(static_cast<int32_t>(i), &name, nullptr, nullptr, nullptr);
            ComPtr<ITypeInfo> info;
            library->GetTypeInfo(i, info.put());
            TYPEATTR *attr = nullptr;
            info->GetTypeAttr(&attr);
            classes.push_back({BStrToQString(name), attr->guid});
            info->ReleaseTypeAttr(attr);
            // The BSTR is freed only after BStrToQString has copied it.
            SysFreeString(name);
        }
        return classes;
    }

private:
    static QString RegisteredServer();

    QString FLibrary;
    HMODULE FModule = nullptr;
    DllGetClassObjectFunc FGetClassObject = nullptr;
};

QString TPlugin::RegisteredServer()
{
    // The import processor is always served; its server entry names the library.
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    if (!reg.OpenKey(QStringLiteral("\\CLSID\\%1\\InprocServer32")
                             .arg(GUIDToString(ImportStatusProcess)),
                     false))
        throw Exception(QStringLiteral("Модуль TARVO не зарегистрирован (см. --library)"));
    return reg.ReadString(QString());
}

// Prefers the object's own last error text. The system text for the HRESULT is used when there is
// no object or its text is empty.
QString ErrorText(IClientObject *AObject, HRESULT ACode)
{
    QString text;
    if (AObject)
        AObject->GetLastErrorText(text);
    return text.isEmpty() ? ComErrorText(ACode) : text;
}

// Tells the host the key a reference's user chose once its form closes.
class TChoiceWatch : public QObject
{
public:
    // Parented to the form, the watch is destroyed together with it. The event filter on the form
    // reports the choice when the form is closed.
    TChoiceWatch(QWidget *AForm, IStdReference *AReference, std::function<void(QString)> AShow)
        : QObject(AForm)
        , FReference(AReference)
        , FShow(std::move(AShow))
    {
        AForm->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        // A null key is reported as nothing chosen. Returning false lets the close go ahead.
        if (AEvent->type() == QEvent::Close) {
            Variant key;
            FReference->GetSelectedKey(key);
            FShow(VarIsNull(key) ? QStringLiteral("ничего не выбрано")
                                 : QStringLiteral("выбран ключ %1").arg(VarToStr(key)));
        }
        return false;
    }

private:
    IStdReference *FReference; // the form's object, alive while the form is
    std::function<void(QString)> FShow;
};

// Creates a module object, initialises it and shows its form; the object lives while its form
// is open. A failure is shown in a message box. AShowChoice hears what the user chose in a
// reference.
void OpenModule(const TPlugin &APlugin,
                const TClassEntry &AClass,
                const QString &AEditParams,
                const std::function<void(QString)> &AShowChoice = {})
{
    try {
        ComPtr<IClientObject> object;
        // The steps run in order: create the object, initialise it with the local kernel and
        // AEditParams, then ask it for its form. A failure at any step skips the rest.
        APlugin.Create(AClass.Clsid, IClientObject::IID, object.put_void());
        const HRESULT hr = object->Initialize(LocalKernel(), AEditParams);
        if (FAILED(hr))
            throw Exception(ErrorText(object.get(), hr));
        QWidget *form = nullptr;
        object->GetForm(form);
        if (!form)
            throw Exception(QStringLiteral("Модуль %1 не показывает формы").arg(AClass.Name));
        ComPtr<IStdReference> reference;
        // A watch is attached only when the caller supplied AShowChoice and the object supports
        // IStdReference. The ComPtr drops its own reference when the block ends; the watch keeps
        // the raw pointer, relying on the form's object to stay alive.
        if (AShowChoice
            && SUCCEEDED(object->QueryInterface(IStdReference::IID, reference.put_void())))
            new TChoiceWatch(form, reference.get(), AShowChoice);
        // The form keeps its object alive until it is destroyed.
        auto *keeper = new QObject(form);
        // Detaching stops the ComPtr from releasing the object at the end of the block. The keeper
        // is a child of the form, so it is destroyed with the form, and the lambda then drops the
        // last reference held here.
        IClientObject *raw = object.detach();
        QObject::connect(keeper, &QObject::destroyed, [raw] { raw->Release(); });
        form->show();
    } catch (const Exception &e) {
        MessageBox(e.Message(), QStringLiteral("TARVO"), MB_OK | MB_ICONERROR);
    }
}

// Closes the documents the client opened (DocShow) and lets their objects go while the
// application still exists.
void CloseDocuments()
{
    // Closes every top-level window, then runs the pending events so the close handling happens
    // before main disconnects from the server.
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->close();
    QApplication::processEvents();
}

// Runs the import status processor; prints its text output. False when it failed.
bool ProcessImport(const TPlugin &APlugin, const QStringList &AIDs, QString &AText)
{
    ComPtr<IProcessor> processor;
    // Create throws on failure. Callers catch that, while a failing Process is reported through
    // the return value.
    APlugin.Create(ImportStatusProcess, IProcessor::IID, processor.put_void());
    std::vector<Variant> ids;
    // Each identifier string becomes one Variant of the array. An empty list passes an empty
    // array.
    for (const QString &id : AIDs)
        ids.emplace_back(id);
    bool flag = false;
    // The flag that Process fills in is not read afterwards.
    const HRESULT hr = processor->Process(VarArrayOf(ids), Variant(), Variant(), AText, flag);
    if (FAILED(hr)) {
        AText = ErrorText(processor.get(), hr);
        return false;
    }
    return true;
}

// The host's window: the plug-in's classes to open, and the import of chosen documents.
class THostWindow : public QWidget
{
public:
    // FPlugin is a reference, so the plugin must outlive the window. In main, the plugin is
    // declared before the window's unique_ptr and so is destroyed after it. Classes() can throw
    // out of this constructor.
    THostWindow(const TPlugin &APlugin, const QString &AUser)
        : FPlugin(APlugin)
    {
        setWindowTitle(QStringLiteral("TARVO — модули обмена документами"));
        auto *layout = new QVBoxLayout(this);
        layout->setMenuBar(MakeMenu());
        layout->addWidget(new QLabel(QStringLiteral("Пользователь: %1. Откройте модуль из меню "
                                                    "или дважды щёлкните его в списке.")
                                             .arg(AUser)));
        FList = new QListWidget(this);
        for (const TClassEntry &entry : FPlugin.Classes()) {
            auto *item = new QListWidgetItem(QStringLiteral("%1   %2").arg(entry.Name,
                                                                           GUIDToString(
                                                                                   entry.Clsid)),
                                             FList);
            // The item keeps the class identifier as text and the name. Activation rebuilds a
            // TClassEntry from them and opens the module with no parameters and no choice report.
            item->setData(Qt::UserRole, GUIDToString(entry.Clsid));
            item->setData(Qt::UserRole + 1, entry.Name);
        }
        layout->addWidget(FList);
        connect(FList, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
            OpenModule(FPlugin,
                       {item->data(Qt::UserRole + 1).toString(),
                        StringToGUID(item->data(Qt::UserRole).toString())},
                       QString());
        });
        auto *importRow = new QHBoxLayout;
        importRow->addWidget(new QLabel(QStringLiteral("Документы:")));
        FIDs = new QLineEdit(this);
        FIDs->setPlaceholderText(QStringLiteral("идентификаторы через пробел"));
        importRow->addWidget(FIDs, 1);
        auto *run = new QPushButton(QStringLiteral("Обработать статусы импорта"), this);
        importRow->addWidget(run);
        layout->addLayout(importRow);
        FResult = new QLabel(this);
        FResult->setWordWrap(true);
        FResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(FResult);
        connect(run, &QPushButton::clicked, this, [this] { RunImport(); });
        resize(640, 420);
    }

private:
    QMenuBar *MakeMenu()
    {
        auto *bar = new QMenuBar(this);
        // Each menu action captures the caption's class name, identifier and parameters by value.
        // Modules opened from the menu report a reference's choice into FResult.
        const auto open = [this](QMenu *AMenu,
                                 const QString &ACaption,
                                 const QString &AClass,
                                 const GUID &AClsid,
                                 const QString &AParams = QString()) {
            AMenu->addAction(ACaption, this, [this, AClass, AClsid, AParams] {
                OpenModule(FPlugin, {AClass, AClsid}, AParams, [this](const QString &AChoice) {
                    FResult->setText(QStringLiteral("Справочник: ") + AChoice);
                });
            });
        };
        QMenu *documents = bar->addMenu(QStringLiteral("Документы"));
        open(documents,
             QStringLiteral("Входящие документы"),
             QStringLiteral("ImportDocModule"),
             ImportDocModule);
        open(documents,
             QStringLiteral("Исходящие документы"),
             QStringLiteral("ExportDocModule"),
             ExportDocModule);
        documents->addSeparator();
        documents->addAction(QStringLiteral("Обработать статусы импорта"), this, [this] {
            RunImport();
        });
        QMenu *references = bar->addMenu(QStringLiteral("Справочники"));
        open(references,
             QStringLiteral("Типы документов обмена"),
             QStringLiteral("TarvoFkDocTypeListModule"),
             DocTypeListModule);
        open(references,
             QStringLiteral("Выбор типа документа"),
             QStringLiteral("TarvoFkDocTypeListReference"),
             DocTypeListReference);
        // The same reference class as the entry above, opened with the edit parameters IS_APP=1.
        open(references,
             QStringLiteral("Выбор типа вложения (IS_APP=1)"),
             QStringLiteral("TarvoFkDocTypeListReference"),
             DocTypeListReference,
             QStringLiteral("IS_APP=1"));
        QMenu *help = bar->addMenu(QStringLiteral("Справка"));
        open(help,
             QStringLiteral("О программе"),
             QStringLiteral("AboutFormModule"),
             AboutFormModule);
        return bar;
    }

    // Identifiers are split on spaces, ignoring runs of spaces. Exceptions from creating the
    // processor are caught and shown in the same label.
    void RunImport()
    {
        QString text;
        try {
            const bool ok = ProcessImport(FPlugin,
                                          FIDs->text().split(u' ', Qt::SkipEmptyParts),
                                          text);
            FResult->setText(
                    (ok ? QStringLiteral("Готово. Последний запрос: ") : QStringLiteral("Ошибка: "))
                    + text);
        } catch (const Exception &e) {
            FResult->setText(QStringLiteral("Ошибка: ") + e.Message());
        }
    }

    const TPlugin &FPlugin;
    QListWidget *FList = nullptr;
    QLineEdit *FIDs = nullptr;
    QLabel *FResult = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    // QApplication must exist before the parser runs and before any widget is made. parser.process
    // exits the program on --help or unknown options.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvo-host"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("The client's stand-in for the document exchange plug-in tarvo.so."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("url"), QStringLiteral("Application server URL."), "url"});
    parser.addOption({QStringLiteral("user"),
                      QStringLiteral("Login (default admin)."),
                      "name",
                      QStringLiteral("admin")});
    parser.addOption({QStringLiteral("password"),
                      QStringLiteral("Password (default admin)."),
                      "text",
                      QStringLiteral("admin")});
    parser.addOption({QStringLiteral("library"),
                      QStringLiteral("Load the plug-in from this file without registration "
                                     "(default: the registered server)."),
                      "file"});
    parser.addOption({QStringLiteral("register"),
                      QStringLiteral("Register the library given by --library and exit.")});
    parser.addOption({QStringLiteral("class"),
                      QStringLiteral("Open the module of this class (identifier or class name; "
                                     "repeatable) instead of the module list."),
                      "clsid"});
    parser.addOption(
            {QStringLiteral("params"), QStringLiteral("Edit parameters of --class."), "text"});
    parser.addOption({QStringLiteral("process-import"),
                      QStringLiteral("Run the import status processor over the document "
                                     "identifiers given as arguments, print its result, exit.")});
    parser.addOption({QStringLiteral("png"),
                      QStringLiteral("Save a picture of the module list window (with --class: of "
                                     "the module's form) to this file and exit."),
                      "file"});
    parser.addOption({QStringLiteral("document"),
                      QStringLiteral("Open the saved exchange document CLASS:ID (26001 incoming, "
                                     "26002 outgoing; repeatable) instead of the module list; "
                                     "with --png, save a picture of its form."),
                      "class:id"});
    parser.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("Document identifiers."));
    parser.process(app);

    // COM is initialised before any library is loaded or object created.
    if (FAILED(CoInitialize()))
        return 1;
    try {
        // --register only loads the --library file and calls its DllRegisterServer, without
        // connecting to the server. A library that does not load, or lacks the export, gives
        // E_FAIL. The HRESULT is printed in hex, and the exit status follows it.
        if (parser.isSet(QStringLiteral("register"))) {
            const HMODULE module = LoadLibrary(parser.value(QStringLiteral("library")));
            const auto registerServer = module ? reinterpret_cast<DllRegisterServerFunc>(
                                                GetProcAddress(module, "DllRegisterServer"))
                                               : nullptr;
            const HRESULT hr = registerServer ? registerServer() : E_FAIL;
            std::printf("DllRegisterServer: 0x%08X\n", static_cast<unsigned>(hr));
            return SUCCEEDED(hr) ? 0 : 1;
        }
        if (!parser.isSet(QStringLiteral("url")))
            throw Exception(QStringLiteral("--url is required (see --help)"));
        ConnectToServer(parser.value(QStringLiteral("url")),
                        parser.value(QStringLiteral("user")),
                        parser.value(QStringLiteral("password")));
        // Constructed after connecting; an unset --library gives an empty path and so registry
        // mode.
        const TPlugin plugin(parser.value(QStringLiteral("library")));
        // The client's document classes that the plug-in's documents belong to.
        SysDM().RegisterDocumentClass(26001,
                                      QStringLiteral("Входящий документ"),
                                      ImportDocDocument);
        SysDM().RegisterDocumentClass(26002,
                                      QStringLiteral("Исходящий документ"),
                                      ExportDocDocument);
        RegisterStatuses();

        for (const QString &document : parser.values(QStringLiteral("document"))) {
            // "CLASS:ID" splits into the class number and the identifier. For example, "26001:42"
            // calls DocShow("42", 26001, ...). A missing part gives an empty string, and a
            // non-numeric class gives 0.
            const QStringList parts = document.split(u':');
            DocShow(parts.value(1), parts.value(0).toLongLong(), QString());
        }
        // Documents from --document are already open at this point. The processor's text is
        // printed whether or not it succeeded.
        if (parser.isSet(QStringLiteral("process-import"))) {
            QString text;
            const bool ok = ProcessImport(plugin, parser.positionalArguments(), text);
            std::printf("%s\n", qPrintable(text));
            DisconnectFromServer();
            return ok ? 0 : 1;
        }
        // The module list window is made only when neither --class nor --document is given.
        std::unique_ptr<THostWindow> window;
        if (parser.isSet(QStringLiteral("class"))) {
            const std::vector<TClassEntry> classes = plugin.Classes();
            for (const QString &wanted : parser.values(QStringLiteral("class"))) {
                TClassEntry entry{wanted, GUID{}};
                GUID clsid;
                // A --class value that parses as an identifier is used with the value as its name.
                // Otherwise it must match a coclass name, ignoring case, or the whole run ends
                // through the outer catch. The same --params apply to every --class.
                if (TryStringToGUID(wanted, clsid)) {
                    entry.Clsid = clsid;
                } else {
                    const auto it
                            = std::find_if(classes.begin(), classes.end(), [&](const auto &c) {
                                  return c.Name.compare(wanted, Qt::CaseInsensitive) == 0;
                              });
                    if (it == classes.end())
                        throw Exception(QStringLiteral("Класс \"%1\" не найден").arg(wanted));
                    entry = *it;
                }
                OpenModule(plugin, entry, parser.value(QStringLiteral("params")));
            }
        } else if (!parser.isSet(QStringLiteral("document"))) {
            window = std::make_unique<THostWindow>(plugin, parser.value(QStringLiteral("user")));
            window->show();
        }
        if (parser.isSet(QStringLiteral("png"))) {
            // The picture is of the window the run opened: the module list, a module's form or a
            // document's form.
            QApplication::processEvents();
            const QWidgetList shown = QApplication::topLevelWidgets();
            const auto first = std::find_if(shown.begin(), shown.end(), [](QWidget *AWidget) {
                return AWidget->isVisible();
            });
            const bool saved = first != shown.end()
                               && (*first)->grab().save(parser.value(QStringLiteral("png")));
            CloseDocuments();
            DisconnectFromServer();
            return saved ? 0 : 1;
        }
        // When no top-level widget exists, for example because each --class failed and only
        // message boxes were shown, the program returns without an event loop.
        if (QApplication::topLevelWidgets().isEmpty())
            return 0;
        app.setQuitOnLastWindowClosed(true);
        const int rc = app.exec();
        // Open documents are closed before disconnecting from the server.
        CloseDocuments();
        DisconnectFromServer();
        return rc;
    } catch (const Exception &e) {
        // Any Exception that escapes, including those from connecting or loading the plug-in, is
        // printed with the program's prefix and gives exit status 1.
        std::fprintf(stderr, "tarvo-host: %s\n", qPrintable(e.Message()));
        return 1;
    }
}
