// The stand-in of the word processor: the automation objects Application, AddIns, AddIn,
// Documents and Document over real document files, its macro runner and the stand-ins of the
// report macros of the client's template library.
#include "outside/office/Automation.h"
#include "outside/office/HandOver.h"
#include "outside/office/WordDocument.h"

#include "platform/com/ComActivation.h"
#include "platform/com/ComServer.h"

#include <QFileInfo>
#include <QLocale>

#include <iterator>

namespace {

const CLSID CLSID_WordApplication = MakeGUID("{5E1A0C02-7B2D-4C61-9F0A-51DE0FF1CE02}");
const GUID LIBID_Word = MakeGUID("{5E1A0C00-7B2D-4C61-9F0A-51DE0FF1CE02}");

const TypeInfoDesc Types[] = {
        {TKIND_COCLASS, u"Application", CLSID_WordApplication, u"Word-processor application"},
};

const TypeLibDesc Library = {sizeof(TypeLibDesc),
                             u"Word",
                             LIBID_Word,
                             1,
                             0,
                             u"Word-processor application (stand-in)",
                             static_cast<uint32_t>(std::size(Types)),
                             Types};

TComServerModule &Module()
{
    static TComServerModule module(Library);
    return module;
}

TOfficeMacros &WordMacros()
{
    static TOfficeMacros macros;
    return macros;
}

const QString Disconnected = QStringLiteral(
        "The object invoked has disconnected from its clients.");

// The path is appended on a second line of the message.
QString NotFound(const QString &APath)
{
    return QStringLiteral(
                   "Sorry, we couldn't find your file. Was it moved, renamed, or deleted?\n(%1)")
            .arg(APath);
}

// Shared between TWordState::Documents and every Document object made for it; Closed lets wrappers
// that outlive the close detect it. Until a first save, Name and FullName are both the generated
// "Document<n>" and HasFile is false.
struct TWordDoc
{
    std::unique_ptr<TWordDocumentFile> File;
    QString Name;
    QString FullName;
    bool HasFile = false;
    bool Closed = false;
};

// Deleted marks an entry that is gone from the list, so AddIn objects still holding it raise an
// error.
struct TWordAddIn
{
    QString FullName;
    bool Installed = false;
    bool Deleted = false;
};

// One per Application object, shared through shared_ptr with every collection and item object made
// from it. Quitted turns all of them into disconnected objects.
struct TWordState : TOfficeLock
{
    bool Visible = false;
    bool ScreenUpdating = true;
    bool DisplayAlerts = true;
    bool Quitted = false;
    std::vector<std::shared_ptr<TWordDoc>> Documents;
    std::shared_ptr<TWordDoc> Active;
    std::vector<std::shared_ptr<TWordAddIn>> AddIns;
    // The counter is never lowered, so after Document1 and Document2 and closing one, the next new
    // document is Document3.
    int NextDocument = 1;

    std::shared_ptr<TWordDoc> Adopt(std::unique_ptr<TWordDocumentFile> AFile, const QString &AName)
    {
        // The new document is always appended and made active; Name and FullName both get AName,
        // and Open overrides FullName and HasFile afterwards.
        auto document = std::make_shared<TWordDoc>();
        document->File = std::move(AFile);
        document->Name = AName;
        document->FullName = AName;
        Documents.push_back(document);
        Active = document;
        return document;
    }

    std::unique_ptr<TWordDocumentFile> Load(const QString &APath) const
    {
        // Checked first so a missing file reports NotFound; package errors from loading are passed
        // on with their own message.
        if (!QFileInfo(APath).isFile())
            RaiseOfficeError(NotFound(APath));
        try {
            return TWordDocumentFile::Load(APath);
        } catch (const EOfficeFileError &e) {
            RaiseOfficeError(e.Message());
        }
    }

    void Save(TWordDoc &ADocument, const QString &AFileName)
    {
        // The name is resolved by OfficeFilePath before saving, and that resolved path becomes
        // FullName.
        const QString path = OfficeFilePath(AFileName);
        try {
            ADocument.File->Save(path);
        } catch (const EOfficeFileError &e) {
            RaiseOfficeError(e.Message());
        }
        // These are updated only after the save succeeds, since a raised error leaves before this
        // line.
        ADocument.Name = QFileInfo(path).fileName();
        ADocument.FullName = path;
        ADocument.HasFile = true;
    }

