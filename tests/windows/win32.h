// The few Windows functions the MSVC-ABI host calls, declared from their documentation: the
// host is built without the Windows SDK and without a C runtime. Each is imported from its
// system DLL through an import library made from win32_*.def by llvm-dlltool.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Handle types are plain opaque pointers, so the compiler does not catch one handle kind passed
// where another is expected.
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HDC;
typedef void* HGDIOBJ;
typedef void* HBITMAP;
typedef void* HFONT;
typedef void* HRSRC;
typedef void* HGLOBAL;
typedef int BOOL;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int32_t LONG;
typedef wchar_t WCHAR;
// GetProcAddress answers this generic pointer, and callers must cast it to the export's real
// function type before calling it.
typedef int64_t (*FARPROC)();

// Every WCHAR string passed to the W functions must be UTF-16, so this stops the build on targets
// whose wchar_t is four bytes.
static_assert(sizeof(wchar_t) == 2, "the MSVC ABI: wchar_t is one UTF-16 unit");

// x64 has one calling convention: no WINAPI keyword is needed.
#define WINAPI
// Imported calls go through the import address table that the loader fills from the import
// library.
#define IMPORT __declspec(dllimport)

// kernel32
IMPORT HMODULE WINAPI LoadLibraryW(const WCHAR* name);
// With kLoadAsDatafile or kLoadAsImageResource, the module is mapped without running its entry
// point, so its resources can be read without running library code.
IMPORT HMODULE WINAPI LoadLibraryExW(const WCHAR* name, HANDLE file, DWORD flags);
IMPORT FARPROC WINAPI GetProcAddress(HMODULE module, const char* name);
IMPORT BOOL WINAPI FreeLibrary(HMODULE module);
IMPORT HMODULE WINAPI GetModuleHandleW(const WCHAR* name);
IMPORT HRSRC WINAPI FindResourceW(HMODULE module, const WCHAR* name, const WCHAR* type);
// Here the type comes before the name, the reverse of FindResourceW.
IMPORT HRSRC WINAPI FindResourceExW(HMODULE module, const WCHAR* type, const WCHAR* name, WORD language);
IMPORT HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
// The pointer points into the mapped module and stays valid only until FreeLibrary.
IMPORT void* WINAPI LockResource(HGLOBAL data);
IMPORT DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
IMPORT DWORD WINAPI GetLastError();
IMPORT HANDLE WINAPI GetStdHandle(DWORD which);
IMPORT BOOL WINAPI WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
IMPORT BOOL WINAPI ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void* overlapped);
IMPORT HANDLE WINAPI CreateFileW(const WCHAR* name, DWORD access, DWORD share, void* security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile);
IMPORT BOOL WINAPI CloseHandle(HANDLE handle);
IMPORT __declspec(noreturn) void WINAPI ExitProcess(unsigned code);
IMPORT HANDLE WINAPI GetProcessHeap();
// Without extra flags, HeapAlloc answers null on failure.
IMPORT void* WINAPI HeapAlloc(HANDLE heap, DWORD flags, size_t size);
IMPORT BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, void* block);
IMPORT void WINAPI Sleep(DWORD ms);
IMPORT const WCHAR* WINAPI GetCommandLineW();
IMPORT uint64_t WINAPI GetTickCount64();

// user32
IMPORT BOOL WINAPI GetKeyboardState(BYTE* state);
// This sets the calling thread's key-state table, which GetKeyState then reports.
IMPORT BOOL WINAPI SetKeyboardState(BYTE* state);
IMPORT int16_t WINAPI GetKeyState(int key);

// gdi32
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // The one-entry trailing array keeps the documented layout.
    DWORD bmiColors[1];
};
// biSize must carry this size, and gdi32 reads the fields at these offsets.
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER");

IMPORT HDC WINAPI CreateCompatibleDC(HDC dc);
IMPORT BOOL WINAPI DeleteDC(HDC dc);
// On success, `bits` receives the pixel memory, which the host can read directly.
IMPORT HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits,
                                       HANDLE section, DWORD offset);
IMPORT HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
IMPORT BOOL WINAPI DeleteObject(HGDIOBJ object);
// GDI may batch drawing calls, so this must run before the DIB section's pixels are read.
IMPORT BOOL WINAPI GdiFlush();
IMPORT HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight,
                                DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                                DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                                const WCHAR* face);

} // extern "C"

// Constants used.
inline constexpr DWORD kStdOutput = static_cast<DWORD>(-11);
inline constexpr DWORD kLoadAsDatafile = 0x00000002;      // LOAD_LIBRARY_AS_DATAFILE
inline constexpr DWORD kLoadAsImageResource = 0x00000020; // LOAD_LIBRARY_AS_IMAGE_RESOURCE
inline constexpr DWORD kGenericRead = 0x80000000;
inline constexpr DWORD kFileShareRead = 0x00000001;
inline constexpr DWORD kOpenExisting = 3;
inline constexpr int kVkShift = 0x10;
// This is the Shift flag in mouse-event flags on Windows, where Linux uses 0x10000.
inline constexpr int32_t kMkShift = 0x0004; // MK_SHIFT, the flag of Windows mouse messages
// An integer ID below 0x10000 takes the place of a string pointer, and the resource functions tell
// it apart by its zero high bits.
inline const WCHAR* rtRcdata() {            // RT_RCDATA, MAKEINTRESOURCE(10)
    return reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(10));
}
// CreateFileW answers this value on failure, not null.
inline HANDLE invalidHandle() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}
