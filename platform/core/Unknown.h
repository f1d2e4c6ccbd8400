#pragma once

#include "platform/core/Guid.h"

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

// The seed of the COM-style runtime: result codes, the IUnknown root interface, the intrusive
// ComPtr and TInterfacedObject, the reference-counted base of objects that implement interfaces.

// A COM result code: negative means failure.
using HRESULT = int32_t;
using ULONG = uint32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);

inline constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}

inline constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

// The root of every interface. Its three methods are the first three virtual slots of every
// interface's table, so slot numbers match the COM layout. An interface declares its identifier
// as `static constexpr GUID IID` and, when it extends another interface than IUnknown, names that
// one as `using Parent = IBase;` so that objects answer for the base interface as well.
// Interfaces have no virtual destructor: objects are destroyed by their own Release.
class IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{00000000-0000-0000-C000-000000000046}");

    // Stores an AddRef'ed pointer to the requested interface in *object and returns S_OK, or
    // stores nullptr and returns E_NOINTERFACE (E_POINTER when object is null).
    virtual HRESULT QueryInterface(const GUID &iid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

inline constexpr GUID IID_IUnknown = IUnknown::IID;

// The identifier an interface type carries.
template<class T>
constexpr const GUID &IidOf()
{
    return T::IID;
}

// An owning, intrusive reference to an interface: AddRef on taking a reference, Release on
// dropping it. Like the interface it holds, one ComPtr is not to be used by two threads at once.
template<class T>
class ComPtr
{
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference (AddRef) to p.
    ComPtr(T *p) noexcept
        : FPtr(p)
    {
        InternalAddRef();
    }
    ComPtr(const ComPtr &other) noexcept
        : ComPtr(other.FPtr)
    {}
    template<class U>
    requires std::is_convertible_v<U *, T *> ComPtr(const ComPtr<U> &other)
    noexcept
        : ComPtr(static_cast<T *>(other.get()))
    {}
    ComPtr(ComPtr &&other) noexcept
        : FPtr(std::exchange(other.FPtr, nullptr))
    {}
    template<class U>
    requires std::is_convertible_v<U *, T *> ComPtr(ComPtr<U> &&other)
    noexcept
        : FPtr(other.detach())
    {}
    ~ComPtr() { InternalRelease(); }

    ComPtr &operator=(ComPtr other) noexcept
    {
        std::swap(FPtr, other.FPtr);
        return *this;
    }

    T *get() const noexcept { return FPtr; }
    T *operator->() const noexcept { return FPtr; }
    T &operator*() const noexcept { return *FPtr; }
    explicit operator bool() const noexcept { return FPtr != nullptr; }

    // Drops the current reference and takes a new one to p.
    void reset(T *p = nullptr) noexcept { ComPtr(p).swap(*this); }
    // Adopts a reference the caller already owns (no AddRef).
    void attach(T *p) noexcept
    {
        InternalRelease();
        FPtr = p;
    }
    // Hands the reference to the caller (no Release).
    [[nodiscard]] T *detach() noexcept { return std::exchange(FPtr, nullptr); }
    void swap(ComPtr &other) noexcept { std::swap(FPtr, other.FPtr); }

    // For out-parameters that return an AddRef'ed pointer: releases the current reference and
    // gives the address to fill.
    T **put() noexcept
    {
        InternalRelease();
        return &FPtr;
    }
    void **put_void() noexcept { return reinterpret_cast<void **>(put()); }

    // QueryInterface for U's identifier.
    template<class U>
    HRESULT As(ComPtr<U> &out) const
    {
        if (!FPtr) {
            out.reset();
            return E_POINTER;
        }
        return FPtr->QueryInterface(IidOf<U>(), out.put_void());
    }
    // The interface U of the same object, or an empty pointer when it does not have it.
    template<class U>
    ComPtr<U> As() const
    {
        ComPtr<U> out;
        As(out);
        return out;
    }

    template<class U>
    friend bool operator==(const ComPtr &a, const ComPtr<U> &b) noexcept
    {
        return a.get() == b.get();
    }
    friend bool operator==(const ComPtr &a, std::nullptr_t) noexcept { return a.FPtr == nullptr; }

private:
    void InternalAddRef() const noexcept
    {
        if (FPtr)
            FPtr->AddRef();
    }
    void InternalRelease() noexcept
    {
        if (T *p = std::exchange(FPtr, nullptr))
            p->Release();
    }

    T *FPtr = nullptr;
};

namespace UnknownDetail {
template<class I>
void *FindInterface(I *object, const GUID &iid)
{
    if (iid == IidOf<I>())
        return object;
    if constexpr (requires { typename I::Parent; })
        return FindInterface<typename I::Parent>(object, iid);
    else
        return nullptr;
}

template<class First, class...>
struct FirstOf
{
    using Type = First;
};
} // namespace UnknownDetail

// The reference-counted base of objects that implement interfaces. The derived class lists the
// interfaces it implements: `class TFoo : public TInterfacedObject<IFoo, IBar>`. Its interface
// table answers IUnknown, each listed interface and their Parent chains; a class that answers for
// more (an aggregated object, say) overrides GetInterface and calls the inherited one.
// The count is atomic, so references may be taken and dropped on any thread; the object deletes
// itself when the count falls to zero. Construction is guarded: the count starts at 1, so that a
// constructor may hand out references to the object (a ComPtr to itself, say) and drop them
// without destroying it; MakeCom hands the object to a ComPtr and then drops that guard. Create
// interfaced objects with MakeCom.
template<class... Interfaces>
class TInterfacedObject : public Interfaces...
{
    static_assert(sizeof...(Interfaces) > 0, "an interfaced object implements some interface");

public:
    TInterfacedObject(const TInterfacedObject &) = delete;
    TInterfacedObject &operator=(const TInterfacedObject &) = delete;

    HRESULT QueryInterface(const GUID &iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = GetInterface(iid);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG count = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete this;
        return count;
    }
    ULONG RefCount() const { return FRefCount.load(std::memory_order_relaxed); }
    // Drops the construction guard; called once, by MakeCom, with the first reference held.
    void AfterConstruction() { FRefCount.fetch_sub(1, std::memory_order_release); }

protected:
    TInterfacedObject() = default;
    virtual ~TInterfacedObject() = default;

    // The interface pointer for iid without AddRef, or nullptr.
    virtual void *GetInterface(const GUID &iid)
    {
        using Primary = typename UnknownDetail::FirstOf<Interfaces...>::Type;
        if (iid == IID_IUnknown)
            return static_cast<IUnknown *>(static_cast<Primary *>(this));
        void *found = nullptr;
        ((found = UnknownDetail::FindInterface<Interfaces>(static_cast<Interfaces *>(this), iid))
         || ...);
        return found;
    }

private:
    std::atomic<ULONG> FRefCount{1};
};

// Creates an interfaced object and returns its first reference.
template<class T, class... Args>
ComPtr<T> MakeCom(Args &&...args)
{
    ComPtr<T> object(new T(std::forward<Args>(args)...));
    if constexpr (requires { object->AfterConstruction(); })
        object->AfterConstruction();
    return object;
}