    void Close(const std::shared_ptr<TWordDoc> &ADocument)
    {
        // Removal and the Closed flag together make every wrapper of the document raise
        // Disconnected.
        std::erase(Documents, ADocument);
        ADocument->Closed = true;
        // The active document falls back to the most recently added one still open, or to none.
        if (Active == ADocument)
            Active = Documents.empty() ? nullptr : Documents.back();
    }
};

class TWordObject : public TOfficeObject
{
protected:
    // Every object is registered under a "Word." prefixed class name and also holds a
    // TComModuleReference on Module().
    TWordObject(const QString &AClass, std::shared_ptr<TWordState> AState)
        : TOfficeObject(QStringLiteral("Word.") + AClass, AState)
        , FState(std::move(AState))
        , FReference(Module())
    {}

    // Every property and method calls this first, so after Quit each live object raises
    // Disconnected.
    void CheckRunning() const
    {
        if (FState->Quitted)
            RaiseOfficeError(Disconnected);
    }

    std::shared_ptr<TWordState> FState;

private:
    TComModuleReference FReference;
};

// An entry of the add-in list. One whose file went away cannot be read any more; deleting it is
// what is left to do with it.
class TWordAddInObject final : public TWordObject
{
public:
    TWordAddInObject(std::shared_ptr<TWordState> AState, std::shared_ptr<TWordAddIn> AAddIn)
        : TWordObject(QStringLiteral("AddIn"), std::move(AState))
        , FAddIn(std::move(AAddIn))
    {
        // Name and Path are derived from the stored full path on each read, after Check.
        Property(QStringLiteral("Name"),
                 [this] { return Variant(QFileInfo(Check().FullName).fileName()); });
        Property(QStringLiteral("Path"),
                 [this] { return Variant(QFileInfo(Check().FullName).absolutePath()); });
        Property(
                QStringLiteral("Installed"),
                [this] { return Variant(Check().Installed); },
                [this](const Variant &v) { Check().Installed = v.AsBoolean(); });
        // Delete does not go through Check, so an add-in whose file has disappeared can still be
        // deleted.
        Method(QStringLiteral("Delete"), [this](const std::vector<Variant> &) {
            CheckRunning();
            if (FAddIn->Deleted)
                RaiseOfficeError(
                        QStringLiteral("The requested member of the collection does not exist."));
            // Removing the entry shifts the one-based indices of all later add-ins in AddIns.Item.
            FAddIn->Deleted = true;
            std::erase(FState->AddIns, FAddIn);
            return Variant();
        });
    }

protected:
    QString LogName() const override
    {
        // LogName does not call Check, so it still works after a delete or a quit.
        return QStringLiteral("Word.AddIn(%1)").arg(QFileInfo(FAddIn->FullName).fileName());
    }

private:
    TWordAddIn &Check() const
    {
        // The checks run in this order: quit, deleted, then file existence. The file is tested on
        // every access, so an entry becomes unreadable as soon as its file goes away.
        CheckRunning();
        if (FAddIn->Deleted)
            RaiseOfficeError(
                    QStringLiteral("The requested member of the collection does not exist."));
        if (!QFileInfo(FAddIn->FullName).isFile())
            RaiseOfficeError(
                    QStringLiteral("This add-in is no longer available: %1").arg(FAddIn->FullName));
        return *FAddIn;
    }

