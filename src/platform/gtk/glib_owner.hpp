#pragma once
// Owners for what GLib hands over: each releases what it holds once, when it goes, so that an
// early return cannot leak it and no path releases it twice. GLib only: the web-process
// extension uses them too.

#include <glib-object.h>

#include <memory>

namespace zunelo::platform::gtk {

// Releases with GLib's own function for the type.
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* value) const {
    Release(value);
  }
};

// An owned T released by Release: GOwned<WebKitUserScript, webkit_user_script_unref>.
template <typename T, auto Release>
using GOwned = std::unique_ptr<T, ReleaseWith<Release>>;

// A reference to a GObject (or any type derived from it).
template <typename T>
using GObjectPtr = GOwned<T, g_object_unref>;
using GCharPtr = GOwned<gchar, g_free>;
using GStrvPtr = GOwned<gchar*, g_strfreev>;
using GErrorPtr = GOwned<GError, g_error_free>;
using GBytesPtr = GOwned<GBytes, g_bytes_unref>;
using GVariantPtr = GOwned<GVariant, g_variant_unref>;
using GVariantIterPtr = GOwned<GVariantIter, g_variant_iter_free>;
using GUriPtr = GOwned<GUri, g_uri_unref>;
// The list only: its elements stay their owner's (g_list_copy of a list someone else holds).
using GListPtr = GOwned<GList, g_list_free>;

// A reference of our own to an object someone else holds.
template <typename T>
GObjectPtr<T> take_ref(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// The value of a string property (read through varargs, so no out() for it).
inline GCharPtr string_property(gpointer object, const char* name) {
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  return GCharPtr(value);
}

// GLib's destroy notify for data handed over as `new T`: GLib calls it untyped when it lets the
// data go, and it deletes the data as the T it is.
template <typename T>
void delete_as(gpointer data) {
  delete static_cast<T*>(data);
}

// An out-parameter (GError**, gchar**, GVariantIter**) whose value the owner takes at the end
// of the full expression: call(out(error)). Only a value the call stored replaces what the
// owner holds, so `a(out(e)) && b(out(e))` keeps the error of whichever call failed.
template <typename Owner>
class OutParam {
 public:
  explicit OutParam(Owner& owner) : owner_(owner) {}
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;
  ~OutParam() {
    if (value_) owner_.reset(value_);
  }
  operator typename Owner::pointer *() { return &value_; }

 private:
  Owner& owner_;
  typename Owner::pointer value_ = nullptr;
};

template <typename Owner>
OutParam<Owner> out(Owner& owner) {
  return OutParam<Owner>(owner);
}

}  // namespace zunelo::platform::gtk
