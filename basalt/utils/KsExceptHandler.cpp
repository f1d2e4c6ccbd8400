#include "basalt/utils/KsExceptHandler.h"
#include "basalt/utils/KsExceptHandler_p.h"

#include "platform/core/Exception.h"

#include <QFileInfo>

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

std::atomic<bool> ApplicationInited{false};

namespace {

// The message of the silent abort: such exceptions are never traced.
const QString &SilentAbortMessage()
{
    static const QString text = QStringLiteral("Operation aborted");
    return text;
}

// Process-wide state that must outlive every static destructor: other modules may still throw
// while the process shuts down, after this unit's own statics would have been destroyed.
template<class T>
class NoDestructor
{
public:
    NoDestructor() { new (FStorage) T(); }
    T &operator*() { return *std::launder(reinterpret_cast<T *>(FStorage)); }
    T *operator->() { return &**this; }

private:
    alignas(T) unsigned char FStorage[sizeof(T)];
};

// What is recorded when an exception is thrown: enough to build the text later.
struct TThrowRecord
{
    QString ClassName;
    QString Message;
    // Return addresses: the raise location first, then the calling frames, innermost first.
    std::vector<uintptr_t> Frames;
};

// The last trace. Throwing threads replace Record (and Text when they built it already); the
// first reader resolves Text from Record. Generation tells a reader whether the record it
// resolved outside the lock is still the latest.
struct TTraceState
{
    std::mutex Lock;
    uint64_t Generation = 0;
    std::optional<TThrowRecord> Record;
    std::optional<QString> Text;
};

TTraceState &State()
{
    static NoDestructor<TTraceState> state;
    return *state;
}

constexpr int kMaxFrames = 64;

// Resolves code addresses of this process to function, source file and line through elfutils.
// The module list is read from /proc/self/maps on first use and read again when an address lies
// in no known module (a library loaded since). One instance, serialised by its lock: a Dwfl is
// not thread-safe.
class TSymbolizer
{
public:
    struct TLocation
    {
        QString Unit = QStringLiteral("?");
        QString Function = QStringLiteral("?");
        QString File = QStringLiteral("?");
        int Line = 0;
    };

    static TSymbolizer &Instance()
    {
        static NoDestructor<TSymbolizer> instance;
        return *instance;
    }

    // Locations of return addresses. Each is looked up one byte back, inside its call
    // instruction: a call to a function that does not return may be the last instruction of its
    // function, and the return address then lies in the next one.
    std::vector<TLocation> Resolve(const std::vector<uintptr_t> &addresses)
    {
        std::lock_guard lock(FLock);
        std::vector<TLocation> result;
        result.reserve(addresses.size());
        bool reread = false;
        for (const uintptr_t address : addresses) {
            const Dwarf_Addr pc = address - 1;
            Dwfl_Module *module = FDwfl ? dwfl_addrmodule(FDwfl.get(), pc) : nullptr;
            if (!module && !reread) {
                reread = true;
                Report();
                module = FDwfl ? dwfl_addrmodule(FDwfl.get(), pc) : nullptr;
            }
            result.push_back(Locate(module, pc));
        }
        return result;
    }

private:
    struct TDwflDeleter
    {
        void operator()(Dwfl *dwfl) const { dwfl_end(dwfl); }
    };

    void Report()
    {
        static const Dwfl_Callbacks callbacks = {
                .find_elf = dwfl_linux_proc_find_elf,
                .find_debuginfo = FindLocalDebuginfo,
                .section_address = nullptr,
                .debuginfo_path = nullptr,
        };
        std::unique_ptr<Dwfl, TDwflDeleter> dwfl(dwfl_begin(&callbacks));
        if (!dwfl)
            return;
        dwfl_report_begin(dwfl.get());
        const bool reported = dwfl_linux_proc_report(dwfl.get(), getpid()) == 0;
        if (dwfl_report_end(dwfl.get(), nullptr, nullptr) == 0 && reported)
            FDwfl = std::move(dwfl);
    }

