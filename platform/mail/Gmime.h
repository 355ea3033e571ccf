// Owners for GMime's reference-counted objects, and its one-time initialisation.
#pragma once

#include <gmime/gmime.h>

#include <memory>

namespace mailsys {

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// A new reference to `object`, for keeping a part alive beyond its parent's owner.
template <class T>
GPtr<T> Ref(T* object) {
  if (object) g_object_ref(object);
  return GPtr<T>(object);
}

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// Initialises GMime and libxml2 once per process; cheap to call again.
void EnsureLibraries();

// Parser options shared by every parse: loose compliance and the fallback charsets for raw 8-bit
// text (UTF-8 first, then ISO-8859-2, the usual charset of Polish mail).
GMimeParserOptions* ParserOptions();

}  // namespace mailsys