    std::shared_ptr<TWordAddIn> FAddIn;
};

class TWordAddIns final : public TWordObject
{
public:
    explicit TWordAddIns(std::shared_ptr<TWordState> AState)
        : TWordObject(QStringLiteral("AddIns"), std::move(AState))
    {
        Property(QStringLiteral("Count"), [this] {
            CheckRunning();
            return Variant(int(FState->AddIns.size()));
        });
        Method(QStringLiteral("Item"),
               [this](const std::vector<Variant> &args) {
                   CheckRunning();
                   // The index is one-based: 1 gives AddIns[0]; 0 or anything past Count raises.
                   const int index = args[0].AsInteger();
                   if (index < 1 || index > int(FState->AddIns.size()))
                       RaiseOfficeError(QStringLiteral(
                               "The requested member of the collection does not exist."));
                   // Each call wraps the shared entry in a new COM object; all such objects see
                   // the same state.
                   return Wrap(FState->AddIns[size_t(index - 1)]);
               },
               {QStringLiteral("Index")});
        Method(
                QStringLiteral("Add"),
                [this](const std::vector<Variant> &args) {
                    CheckRunning();
                    // The path is resolved before the existence check and the duplicate search,
                    // but NotFound reports the name as given.
                    const QString path = OfficeFilePath(VarToStr(args[0]));
                    if (!QFileInfo(path).isFile())
                        RaiseOfficeError(NotFound(VarToStr(args[0])));
                    // Install defaults to true when the argument is omitted.
                    const bool install = ArgOr(args[1], true).AsBoolean();
                    for (const auto &addIn : FState->AddIns) {
                        // Duplicates are matched by exact, case-sensitive equality of resolved
                        // paths. Adding one again only updates Installed and returns the existing
                        // entry.
                        if (addIn->FullName == path) {
                            addIn->Installed = install;
                            return Wrap(addIn);
                        }
                    }
                    auto addIn = std::make_shared<TWordAddIn>();
                    addIn->FullName = path;
                    addIn->Installed = install;
                    FState->AddIns.push_back(addIn);
                    return Wrap(addIn);
                },
                {QStringLiteral("FileName"), QStringLiteral("Install")},
                1);
        // Item is the default member, so the collection can be indexed directly.
        Default(QStringLiteral("Item"));
    }

protected:
    QString LogName() const override { return QStringLiteral("Word.AddIns"); }

private:
    Variant Wrap(const std::shared_ptr<TWordAddIn> &AAddIn) const
    {
        return Variant(MakeCom<TWordAddInObject>(FState, AAddIn).As<IDispatch>());
    }
};

class TWordDocument final : public TWordObject
{
public:
    TWordDocument(std::shared_ptr<TWordState> AState, std::shared_ptr<TWordDoc> ADocument)
        : TWordObject(QStringLiteral("Document"), std::move(AState))
        , FDocument(std::move(ADocument))
    {
        Property(QStringLiteral("Name"), [this] { return Variant(Check().Name); });
        Property(QStringLiteral("FullName"), [this] { return Variant(Check().FullName); });
        Property(QStringLiteral("Path"), [this] {
            const TWordDoc &document = Check();
            // A document that was never saved has an empty Path.
            return Variant(document.HasFile ? QFileInfo(document.FullName).absolutePath()
                                            : QString());
        });
        // SaveAs and SaveAs2 share this body; only FileName is used, and the other parameters are
        // accepted and ignored.
        const auto saveAs = [this](const std::vector<Variant> &args) {
            FState->Save(Check(), VarToStr(args[0]));
            return Variant();
        };
        const QStringList saveParams{QStringLiteral("FileName"),
                                     QStringLiteral("FileFormat"),
                                     QStringLiteral("LockComments"),
                                     QStringLiteral("Password"),
                                     QStringLiteral("AddToRecentFiles")};
        Method(QStringLiteral("SaveAs"), saveAs, saveParams, 4);
        Method(QStringLiteral("SaveAs2"), saveAs, saveParams, 4);
        Method(QStringLiteral("Save"), [this](const std::vector<Variant> &) {
            TWordDoc &document = Check();
            // Save needs a file from an earlier Open or SaveAs; a new document raises an error
            // naming it.
            if (!document.HasFile)
                RaiseOfficeError(QStringLiteral("The document %1 has not been saved yet.")
                                         .arg(document.Name));
            FState->Save(document, document.FullName);
            return Variant();
        });
        Method(
                QStringLiteral("Close"),
                [this](const std::vector<Variant> &args) {
                    TWordDoc &document = Check();
                    // SaveChanges defaults to false. A new document with no file is closed without
                    // saving even when it is true.
                    if (ArgOr(args[0], false).AsBoolean() && document.HasFile)
                        FState->Save(document, document.FullName);
                    // After this, this wrapper and every other one for the document raise
                    // Disconnected.
                    FState->Close(FDocument);
                    return Variant();
                },
                {QStringLiteral("SaveChanges"),
                 QStringLiteral("OriginalFormat"),
                 QStringLiteral("RouteDocument")},
                3);
    }

protected:
    QString LogName() const override
    {
        // LogName reads the name without Check, so it works for closed documents too.
        return QStringLiteral("Word.Document(%1)").arg(FDocument->Name);
    }

private:
    TWordDoc &Check() const
    {
        // The quit check comes first, then the closed check; both raise the same Disconnected
        // message.
        CheckRunning();
        if (FDocument->Closed)
            RaiseOfficeError(Disconnected);
        return *FDocument;
    }