    // Separate debug information from the system's debug packages (found by build ID). The
    // standard lookup is not used: it asks debuginfod servers over the network when the user's
    // environment names some, and a trace must not wait for the network. A module with debug
    // information of its own needs none of this.
    static int FindLocalDebuginfo(Dwfl_Module *module,
                                  void **,
                                  const char *,
                                  Dwarf_Addr,
                                  const char *,
                                  const char *,
                                  GElf_Word,
                                  char **debuginfoFileName)
    {
        const unsigned char *bits = nullptr;
        GElf_Addr address = 0;
        const int length = dwfl_module_build_id(module, &bits, &address);
        if (length < 2)
            return -1;
        const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bits), length).toHex();
        const QByteArray path = "/usr/lib/debug/.build-id/" + hex.left(2) + '/' + hex.mid(2)
                                + ".debug";
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            *debuginfoFileName = ::strdup(path.constData());
        return fd;
    }

    static TLocation Locate(Dwfl_Module *module, Dwarf_Addr pc)
    {
        TLocation location;
        if (!module)
            return location;
        const char *moduleName = dwfl_module_info(module,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr);
        if (moduleName)
            location.Unit = QFileInfo(QString::fromLocal8Bit(moduleName)).fileName();

        GElf_Off offset = 0;
        GElf_Sym symbol;
        if (const char *name
            = dwfl_module_addrinfo(module, pc, &offset, &symbol, nullptr, nullptr, nullptr)) {
            location.Function = Demangle(name);
        }
        if (Dwfl_Line *line = dwfl_module_getsrc(module, pc)) {
            int lineNumber = 0;
            if (const char *file
                = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)) {
                const QFileInfo info(QString::fromLocal8Bit(file));
                location.File = info.fileName();
                location.Unit = info.completeBaseName();
                location.Line = lineNumber;
            }
        }
        return location;
    }

    static QString Demangle(const char *name)
    {
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)>
                demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
        return QString::fromUtf8(status == 0 && demangled ? demangled.get() : name);
    }

    std::mutex FLock;
    std::unique_ptr<Dwfl, TDwflDeleter> FDwfl;
};

QString TraceText(const TThrowRecord &record)
{
    QString text = QStringLiteral("Exception ") + record.ClassName + QStringLiteral(": ")
                   + record.Message;
    for (size_t i = 0; const auto &location : TSymbolizer::Instance().Resolve(record.Frames)) {
        const QString address = QString::number(quint64(record.Frames[i++]), 16)
                                        .toUpper()
                                        .rightJustified(16, QLatin1Char('0'));
        // One pass, so that a "%" in a name is not taken for a place-holder.
        text += QStringLiteral("\r\n  at %1.%2 (%3:%4) $%5")
                        .arg(location.Unit,
                             location.Function,
                             location.File,
                             QString::number(location.Line),
                             address);
    }
    return text;
}

// The exception object when the thrown object is one of the general exception class: the same
// test the run-time makes for a handler of that class, so the pointer is adjusted to the base.
Exception *AsException(void *object, const std::type_info *type)
{
    void *adjusted = object;
    if (typeid(Exception).__do_catch(type, &adjusted, 1))
        return static_cast<Exception *>(adjusted);
    return nullptr;
}

std::vector<uintptr_t> CaptureFrames(void *raiseAddress)
{
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // Frames up to the raise location belong to the hook itself.
    int first = 0;
    while (first < count && frames[first] != raiseAddress)
        ++first;
    if (first == count)
        first = 0;
    std::vector<uintptr_t> result;
    result.reserve(count - first);
    for (int i = first; i < count; ++i)
        result.push_back(reinterpret_cast<uintptr_t>(frames[i]));
    if (result.empty() || result.front() != reinterpret_cast<uintptr_t>(raiseAddress))
        result.insert(result.begin(), reinterpret_cast<uintptr_t>(raiseAddress));
    return result;
}

// A throw made while this thread builds a trace (Qt or libdw failing inside) is not traced again.
thread_local bool tTracing = false;

} // namespace

void ExceptionThrown(void *object, const std::type_info *type, void *raiseAddress) noexcept
{
    if (tTracing)
        return;
    Exception *exception = AsException(object, type);
    if (!exception || exception->Message() == SilentAbortMessage())
        return;
    tTracing = true;
    try {
        TThrowRecord record{QString::fromLatin1(exception->ClassName()),
                            exception->Message(),
                            CaptureFrames(raiseAddress)};
        // During start-up the message needs the text now; afterwards names are resolved on read.
        std::optional<QString> text;
        if (!ApplicationInited.load(std::memory_order_relaxed))
            text = TraceText(record);
        {
            TTraceState &state = State();
            std::lock_guard lock(state.Lock);
            ++state.Generation;
            state.Record = std::move(record);
            state.Text = text;
        }
        if (text)
            exception->SetMessage(*text);
    } catch (...) {
        // No trace rather than a second exception in the middle of a throw.
    }
    tTracing = false;
}

QString LastStackTrace()
{
    TTraceState &state = State();
    std::unique_lock lock(state.Lock);
    if (state.Text || !state.Record)
        return state.Text.value_or(QString());
    const TThrowRecord record = *state.Record;
    const uint64_t generation = state.Generation;
    lock.unlock();

    // Resolving takes a while; throwing threads are not kept waiting for it.
    const QString text = TraceText(record);
    lock.lock();
    if (state.Generation == generation)
        state.Text = text;
    return text;
}
