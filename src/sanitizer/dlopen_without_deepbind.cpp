// Sanitizer builds only (CMake adds this file to every executable then).
// The OCR runtime's thread library loads a helper with RTLD_DEEPBIND, which the
// address sanitizer refuses outright (a library bound that way would bypass its
// interceptors). This dlopen comes first in symbol lookup, drops the flag and hands
// over to the next one: the sanitizer's own, then the C library's. Loaded libraries
// also stay mapped until exit, so that a leak report names the library it comes
// from (the runtime loads and unloads its model readers on demand).
#if defined(__linux__)
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>

extern "C" void* dlopen(const char* file, int mode)
{
    using Dlopen = void* (*)(const char*, int);
    static const Dlopen next = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
    return next(file, (mode & ~RTLD_DEEPBIND) | RTLD_NODELETE);
}
#endif
