// The hook on the C++ throw path that feeds the exception trace (KsExceptHandler).
//
// This file defines __cxa_throw, the C++ run-time's entry for every throw expression, so that the
// dynamic linker binds all throws of the process to it: those of the program and of every library
// loaded with it, as long as the module holding this definition comes before the C++ run-time in
// the lookup order (the program itself, or libbasalt.so linked by the program). The hook records
// the exception and hands the throw on to the run-time's own __cxa_throw.
//
// A module loaded with dlopen comes after the C++ run-time, and the process's throws bind to the
// run-time's definition. The definition is protected, so the module's own throws bind to it
// whatever the order: exceptions raised in libbasalt.so are traced however it arrived. Those of
// the program and of other libraries are then beyond reach: the dynamic linker offers no sound way
// to take over a symbol that is bound already (rewriting other modules' relocation tables is not
// one), so the library says so once, when it is loaded.
//
// It is a separate object so that static builds take the trace only where they ask for it: an
// archive member defining __cxa_throw would be pulled into every program that throws.

#include "basalt/utils/KsExceptHandler_p.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

extern "C" [[noreturn]] void __cxa_throw(void *object,
                                         std::type_info *type,
                                         void (*destructor)(void *));

namespace {

using TCxaThrow = void (*)(void *, std::type_info *, void (*)(void *));

TCxaThrow ResolveRealThrow()
{
    // The next definition after this module; when the run-time comes before it in the lookup
    // order (a library opened with dlopen), ask the run-time's own module.
    auto real = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (!real || real == &__cxa_throw) {
        if (void *runtime = dlopen("libstdc++.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
            real = reinterpret_cast<TCxaThrow>(dlsym(runtime, "__cxa_throw"));
            dlclose(runtime);
        }
    }
    if (!real || real == &__cxa_throw) {
        std::fputs("basalt: the C++ run-time's __cxa_throw was not found\n", stderr);
        std::abort();
    }
    return real;
}

TCxaThrow RealThrow()
{
    static std::atomic<TCxaThrow> real{nullptr};
    TCxaThrow result = real.load(std::memory_order_acquire);
    if (!result) {
        // Threads racing here resolve the same address.
        result = ResolveRealThrow();
        real.store(result, std::memory_order_release);
    }
    return result;
}

// Whether the process's throws come here: this definition is the one the dynamic linker finds.
[[maybe_unused]] const bool ReachesProcess = [] {
    if (dlsym(RTLD_DEFAULT, "__cxa_throw") != reinterpret_cast<void *>(&__cxa_throw)) {
        std::fputs("basalt: the exception trace covers only exceptions raised in libbasalt.so: "
                   "the library was loaded after the C++ run-time (by dlopen), so the program "
                   "and the other libraries throw past its hook\n",
                   stderr);
        return false;
    }
    return true;
}();

} // namespace

// Exported whatever the visibility the module is built with: the dynamic linker must see it.
// Protected: the module's own throws come here even where the dynamic linker finds another one.
extern "C" __attribute__((visibility("protected"))) [[noreturn]] void __cxa_throw(
        void *object, std::type_info *type, void (*destructor)(void *))
{
    ExceptionThrown(object, type, __builtin_return_address(0));
    RealThrow()(object, type, destructor);
    __builtin_unreachable();
}
