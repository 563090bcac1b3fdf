#pragma once
#include <glib-object.h>

#include <utility>

namespace kelmor::framework::gtk {

// Owns one reference of a GObject.
template <typename T>
class GRef {
  public:
    GRef() = default;
    // Takes over a reference the caller owns (transfer full).
    static GRef adopt(T* object) {
        GRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own (transfer none).
    static GRef share(T* object) {
        if (object)
            g_object_ref(object);
        return adopt(object);
    }
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (object_)
            g_object_unref(object_);
        object_ = nullptr;
    }

  private:
    T* object_ = nullptr;
};

}  // namespace kelmor::framework::gtk
