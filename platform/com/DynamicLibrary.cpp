#include "platform/com/DynamicLibrary.h"

#include "platform/os/Files.h"
#include "platform/os/OSError.h"
#include "platform/os/Process.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <dlfcn.h>

namespace {

thread_local QString LastErrorText;

void Fail(int code)
{
    const char *text = dlerror();
    LastErrorText = text ? QString::fromLocal8Bit(text) : SysErrorMessage(code);
    SetLastOSError(code);
}

} // namespace

HMODULE LoadLibrary(const QString &fileName)
{
    const QString path = ToNativePath(fileName);
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        LastErrorText.clear();
        SetLastOSError(ENOENT);
        return nullptr;
    }
    const bool searched = !path.contains(u'/');
    QString found = path;
    if (searched) {
        // dlopen alone would look only in the system's folders.
        for (const QString &dir : {ExecutableDir(), QDir::currentPath()}) {
            if (FileExists(dir + u'/' + path)) {
                found = dir + u'/' + path;
                break;
            }
        }
    }
    // A library loaded already is found by its name alone, even after its file was deleted; the
    // product's platform cannot delete a loaded library, so there the load fails, as it does here.
    if (!searched && !FileExists(path)) {
        LastErrorText = QStringLiteral("%1: %2").arg(path, SysErrorMessage(ENOENT));
        SetLastOSError(ENOENT);
        return nullptr;
    }
    HMODULE module = dlopen(QFile::encodeName(found).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        Fail(found != path || (!searched && FileExists(path)) ? ELIBBAD : ENOENT);
    return module;
}

bool FreeLibrary(HMODULE module)
{
    if (!module || dlclose(module) != 0) {
        Fail(EINVAL);
        return false;
    }
    return true;
}

void *GetProcAddress(HMODULE module, const char *name)
{
    dlerror();
    void *address = module ? dlsym(module, name) : nullptr;
    if (!address)
        Fail(ENOSYS);
    return address;
}

QString GetModuleFileNameOf(const void *address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return {};
    return QFile::decodeName(info.dli_fname);
}

QString DynamicLibraryErrorText()
{
    return LastErrorText;
}
