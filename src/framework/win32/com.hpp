#pragma once
// The little of COM the window host needs, without WRL: an owning interface pointer, reference
// counted objects of our own and the handlers that WebView2 calls back.
// Winsock before windows.h, as asio (included along with the framework) needs it.
#include <winsock2.h>

#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kelmor::framework::win32 {

// Holds one reference to a COM object and releases it when dropped.
template <typename T>
class ComRef {
  public:
    ComRef() = default;
    // Takes over a reference the caller owns (an [out] parameter's).
    static ComRef adopt(T* object) {
        ComRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static ComRef share(T* object) {
        if (object)
            object->AddRef();
        return adopt(object);
    }
    ComRef(const ComRef& other) : object_(other.object_) {
        if (object_)
            object_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComRef() { reset(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (object_)
            std::exchange(object_, nullptr)->Release();
    }
    // For an [out] parameter: drops what it held first.
    T** put() {
        reset();
        return &object_;
    }
    // The same object seen through another of its interfaces, or empty.
    template <typename U>
    ComRef<U> query() const {
        ComRef<U> other;
        if (object_)
            object_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.put()));
        return other;
    }

  private:
    T* object_ = nullptr;
};

// IUnknown for an object of ours: `Base` is the interface it implements (or a class derived from
// the interfaces), and it answers QueryInterface for `Answered`; the first one also stands for
// IUnknown. Made with make_com().
template <typename Base, typename... Answered>
class ComObject : public Base {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == __uuidof(IUnknown)) {
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            (void)((iid == __uuidof(Answered) && (*out = static_cast<Answered*>(this))) || ...);
        }
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;

  private:
    using First = std::tuple_element_t<0, std::tuple<Answered...>>;
    std::atomic<ULONG> references_{1};
};

// A new object of ours, held by its first reference.
template <typename T, typename Interface = T, typename... Args>
ComRef<Interface> make_com(Args&&... args) {
    return ComRef<Interface>::adopt(new T(std::forward<Args>(args)...));
}

namespace detail {
template <typename Method>
struct InvokeOf;
template <typename Class, typename... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> {
    using Function = std::function<HRESULT(Args...)>;
    template <typename Interface>
    class Handler final : public ComObject<Interface, Interface> {
      public:
        explicit Handler(Function function) : function_(std::move(function)) {}
        HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

      private:
        Function function_;
    };
};
}  // namespace detail

// A WebView2 handler interface (one Invoke method) that calls `function` with Invoke's arguments.
template <typename Interface, typename Function>
ComRef<Interface> make_handler(Function function) {
    using Invoke = detail::InvokeOf<decltype(&Interface::Invoke)>;
    using Handler = typename Invoke::template Handler<Interface>;
    return make_com<Handler, Interface>(typename Invoke::Function(std::move(function)));
}

// A text that the callee allocated with CoTaskMemAlloc ([out] LPWSTR), freed when dropped.
class CoTaskText {
  public:
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { CoTaskMemFree(text_); }
    LPWSTR* put() {
        CoTaskMemFree(std::exchange(text_, nullptr));
        return &text_;
    }
    std::wstring_view view() const {
        return text_ ? std::wstring_view(text_) : std::wstring_view();
    }

  private:
    LPWSTR text_ = nullptr;
};

// A copy of `text` in CoTaskMemAlloc'ed memory, as an [out] LPWSTR hands it to the caller.
inline HRESULT co_task_copy(std::wstring_view text, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out)
        return E_OUTOFMEMORY;
    text.copy(*out, text.size());
    (*out)[text.size()] = L'\0';
    return S_OK;
}

}  // namespace kelmor::framework::win32
