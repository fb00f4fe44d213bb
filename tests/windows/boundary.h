// The binary boundary as a host declares it, written from the published boundary alone (slot
// tables, GUIDs, records, the Windows x64 rules): no header of the project's runtime is included. Shared by
// the host built for the MSVC ABI (msvc_host.cpp, clang --target=x86_64-pc-windows-msvc) and
// the Linux reference (linux_reference.cpp, g++), so it uses nothing beyond the compiler's
// freestanding headers.
//
// The Windows x64 rules a host follows here: interfaces are single-inheritance chains of pure
// virtual functions in slot order, every placeholder has a name of its own and no interface
// has two functions of one name (MSVC groups overloads), no destructor is declared, records
// cross by pointer except Point and Size (8 bytes, one register on both compilers), bool is
// read in its low byte only, 64-bit values are int64_t (long is 4 bytes on Windows).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace boundary {

struct Guid {
    uint32_t a;
    uint16_t b, c;
    uint8_t d[8];
};
static_assert(sizeof(Guid) == 16, "Guid is 16 bytes");

inline bool same(const Guid& x, const Guid& y) {
    const auto* p = reinterpret_cast<const uint8_t*>(&x);
    const auto* q = reinterpret_cast<const uint8_t*>(&y);
    for (size_t i = 0; i < sizeof(Guid); ++i)
        if (p[i] != q[i]) return false;
    return true;
}