    std::shared_ptr<TWordDoc> FDocument;
};

class TWordDocuments final : public TWordObject
{
public:
    explicit TWordDocuments(std::shared_ptr<TWordState> AState)
        : TWordObject(QStringLiteral("Documents"), std::move(AState))
    {
        Property(QStringLiteral("Count"), [this] {
            CheckRunning();
            return Variant(int(FState->Documents.size()));
        });
        Method(QStringLiteral("Item"),
               [this](const std::vector<Variant> &args) {
                   CheckRunning();
                   std::shared_ptr<TWordDoc> found;
                   if (VarIsStr(args[0])) {
                       for (const auto &document : FState->Documents) {
                           // Name lookup ignores case and does not stop at the first hit, so when
                           // two open documents share a name the later one is returned.
                           if (document->Name.compare(args[0].AsString(), Qt::CaseInsensitive) == 0)
                               found = document;
                       }
                   } else if (const int index = args[0].AsInteger();
                              index >= 1 && index <= int(FState->Documents.size())) {
                       // A number is one-based, as for the add-ins.
                       found = FState->Documents[size_t(index - 1)];
                   }
                   if (!found)
                       RaiseOfficeError(QStringLiteral(
                               "The requested member of the collection does not exist."));
                   return Wrap(found);
               },
               {QStringLiteral("Index")});
        // A new document, from the template when one is given; Word names it "Document<n>".
        Method(
                QStringLiteral("Add"),
                [this](const std::vector<Variant> &args) {
                    CheckRunning();
                    std::unique_ptr<TWordDocumentFile> file;
                    // A missing or empty template gives a blank document. Otherwise the file is
                    // loaded and MakeDocument gives a template the document content type. Either
                    // way the result has no file of its own.
                    if (IsEmptyParam(args[0]) || VarToStr(args[0]).isEmpty()) {
                        file = TWordDocumentFile::CreateBlank();
                    } else {
                        file = FState->Load(OfficeFilePath(VarToStr(args[0])));
                        file->MakeDocument();
                    }
                    return Wrap(FState->Adopt(std::move(file),
                                              QStringLiteral("Document%1")
                                                      .arg(FState->NextDocument++)));
                },
                {QStringLiteral("Template"),
                 QStringLiteral("NewTemplate"),
                 QStringLiteral("DocumentType"),
                 QStringLiteral("Visible")},
                4);
        Method(
                QStringLiteral("Open"),
                [this](const std::vector<Variant> &args) {
                    CheckRunning();
                    // Opening the same path twice adds two separate entries. Only FileName is
                    // used; the remaining parameters are accepted and ignored.
                    const QString path = OfficeFilePath(VarToStr(args[0]));
                    const auto document = FState->Adopt(FState->Load(path),
                                                        QFileInfo(path).fileName());
                    // Unlike Add, an opened document is tied to its file, so Save and Path work at
                    // once.
                    document->FullName = path;
                    document->HasFile = true;
                    return Wrap(document);
                },
                {QStringLiteral("FileName"),
                 QStringLiteral("ConfirmConversions"),
                 QStringLiteral("ReadOnly"),
                 QStringLiteral("AddToRecentFiles"),
                 QStringLiteral("PasswordDocument"),
                 QStringLiteral("PasswordTemplate"),
                 QStringLiteral("Revert"),
                 QStringLiteral("WritePasswordDocument"),
                 QStringLiteral("WritePasswordTemplate"),
                 QStringLiteral("Format"),
                 QStringLiteral("Encoding"),
                 QStringLiteral("Visible")},
                11);
        Default(QStringLiteral("Item"));
    }

protected:
    QString LogName() const override { return QStringLiteral("Word.Documents"); }

private:
    Variant Wrap(const std::shared_ptr<TWordDoc> &ADocument) const
    {
        return Variant(MakeCom<TWordDocument>(FState, ADocument).As<IDispatch>());
    }
};

class TWordApplication final : public TWordObject
{
public:
    TWordApplication()
        : TWordObject(QStringLiteral("Application"), std::make_shared<TWordState>())
    {
        // Name and Version are constants without CheckRunning, so they stay readable after Quit.
        Property(QStringLiteral("Name"), [] { return Variant(QStringLiteral("Microsoft Word")); });
        Property(QStringLiteral("Version"), [] { return Variant(QStringLiteral("16.0")); });
        // These flags are only stored in the state; nothing else here reads them.
        Flag(QStringLiteral("Visible"), &TWordState::Visible);
        Flag(QStringLiteral("ScreenUpdating"), &TWordState::ScreenUpdating);
        Flag(QStringLiteral("DisplayAlerts"), &TWordState::DisplayAlerts);
        // Each access makes a new collection object over the same shared state.
        Property(QStringLiteral("AddIns"), [this] {
            CheckRunning();
            return Variant(MakeCom<TWordAddIns>(FState).As<IDispatch>());
        });
        Property(QStringLiteral("Documents"), [this] {
            CheckRunning();
            return Variant(MakeCom<TWordDocuments>(FState).As<IDispatch>());
        });
        Property(QStringLiteral("ActiveDocument"), [this] {
            CheckRunning();
            if (!FState->Active)
                RaiseOfficeError(QStringLiteral(
                        "This command is not available because no document is open."));
            // A new Document object wraps the active document each time.
            return Variant(MakeCom<TWordDocument>(FState, FState->Active).As<IDispatch>());
        });
        VariadicMethod(QStringLiteral("Run"),
                       [this](const std::vector<Variant> &args) { return Run(args); });
        Method(
                QStringLiteral("Quit"),
                [this](const std::vector<Variant> &args) {
                    // SaveChanges defaults to false; the other parameters are ignored.
                    Quit(ArgOr(args[0], false).AsBoolean());
                    return Variant();
                },
                {QStringLiteral("SaveChanges"),
                 QStringLiteral("OriginalFormat"),
                 QStringLiteral("RouteDocument")},
                3);
    }

