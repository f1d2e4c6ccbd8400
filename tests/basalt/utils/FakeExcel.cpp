#include "tests/basalt/utils/FakeExcel.h"

#include "platform/com/ComActivation.h"
#include "platform/os/Files.h"
#include "platform/registry/Registry.h"

namespace {
// The same id goes into the registry entry and into the running-object registration, so a lookup
// by class reaches this object.
const CLSID FakeExcelClass = MakeGUID("{5A0E0F00-0000-4000-8000-0000000000E1}");

// Renders Run's arguments for the call log: each argument's text, joined by '|', with an empty
// parameter shown as '-'. For example, a run with "calc.xlt!Sum", 1 and true becomes
// "calc.xlt!Sum|1|-1".
QString ArgsText(const std::vector<Variant> &args)
{
    QStringList texts;
    for (const Variant &arg : args)
        texts.append(IsEmptyParam(arg) ? QStringLiteral("-") : VarToStr(arg));
    return texts.join(QLatin1Char('|'));
}

class FakeWorkbook final : public TAutoObject<IDispatch>
{
public:
    explicit FakeWorkbook(const QString &fullName)
        : TAutoObject(QStringLiteral("Workbook"))
    {
        // Name is the file-name part of the captured full path, computed on each read.
        DispatchTable().AddProperty(QStringLiteral("Name"),
                                    [fullName] { return Variant(ExtractFileName(fullName)); });
        DispatchTable().AddProperty(QStringLiteral("FullName"),
                                    [fullName] { return Variant(fullName); });
    }
};

class FakeWorkbooks final : public TAutoObject<IDispatch>
{
public:
    FakeWorkbooks(std::function<int()> count,
                  std::function<Variant(int)> item,
                  std::function<Variant(const QString &)> open)
        : TAutoObject(QStringLiteral("Workbooks"))
    {
        DispatchTable().AddProperty(QStringLiteral("Count"), [count] { return Variant(count()); });
        // The index goes to the callback unchanged; FakeExcel treats it as 1-based.
        DispatchTable().AddMethod(QStringLiteral("Item"),
                                  [item](const std::vector<Variant> &args) {
                                      return item(args[0].AsInteger());
                                  },
                                  {QStringLiteral("Index")});
        DispatchTable().AddVariadicMethod(QStringLiteral("Open"),
                                          [open](const std::vector<Variant> &args) {
                                              // Only the first argument, the file name, is used;
                                              // any further Open arguments are accepted and
                                              // ignored.
                                              return open(args.at(0).AsString());
                                          });
    }
};
} // namespace

FakeExcel::FakeExcel()
    : TAutoObject(QStringLiteral("Microsoft Excel"))
{
    // Reads always give true. Writes are only logged, as "Visible=<value>", so a test can see what
    // the runner set.
    for (const QString &property : {QStringLiteral("Visible"), QStringLiteral("ScreenUpdating")}) {
        DispatchTable().AddProperty(
                property,
                [] { return Variant(true); },
                [this, property](const Variant &value) {
                    Record(property + QLatin1Char('=') + VarToStr(value));
                });
    }
    // Created once, so every read of Workbooks returns the same collection object.
    FWorkbooksObject = MakeCom<FakeWorkbooks>(
            [this] {
                const std::lock_guard lock(FLock);
                return int(FWorkbooks.size());
            },
            [this](int index) {
                const std::lock_guard lock(FLock);
                // Index 1 is the first workbook; an index of 0 or above the count makes at()
                // throw.
                return Variant(FWorkbooks.at(size_t(index - 1)));
            },
            [this](const QString &fileName) { return OpenWorkbook(fileName); });
    DispatchTable().AddProperty(QStringLiteral("Workbooks"),
                                [this] { return Variant(FWorkbooksObject); });
    DispatchTable().AddVariadicMethod(QStringLiteral("Run"),
                                      [this](const std::vector<Variant> &args) {
                                          Record(QStringLiteral("Run(%1)").arg(ArgsText(args)));
                                          // OnRun runs on the caller's thread, outside the lock;
                                          // when no handler is set, Run returns an empty variant.
                                          return OnRun ? OnRun(args) : Variant();
                                      });
    DispatchTable().AddVariadicMethod(QStringLiteral("Quit"), [this](const std::vector<Variant> &) {
        Record(QStringLiteral("Quit"));
        return Variant();
    });
}

QStringList FakeExcel::Calls() const
{
    const std::lock_guard lock(FLock);
    // Returns a copy taken under the lock, so a test may read it while another thread is still
    // calling in.
    return FCalls;
}

void FakeExcel::AddWorkbook(const QString &fullName)
{
    const std::lock_guard lock(FLock);
    FWorkbooks.push_back(MakeCom<FakeWorkbook>(fullName));
}

void FakeExcel::Record(const QString &call)
{
    const std::lock_guard lock(FLock);
    FCalls.append(call);
}

Variant FakeExcel::OpenWorkbook(const QString &fileName)
{
    // Logged before the check, so a refused open still appears in Calls.
    Record(QStringLiteral("Open(%1)").arg(fileName));
    if (fileName.contains(QLatin1String("missing")))
        throw EOleSysError(QStringLiteral("'%1' could not be found.").arg(fileName), E_FAIL);
    // AddWorkbook and this lock are taken one after the other. The mutex is not recursive, so
    // holding it across AddWorkbook would deadlock.
    AddWorkbook(fileName);
    const std::lock_guard lock(FLock);
    return Variant(FWorkbooks.back());
}

FakeExcelScope::FakeExcelScope()
{
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    // The second argument creates the key if absent; its default value then maps the program id to
    // FakeExcelClass.
    registry.OpenKey(QStringLiteral("Software\\Classes\\Excel.Application\\CLSID"), true);
    registry.WriteString(QString(), GUIDToString(FakeExcelClass));
    FExcel = MakeCom<FakeExcel>();
    // FCookie identifies this registration for RevokeActiveObject in the destructor.
    RegisterActiveObject(static_cast<IDispatch *>(FExcel.get()), FakeExcelClass, 0, &FCookie);
}

FakeExcelScope::~FakeExcelScope()
{
    RevokeActiveObject(FCookie);
}
