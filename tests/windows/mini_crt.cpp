// The little C and C++ runtime the MSVC-ABI host needs, on kernel32 alone: the host links no
// C runtime, so that nothing but the code written here and the system DLLs stands between
// it and the libraries under test.
#include "win32.h"

extern "C" {

// The compiler's marker that floating point is used.
int _fltused = 0;

// Compiled with -ffreestanding: these loops are not turned back into calls of themselves.
void* memset(void* to, int value, size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    for (size_t i = 0; i < n; ++i)
        t[i] = static_cast<unsigned char>(value);
    return to;
}
void* memcpy(void* to, const void* from, size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < n; ++i)
        t[i] = f[i];
    return to;
}
void* memmove(void* to, const void* from, size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    if (t < f)
        for (size_t i = 0; i < n; ++i)
            t[i] = f[i];
    else
        for (size_t i = n; i > 0; --i)
            t[i - 1] = f[i - 1];
    return to;
}
int memcmp(const void* a, const void* b, size_t n) {
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}

// A call of a pure virtual function: an error of this host.
int _purecall() {
    ExitProcess(3);
}

} // extern "C"

void* operator new(size_t size) {
    void* p = HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
    if (p == nullptr) ExitProcess(4);
    return p;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    operator delete(p);
}
