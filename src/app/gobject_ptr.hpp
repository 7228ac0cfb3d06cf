// Owning wrappers for GLib and GObject resources.
#pragma once

#include <memory>

#include <glib-object.h>

namespace vesk::app {

struct GObjectUnref {
    // A unique_ptr never calls its deleter on null, so this test matters only for direct calls,
    // where g_object_unref would log a critical warning.
    void operator()(gpointer object) const { if (object) g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// For memory GLib allocated; g_free accepts null, so no test is needed here.
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
    void operator()(GError* error) const { if (error) g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { if (bytes) g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace vesk::app