    // WordState uses this to give macros access to the application's documents.
    TWordState &State() { return *FState; }

    void Publish()
    {
        ComPtr<IUnknown> self(static_cast<IUnknown *>(this));
        // The cookie from the running object table is kept so Quit can revoke the registration.
        OleCheck(RegisterActiveObject(self.get(), CLSID_WordApplication, 0, &FCookie));
    }

protected:
    QString LogName() const override { return QStringLiteral("Word.Application"); }

private:
    // One getter and setter pair per boolean field of the state, chosen through a pointer to
    // member; both check that the application is still running.
    void Flag(const QString &AName, bool TWordState::*AField)
    {
        Property(
                AName,
                [this, AField] {
                    CheckRunning();
                    return Variant(FState.get()->*AField);
                },
                [this, AField](const Variant &v) {
                    CheckRunning();
                    FState.get()->*AField = v.AsBoolean();
                });
    }

    // "Macro", "Module.Macro" or "Project.Module.Macro"; the macro sees the active document.
    Variant Run(const std::vector<Variant> &AArgs)
    {
        CheckRunning();
        // Run takes the macro name plus at most 30 arguments.
        if (AArgs.empty() || AArgs.size() > 31)
            RaiseOfficeError(QStringLiteral("Invalid number of arguments for Run"));
        const QString name = VarToStr(AArgs[0]);
        // The full name is tried first, then only the part after the last dot, so
        // "Project.Module.CreateReport" finds "CreateReport".
        TOfficeMacro macro = WordMacros().Find(name);
        if (!macro)
            macro = WordMacros().Find(name.section(u'.', -1));
        if (!macro)
            RaiseOfficeError(QStringLiteral("Unable to run the specified macro"));
        const std::vector<Variant> args(AArgs.begin() + 1, AArgs.end());
        // The macro gets the active document's name, or an empty string when none is open.
        return macro(this, FState->Active ? FState->Active->Name : QString(), args);
    }