inline constexpr Guid kUnknown = {0, 0, 0xC000, {0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kFactory = {
    0x9A7904B7, 0x7F7F, 0x4D61, {0xB5, 0x58, 0xC1, 0xA6, 0x69, 0x5B, 0xB6, 0x38}};
inline constexpr Guid kFactory2 = {
    0x91C3D2EE, 0xC701, 0x4F35, {0x91, 0xA6, 0x09, 0x4D, 0xC7, 0xE0, 0x59, 0x76}};
inline constexpr Guid kAudioHost = {
    0x4F1B532F, 0x3C46, 0x4927, {0xA4, 0x98, 0x61, 0x48, 0x67, 0x42, 0x5B, 0xE7}};
inline constexpr Guid kPlugin = {
    0x2B0DFC7E, 0xA539, 0x49CD, {0xB7, 0x2D, 0x32, 0xFF, 0x9D, 0xF0, 0xD9, 0xE4}};
inline constexpr Guid kPlugin2 = {
    0x1E07E3E8, 0x8118, 0x457F, {0xA6, 0x3C, 0xD4, 0xF2, 0x82, 0xA0, 0xF5, 0x19}};
inline constexpr Guid kUserInterface = {
    0xCACB3203, 0x4A57, 0x4209, {0x9E, 0x00, 0x0C, 0x4B, 0x95, 0x04, 0x57, 0xF6}};
inline constexpr Guid kUserInterface2B = {
    0x9CD06775, 0xF5C2, 0x4321, {0x81, 0x2D, 0x09, 0x58, 0x15, 0x32, 0x94, 0xB8}};
inline constexpr Guid kGraphics2 = {
    0x4540C6EE, 0x98AB, 0x4C79, {0xB8, 0x57, 0x66, 0xAE, 0x64, 0x24, 0x91, 0x25}};
inline constexpr Guid kGuiHost = {
    0x174F9DDC, 0x1850, 0x40DB, {0xBA, 0xF0, 0xE0, 0xB4, 0x1D, 0x07, 0x96, 0x45}};
inline constexpr Guid kGuiHost2 = {
    0xDE009D92, 0xE281, 0x4F92, {0x99, 0x96, 0x20, 0x0F, 0x49, 0x69, 0x00, 0x28}};
inline constexpr Guid kGraphicsHost = {
    0xE394AF51, 0xC4D0, 0x4885, {0x84, 0xF1, 0x96, 0x3C, 0xA8, 0x18, 0x29, 0x64}};
inline constexpr Guid kComposited = {
    0x0157347B, 0x3FD3, 0x4CEE, {0x94, 0x7E, 0x88, 0xF6, 0x94, 0x34, 0x92, 0x54}};
inline constexpr Guid kCompositedHost = {
    0x2A3F4D28, 0x52C5, 0x4A31, {0xBF, 0x85, 0xB7, 0x98, 0x53, 0x26, 0x5F, 0x65}};

// Event record of process (40 bytes).
struct Event {
    int32_t time, type, pinId, size;
    int32_t data[2];
    char* extraData;
    Event* next;
};
static_assert(sizeof(Event) == 40, "MpEvent is 40 bytes");
inline constexpr int32_t kEventPinSet = 100;
inline constexpr int32_t kEventStreamingStart = 101;
inline constexpr int32_t kEventStreamingStop = 102;
inline constexpr int32_t kEventGraphStart = 104;

struct FontInfo {
    uint32_t colour; // 0x00BBGGRR
    int32_t height;
    uint32_t flags; // 0x8 centre, 0x10 right
    int32_t reserved[5];
};
static_assert(sizeof(FontInfo) == 32, "FontInfo is 32 bytes");

struct Point {
    float x, y;
};
struct Size {
    float width, height;
};
struct Rect {
    float left, top, right, bottom;
};
static_assert(sizeof(Point) == 8 && sizeof(Size) == 8, "Point and Size go by value in one register");

struct Unknown {
    virtual int32_t queryInterface(const Guid& iid, void** out) = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;
};

struct Factory : Unknown {
    virtual int32_t createInstance(const char16_t* id, int32_t subtype, Unknown* host, void** out) = 0;
    virtual int32_t getSdkInformation(int32_t* version, int32_t capacity, char16_t* text) = 0;
};
struct Factory2 : Factory {
    virtual int32_t createInstance2(const char16_t* id, int32_t subtype, void** out) = 0;
};

// Audio modules. The earlier edition's slot 6 takes three int32_t, the newest one's a pointer
// last; the host never calls it.
struct Plugin : Unknown {
    virtual int32_t open() = 0;
    virtual int32_t setBuffer(int32_t pinId, float* buffer) = 0;
    virtual int32_t process(int32_t count, const Event* events) = 0;
    virtual int32_t receiveMessage(int32_t, int32_t, const void*) = 0;
};
struct Plugin2 : Unknown {
    virtual int32_t setHost(Unknown* host) = 0;
    virtual int32_t open() = 0;
    virtual int32_t setBuffer(int32_t pinId, float* buffer) = 0;
    virtual int32_t process(int32_t count, const Event* events) = 0;
    virtual int32_t receiveMessage(int32_t, int32_t, const void*) = 0;
};

struct AudioHost : Unknown {
    virtual int32_t setPin(int32_t time, int32_t pinId, int32_t size, const void* data) = 0;
    virtual int32_t setPinStreaming(int32_t time, int32_t pinId, bool streaming) = 0;
    virtual int32_t sleep() = 0;
    virtual int32_t audioPlaceholder6() = 0;
    virtual int32_t getBlockSize(int32_t* size) = 0;
    virtual int32_t getSampleRate(float* rate) = 0;
    virtual int32_t getHandle(int32_t* handle) = 0;
    virtual int32_t audioPlaceholder10() = 0;
    virtual int32_t audioPlaceholder11() = 0;
    virtual int32_t audioPlaceholder12() = 0;
    virtual int32_t audioPlaceholder13() = 0;
    virtual int32_t audioPlaceholder14() = 0;
    virtual int32_t audioPlaceholder15() = 0;
    virtual int32_t allocateSharedMemory(const char16_t* name, void** block, float, int32_t size,
                                         int32_t* needInitialise) = 0;
};

// GUI modules.
struct UserInterface : Unknown { // legacy, subtype 1
    virtual int32_t initialize() = 0;
    virtual int32_t setPinValue(int32_t pinId, int32_t tag, int32_t size, const void* data) = 0;
    virtual int32_t notifyPin(int32_t pinId, int32_t tag) = 0;
    virtual int32_t legacyReserved6(int32_t, int32_t, int32_t) = 0;
    virtual int32_t legacyReserved7() = 0;
    virtual int32_t legacyReserved8(int32_t) = 0;
};
struct UserInterface2B : Unknown { // newest, subtype 2
    virtual int32_t setHost(Unknown* host) = 0;
    virtual int32_t initialize() = 0;
    virtual int32_t setPinValue(int32_t pinId, int32_t tag, int32_t size, const void* data) = 0;
    virtual int32_t reserved6() = 0;
    virtual int32_t reserved7() = 0;
    virtual int32_t reserved8() = 0;
    virtual int32_t reserved9() = 0;
    virtual int32_t notifyPin(int32_t pinId, int32_t tag) = 0;
};
struct Graphics2 : Unknown {
    virtual int32_t measure(Size available, Size* desired) = 0;
    virtual int32_t arrange(const Rect* finalRect) = 0;
    virtual int32_t render(Unknown* context) = 0;
    virtual int32_t onPointerDown(int32_t flags, Point point) = 0;
    virtual int32_t onPointerMove(int32_t flags, Point point) = 0;
    virtual int32_t onPointerUp(int32_t flags, Point point) = 0;
    virtual int32_t hitTest(Point point) = 0;
    virtual int32_t graphicsReserved10() = 0;
};
struct Composited : Unknown {
    virtual int32_t paint(int32_t dc) = 0;
    virtual int32_t measure(int32_t width, int32_t height, int32_t* desired) = 0;
    virtual int32_t arrange(int32_t top, int32_t bottom, int32_t left, int32_t right) = 0;
    virtual int32_t compositedReserved6() = 0;
    virtual int32_t compositedReserved7() = 0;
    virtual int32_t onMouseDown(int32_t flags, int32_t x, int32_t y) = 0;
    virtual int32_t onMouseMove(int32_t flags, int32_t x, int32_t y) = 0;
    virtual int32_t onMouseUp(int32_t flags, int32_t x, int32_t y) = 0;
};

struct GuiHost : Unknown {
    virtual int32_t setPin(int32_t pinId, int32_t size, const void* data, int32_t tag) = 0;
    virtual int32_t guiPlaceholder4() = 0;
    virtual int32_t guiPlaceholder5() = 0;
    virtual int32_t guiPlaceholder6() = 0;
    virtual int32_t guiPlaceholder7() = 0;
    virtual int32_t getFontInfo(const char16_t* style, FontInfo* info, void** font) = 0;
};
struct GuiHost2 : Unknown {
    virtual int32_t setPin(int32_t pinId, int32_t size, const void* data, int32_t tag) = 0;
    virtual int32_t gui2Placeholder4() = 0;
    virtual int32_t gui2Placeholder5() = 0;
    virtual int32_t gui2Placeholder6() = 0;
    virtual int32_t gui2Placeholder7() = 0;
    virtual int32_t findResourceUri(const char* name, const char* type, Unknown* result) = 0;
    virtual int32_t openUri(const char* uri, Unknown** stream) = 0;
};
struct GraphicsHost : Unknown {
    virtual int32_t graphicsHostPlaceholder3() = 0;
    virtual int32_t getDrawingFactory(Unknown** factory) = 0;
    virtual int32_t invalidateRect(const Rect* rect) = 0;
    virtual int32_t graphicsHostPlaceholder6() = 0;
    virtual int32_t setCapture() = 0;
    virtual int32_t getCapture(int32_t* captured) = 0;
    virtual int32_t releaseCapture() = 0;
};
struct CompositedHost : Unknown {
    virtual int32_t setCapture() = 0;
    virtual int32_t getCapture(int32_t* captured) = 0;
    virtual int32_t releaseCapture() = 0;
    virtual int32_t invalidateRect(const int32_t* rect) = 0;
};

using GetFactory = int32_t (*)(void**);

} // namespace boundary
