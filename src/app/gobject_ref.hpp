// Owning references for GLib's reference-counted types: one move-only
// template, GRef, with a traits type per family saying how to take and drop
// a reference. Plus owners for plain GLib memory and errors.
#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>

namespace vesk::app {

/// One reference to a T, dropped when the owner goes. adopt() takes over a
/// reference the caller holds (a constructor's or a `_finish`'s result);
/// ref() takes a new one; release() hands the reference back to the caller.
template <class T, class Traits>
class GRef {
public:
    GRef() noexcept = default;
    [[nodiscard]] static GRef adopt(T* held) noexcept { return GRef(held); }
    [[nodiscard]] static GRef ref(T* borrowed) noexcept {
        if (borrowed != nullptr) Traits::ref(borrowed);
        return GRef(borrowed);
    }
    GRef(GRef&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef() { reset(); }

    [[nodiscard]] T* get() const noexcept { return held_; }
    explicit operator bool() const noexcept { return held_ != nullptr; }
    /// Gives the reference to the caller, who must drop it.
    [[nodiscard]] T* release() noexcept { return std::exchange(held_, nullptr); }
    /// Drops the reference held (if any) and holds `held` instead.
    void reset(T* held = nullptr) noexcept {
        if (T* old = std::exchange(held_, held)) Traits::unref(old);
    }

private:
    explicit GRef(T* held) noexcept : held_(held) {}
    T* held_ = nullptr;
};

struct GObjectTraits {
    static void ref(gpointer object) { g_object_ref(object); }
    static void unref(gpointer object) { g_object_unref(object); }
};
template <class T>
using GObjectRef = GRef<T, GObjectTraits>;

struct GVariantTraits {
    static void ref(GVariant* value) { g_variant_ref(value); }
    static void unref(GVariant* value) { g_variant_unref(value); }
};
using GVariantRef = GRef<GVariant, GVariantTraits>;

struct GBytesTraits {
    static void ref(GBytes* bytes) { g_bytes_ref(bytes); }
    static void unref(GBytes* bytes) { g_bytes_unref(bytes); }
};
using GBytesRef = GRef<GBytes, GBytesTraits>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
    void operator()(GError* error) const { if (error) g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace vesk::app