    void Quit(bool ASaveChanges)
    {
        // A second Quit does nothing.
        if (FState->Quitted)
            return;
        // Documents are closed from the back, and each one with a file is saved first when asked.
        // New documents without a file are dropped.
        while (!FState->Documents.empty()) {
            const std::shared_ptr<TWordDoc> document = FState->Documents.back();
            if (ASaveChanges && document->HasFile)
                FState->Save(*document, document->FullName);
            FState->Close(document);
        }
        FState->Quitted = true;
        // std::exchange zeroes the cookie, so the registration is revoked at most once.
        if (FCookie != 0)
            RevokeActiveObject(std::exchange(FCookie, 0));
    }

    DWORD FCookie = 0;
};

TWordState &WordState(IDispatch *AApplication)
{
    // Macros only work with an application object of this process, found through dynamic_cast; any
    // other IDispatch raises an error.
    auto *application = dynamic_cast<TWordApplication *>(AApplication);
    if (!application)
        RaiseOfficeError(QStringLiteral("Not an application object of the word processor"));
    return application->State();
}

QString CellText(const Variant &AValue)
{
    // Doubles use the shortest round-trip form, so 2.0 becomes "2" and 0.5 stays "0.5"; other
    // values go through VarToStr.
    if (AValue.VarType() == varDouble)
        return QString::number(AValue.AsDouble(), 'g', QLocale::FloatingPointShortest);
    return VarToStr(AValue);
}

// The report macros of the template library: the active document (made from the report's
// template) gets one paragraph per data row, cells separated by tabs. CreateAndSaveReport
// (TemplatePath, SaveAsFileName, SaveFlag) then saves it under the file name and closes it when
// the flag is set. The value is the document's name.
Variant FillReport(IDispatch *AApplication,
                   const QString &AMacro,
                   const std::vector<Variant> &AArgs)
{
    TWordState &state = WordState(AApplication);
    if (!state.Active)
        RaiseOfficeError(
                QStringLiteral("This command is not available because no document is open."));
    const std::shared_ptr<TWordDoc> document = state.Active;
    // The hand-over data is looked up by the active document's name.
    const THandOverData data = ReadHandOver(document->Name, QString());
    const std::vector<TReportRow> rows = ReportRows(ParseReportData(data.Text).documentElement());
    for (const TReportRow &row : rows) {
        QStringList cells;
        for (const Variant &cell : row)
            cells.append(CellText(cell));
        // The tabs are turned into tab elements by AppendParagraph.
        document->File->AppendParagraph(cells.join(u'\t'));
    }
    LogOfficeCall(QStringLiteral("Word.Macro"),
                  AMacro,
                  {data.Source, QStringLiteral("%1 rows").arg(rows.size()), document->Name});
    // The name is taken before saving, because Save renames the document after its file. The macro
    // therefore returns "Document<n>" even when it saves and closes the document.
    const QString name = document->Name;
    // Only CreateAndSaveReport with a true third argument saves and closes; CreateReport leaves
    // the document open and unsaved.
    if (AMacro == u"CreateAndSaveReport" && AArgs.size() >= 3 && AArgs[2].AsBoolean()) {
        state.Save(*document, VarToStr(AArgs[1]));
        state.Close(document);
    }
    return name;
}

TComServerModule &ServingModule()
{
    // The static initialiser runs once, so the class and the macros are registered a single time
    // however often ServingModule is called.
    static const bool classesAdded = [] {
        Module().AddClass(CLSID_WordApplication, [] {
            const ComPtr<TWordApplication> application = MakeCom<TWordApplication>();
            // Every application made by the class factory is entered in the running object table
            // straight away.
            application->Publish();
            return application.As<IUnknown>();
        });
        for (const QString &name :
             {QStringLiteral("CreateReport"), QStringLiteral("CreateAndSaveReport")}) {
            // Both macro names share FillReport; the captured name tells it which behaviour to
            // apply.
            WordMacros().Register(name,
                                  [name](IDispatch *application,
                                         const QString &,
                                         const std::vector<Variant> &args) {
                                      return FillReport(application, name, args);
                                  });
        }
        return true;
    }();
    (void)classesAdded;
    return Module();
}

} // namespace

// Both exports go through ServingModule, so the registrations exist before the module or the macro
// list is used.
QOR_COM_SERVER_EXPORTS(ServingModule())
QOR_OFFICE_MACRO_EXPORT((ServingModule(), WordMacros()))
