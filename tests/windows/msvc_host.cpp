// A host built for the MSVC ABI (clang --target=x86_64-pc-windows-msvc, lld-link, no SDK and
// no C runtime) that proves the Windows DLLs under Wine:
//
//   pq_msvc_host.exe <plugin dir> <reference dir>
//
// For each of the ten DLLs it reads the descriptions from the RCDATA resource PQ_PLUGIN_XML
// with the file mapped as data (no library code runs), loads the DLL from its file with
// LoadLibraryW and checks its export and import tables in memory (MP_GetFactory the only
// export, system DLLs the only imports), then runs the scenario (scenario.h): every described
// module through both factory editions, audio modules block by block, GUI modules' pins, the
// two composited faces painted into a memory device context whose pixels are checked, Shift
// given through the keyboard state. Its trace is compared with the Linux build's
// (<reference dir>/trace.bin, written by windows_reference), floats within rounding.
// Exit code 0 when everything held.
#include "scenario.h"
#include "win32.h"

namespace {

using scenario::Bytes;
using scenario::join;
using scenario::length;

void writeOut(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(kStdOutput), text, static_cast<DWORD>(length(text)), &written, nullptr);
}

// A path as the W functions take it. Unix paths (as CTest passes them) go through Wine's Z:
// drive, which maps the Unix root.
struct WidePath {
    WCHAR text[320] = {};
    size_t n = 0;
    void add(const char* ascii) {
        if (n == 0 && ascii[0] == '/') add("Z:");
        for (; *ascii != '\0' && n + 1 < 320; ++ascii)
            text[n++] = *ascii == '/' ? L'\\' : static_cast<WCHAR>(static_cast<unsigned char>(*ascii));
        text[n] = 0;
    }
    void add(const WCHAR* wide) {
        for (; *wide != 0 && n + 1 < 320; ++wide)
            text[n++] = *wide == L'/' ? L'\\' : *wide;
        text[n] = 0;
    }
};

bool readFile(const WCHAR* path, Bytes& out) {
    const HANDLE file = CreateFileW(path, kGenericRead, kFileShareRead, nullptr, kOpenExisting, 0, nullptr);
    if (file == invalidHandle()) return false;
    uint8_t chunk[2048];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0)
        out.append(chunk, got);
    CloseHandle(file);
    return ok;
}

bool writeFile(const WCHAR* path, const void* data, size_t size) {
    const HANDLE file =
        CreateFileW(path, 0x40000000 /* GENERIC_WRITE */, 0, nullptr, 2 /* CREATE_ALWAYS */, 0, nullptr);
    if (file == invalidHandle()) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) != 0 && written == size;
    CloseHandle(file);
    return ok;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool equalNoCase(const char* a, const char* b) {
    while (*a != '\0' && lowerAscii(*a) == lowerAscii(*b))
        ++a, ++b;
    return *a == *b;
}

// ---- the PE image of a loaded DLL ----------------------------------------------------

uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Checks the export table (MP_GetFactory alone) and the import table (system DLLs only) of
// the image the loader mapped at `base`.
void checkImage(scenario::Platform& platform, const char* library, HMODULE module) {
    const auto* base = static_cast<const uint8_t*>(module);
    const uint8_t* nt = base + u32(base + 0x3C);
    const uint8_t* optional = nt + 24;
    char line[300];
    if (u32(nt) != 0x00004550 || (optional[0] | optional[1] << 8) != 0x20B) {
        join(line, sizeof line, library, ": not a PE32+ image");
        platform.fail(line);
        return;
    }
    const uint8_t* directories = optional + 112; // PE32+: data directories after 112 bytes
    // Exports: one function, one name, MP_GetFactory.
    const uint32_t exportRva = u32(directories + 0);
    if (exportRva == 0) {
        join(line, sizeof line, library, ": no export table");
        platform.fail(line);
    } else {
        const uint8_t* exports = base + exportRva;
        const uint32_t functions = u32(exports + 20), names = u32(exports + 24);
        const char* first =
            names > 0 ? reinterpret_cast<const char*>(base + u32(base + u32(exports + 32))) : "";
        if (functions != 1 || names != 1 || !scenario::equal(first, "MP_GetFactory")) {
            char count[24];
            scenario::formatInt(count, names);
            join(line, sizeof line, library, ": exports ", count, " names, the first ", first);
            platform.fail(line);
        }
    }
    // Imports: system DLLs only (users have no MinGW runtime DLLs).
    const char* allowed[] = {"KERNEL32.dll", "msvcrt.dll", "USER32.dll", "GDI32.dll", "gdiplus.dll"};
    const uint32_t importRva = u32(directories + 8);
    for (const uint8_t* d = base + importRva; importRva != 0 && u32(d + 12) != 0; d += 20) {
        const char* name = reinterpret_cast<const char*>(base + u32(d + 12));
        bool ok = false;
        for (const char* a : allowed)
            ok = ok || equalNoCase(name, a);
        if (!ok) {
            join(line, sizeof line, library, ": imports ", name);
            platform.fail(line);
        }
    }
}

// ---- faces -----------------------------------------------------------------------------

// The reference record of a face: what it asked of the drawing services on Linux.
struct FaceCalls {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

bool findFace(const Bytes& faces, const char* label, FaceCalls& out) {
    size_t at = 0;
    const size_t n = length(label);
    while (at + 12 <= faces.size()) {
        const uint32_t labelSize = u32(faces.data() + at + 4);
        const uint8_t* name = faces.data() + at + 8;
        const uint32_t size = u32(name + labelSize);
        const uint8_t* data = name + labelSize + 4;
        if (labelSize == n) {
            bool same = true;
            for (size_t i = 0; same && i < n; ++i)
                same = name[i] == static_cast<uint8_t>(label[i]);
            if (same) {
                out = {data, size};
                return true;
            }
        }
        at = static_cast<size_t>(data - faces.data()) + size;
    }
    return false;
}

float f32(const uint8_t* p) {
    const uint32_t v = u32(p);
    float f;
    __builtin_memcpy(&f, &v, 4);
    return f;
}

// 0x00BBGGRR as the 0x00RRGGBB of a 32-bit DIB pixel.
uint32_t dibFromBgr(uint32_t c) {
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

int channelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        const int m = d < 0 ? -d : d;
        if (m > worst) worst = m;
    }
    return worst;
}

constexpr uint32_t kWhite = 0x00FFFFFF;

class Surface {
public:
    Surface(int32_t width, int32_t height) : w(width), h(height) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info = {};
        info.bmiHeader = {40, width, -height, 1, 32, 0, 0, 0, 0, 0, 0}; // top-down, BI_RGB
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, 0, &bits, nullptr, 0);
        pixels = static_cast<uint32_t*>(bits);
        if (dc != nullptr && bitmap != nullptr) old = SelectObject(dc, bitmap);
        for (int32_t i = 0; pixels != nullptr && i < w * h; ++i)
            pixels[i] = kWhite;
    }
    ~Surface() {
        if (old != nullptr) SelectObject(dc, old);
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (dc != nullptr) DeleteDC(dc);
    }
    bool ok() const { return pixels != nullptr && old != nullptr; }
    uint32_t at(int32_t x, int32_t y) const { return pixels[y * w + x] & 0xFFFFFF; }

    int32_t w, h;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* pixels = nullptr;
};

// The checks of one painted face against what it asked for on Linux.
class FaceCheck {
public:
    FaceCheck(scenario::Platform& p, const char* label, const Surface& s)
        : platform_(p), label_(label), s_(s) {}

    void fail(const char* what) {
        char line[400];
        join(line, sizeof line, label_, ": ", what);
        platform_.fail(line);
    }
    void check(const FaceCalls& calls) {
        const uint8_t* p = calls.data + 8;
        const uint8_t* end = calls.data + calls.size;
        bool onlyPixels = true, anyText = false;
        int32_t expectedPixels = 0;
        bool* marked = new bool[static_cast<size_t>(s_.w * s_.h)];
        for (int32_t i = 0; i < s_.w * s_.h; ++i)
            marked[i] = false;
        while (p + 4 <= end) {
            const uint32_t kind = u32(p);
            p += 4;
            if (kind == 1) {
                const auto x = static_cast<int32_t>(u32(p)), y = static_cast<int32_t>(u32(p + 4));
                const uint32_t colour = dibFromBgr(u32(p + 8));
                p += 12;
                if (x < 0 || y < 0 || x >= s_.w || y >= s_.h) continue; // clipped
                if (!marked[y * s_.w + x]) ++expectedPixels;
                marked[y * s_.w + x] = true;
                if (s_.at(x, y) != colour) fail("a pixel the face set has another colour");
            } else if (kind == 2) {
                onlyPixels = false;
                const uint32_t count = u32(p);
                checkFill(p + 4, count, p + 4 + 28 * count);
                p += 4 + 28 * count + 28 + 4;
            } else if (kind == 3) {
                onlyPixels = false;
                anyText = true;
                const uint32_t units = u32(p + 4);
                const uint8_t* rect = p + 8 + 2 * units;
                checkText(rect, u32(rect + 16), u32(rect + 20));
                p = rect + 24;
            } else {
                fail("an unknown call in the reference");
                break;
            }
        }
        delete[] marked;
        if (onlyPixels) {
            int32_t painted = 0;
            for (int32_t i = 0; i < s_.w * s_.h; ++i)
                painted += (s_.pixels[i] & 0xFFFFFF) != kWhite ? 1 : 0;
            if (painted != expectedPixels) fail("other pixels than the face set were painted");
            if (expectedPixels == 0) fail("the face set no pixel");
        }
        if (!anyText) { // no text: no pixel has either text colour
            for (int32_t i = 0; i < s_.w * s_.h; ++i) {
                const uint32_t c = s_.pixels[i] & 0xFFFFFF;
                if (c == dibFromBgr(0x0000C000) || c == 0x808080) {
                    fail("text was drawn where none was asked for");
                    break;
                }
            }
        }
    }

private:
    // The figure: the corners its steps round stay background, the others are filled; inside,
    // away from the edges and the text, every pixel has the gradient's colour at the pixel's
    // centre as GDI+ places it: on whole coordinates (PixelOffsetModeNone, GDI+'s default).
    void checkFill(const uint8_t* steps, uint32_t count, const uint8_t* brush) {
        float right = 0, bottom = 0, radius = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* s = steps + 28 * i;
            const float v0 = f32(s + 4), v1 = f32(s + 8), v2 = f32(s + 12), v3 = f32(s + 16);
            const bool arc = u32(s) == 2;
            const float x = arc ? v0 + v2 : (v0 > v2 ? v0 : v2);
            const float y = arc ? v1 + v3 : (v1 > v3 ? v1 : v3);
            if (x > right) right = x;
            if (y > bottom) bottom = y;
            if (arc && v2 / 2 > radius) radius = v2 / 2;
        }
        // Steps 0..3 are the corners clockwise from the top left (rounded_rectangle's figure).
        const int32_t r = static_cast<int32_t>(right) - 1, b = static_cast<int32_t>(bottom) - 1;
        const int32_t corners[4][2] = {{0, 0}, {r, 0}, {r, b}, {0, b}};
        for (uint32_t i = 0; i < 4 && i < count; ++i) {
            const bool rounded = u32(steps + 28 * i) == 2 && f32(steps + 28 * i + 12) >= 6;
            const uint32_t c = s_.at(corners[i][0], corners[i][1]);
            if (rounded && c != kWhite) fail("a rounded corner is filled");
            if (!rounded && c == kWhite) fail("a square corner is not filled");
        }
        const float x1 = f32(brush), y1 = f32(brush + 4), x2 = f32(brush + 8), y2 = f32(brush + 12);
        const uint32_t c1 = u32(brush + 16), c2 = u32(brush + 20);
        const float dx = x2 - x1, dy = y2 - y1, span = dx * dx + dy * dy;
        if ((c1 >> 24) != 0xFF || (c2 >> 24) != 0xFF || span <= 0) return; // opaque gradients only
        int32_t checked = 0;
        for (int32_t y = 2; y + 2 < static_cast<int32_t>(bottom); ++y) {
            for (int32_t x = static_cast<int32_t>(radius) + 2; x < s_.w / 2; ++x) {
                float t = ((static_cast<float>(x) - x1) * dx + (static_cast<float>(y) - y1) * dy) / span;
                t -= static_cast<float>(static_cast<int32_t>(t < 0 ? t - 1 : t)); // tile
                uint32_t expected = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const float a = static_cast<float>(c1 >> shift & 0xFF),
                                z = static_cast<float>(c2 >> shift & 0xFF);
                    expected |= static_cast<uint32_t>(a + (z - a) * t + 0.5f) << shift;
                }
                const int d = channelDifference(s_.at(x, y), expected);
                if (d > worstGradient) worstGradient = d;
                ++checked;
            }
        }
        if (checked == 0) fail("no pixel inside the figure to check");
        if (worstGradient > kGradientTolerance) {
            char n[24], line[96];
            scenario::formatInt(n, worstGradient);
            join(line, sizeof line, "the gradient is off by ", n, " in a channel");
            fail(line);
        }
    }

    // The text: pixels of its colour (the font is not antialiased), inside its rectangle and
    // placed as the format asks.
    void checkText(const uint8_t* rect, uint32_t format, uint32_t colourBgr) {
        const auto left = static_cast<int32_t>(u32(rect)), top = static_cast<int32_t>(u32(rect + 4));
        const auto right = static_cast<int32_t>(u32(rect + 8)), bottom = static_cast<int32_t>(u32(rect + 12));
        const uint32_t colour = dibFromBgr(colourBgr);
        int32_t count = 0, minX = s_.w, maxX = -1, minY = s_.h, maxY = -1;
        for (int32_t y = 0; y < s_.h; ++y)
            for (int32_t x = 0; x < s_.w; ++x)
                if (s_.at(x, y) == colour) {
                    ++count;
                    if (x < left || x >= right || y < top || y >= bottom) fail("text outside its rectangle");
                    minX = x < minX ? x : minX, maxX = x > maxX ? x : maxX;
                    minY = y < minY ? y : minY, maxY = y > maxY ? y : maxY;
                }
        if (count < 10) {
            fail("the text is missing");
            return;
        }
        const int32_t middleY2 = top + bottom, textY2 = minY + maxY + 1;
        if ((format & 0x4) != 0 && (textY2 - middleY2 > 8 || middleY2 - textY2 > 8))
            fail("the text is not centred vertically");
        if ((format & 0x2) != 0 && maxX < right - 8) fail("the text is not right-aligned");
        if ((format & 0x3) == 0 && minX > left + 8) fail("the text is not left-aligned");
        textPixels = count;
    }

    static constexpr int kGradientTolerance = 2; // rounding of GDI+'s interpolation and ours
    scenario::Platform& platform_;
    const char* label_;
    const Surface& s_;

public:
    int worstGradient = 0;
    int32_t textPixels = 0;
};

// Writes a face as a BMP file for people to look at.
void saveBitmap(const WCHAR* path, const Surface& s) {
    Bytes file;
    const uint32_t pixelBytes = static_cast<uint32_t>(s.w * s.h * 4);
    const uint8_t header[14] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    file.append(header, 14);
    uint32_t total = 54 + pixelBytes;
    __builtin_memcpy(file.data() + 2, &total, 4);
    const BITMAPINFOHEADER info = {40, s.w, -s.h, 1, 32, 0, pixelBytes, 0, 0, 0, 0};
    file.append(&info, sizeof info);
    file.append(s.pixels, pixelBytes);
    writeFile(path, file.data(), file.size());
}

// ---- the platform ----------------------------------------------------------------------

class WindowsPlatform final : public scenario::Platform {
public:
    WindowsPlatform(const char* pluginDir, const char* referenceDir, const Bytes& faces)
        : pluginDir_(pluginDir), referenceDir_(referenceDir), faces_(faces) {}

    boundary::GetFactory load(const char* library) override {
        char line[300];
        WidePath name;
        name.add(library);
        name.add(".dll");
        // Reading the descriptions loaded nothing as code.
        if (GetModuleHandleW(name.text) != nullptr) {
            join(line, sizeof line, library, ": loaded as code before LoadLibraryW");
            fail(line);
        }
        const HMODULE module = LoadLibraryW(path(library).text);
        if (module == nullptr) {
            char code[24];
            scenario::formatInt(code, GetLastError());
            join(line, sizeof line, library, ": LoadLibraryW failed, error ", code);
            fail(line);
            return nullptr;
        }
        if (count_ < 16) modules_[count_++] = module;
        checkImage(*this, library, module);
        return reinterpret_cast<boundary::GetFactory>(GetProcAddress(module, "MP_GetFactory"));
    }
    void unloadAll() override {
        while (count_ > 0)
            FreeLibrary(modules_[--count_]);
    }
    bool descriptions(const char* library, Bytes& out) override {
        char line[300];
        const HMODULE file =
            LoadLibraryExW(path(library).text, nullptr, kLoadAsDatafile | kLoadAsImageResource);
        if (file == nullptr) {
            join(line, sizeof line, library, ": cannot be mapped as a data file");
            fail(line);
            return false;
        }
        // A data-file mapping is tagged in the handle's low bits; the loader's list has no
        // module of that name, so none of the DLL's code (DllMain, static initialisation) ran.
        WidePath name;
        name.add(library);
        name.add(".dll");
        if ((reinterpret_cast<uintptr_t>(file) & 3) == 0 || GetModuleHandleW(name.text) != nullptr) {
            join(line, sizeof line, library, ": mapped as a module, not as a data file");
            fail(line);
        }
        WidePath resource;
        resource.add("PQ_PLUGIN_XML");
        // Language neutral: LANGUAGE 0, 0.
        const HRSRC found = FindResourceExW(file, rtRcdata(), resource.text, 0);
        const HRSRC any = FindResourceW(file, resource.text, rtRcdata());
        bool ok = false;
        if (found == nullptr || any == nullptr) {
            join(line, sizeof line, library, ": no language-neutral RCDATA resource PQ_PLUGIN_XML");
            fail(line);
        } else {
            const void* data = LockResource(LoadResource(file, found));
            const DWORD size = SizeofResource(file, found);
            if (data != nullptr && size > 0) {
                out.append(data, size);
                ok = true;
            }
        }
        FreeLibrary(file);
        return ok;
    }
    int32_t shift(bool held) override {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[kVkShift] = held ? 0x80 : 0;
        SetKeyboardState(keys);
        if ((GetKeyState(kVkShift) < 0) != held) fail("the keyboard state does not take Shift");
        return held ? kMkShift : 0; // Windows' own flag; the modules read GetKeyState
    }
    void sleepMilliseconds(int32_t ms) override { Sleep(static_cast<DWORD>(ms)); }
    void* font() override {
        if (font_ == nullptr) {
            WidePath face;
            face.add("Tahoma");
            // 14 pixels, not antialiased, so that text pixels carry the text colour itself.
            font_ = CreateFontW(-14, 0, 0, 0, 400, 0, 0, 0, 1 /* DEFAULT_CHARSET */, 0, 0,
                                3 /* NONANTIALIASED_QUALITY */, 0, face.text);
            if (font_ == nullptr) fail("CreateFontW failed");
        }
        return font_;
    }
    int32_t paintFace(const char* label, boundary::Composited* face, int32_t width, int32_t height) override {
        Surface surface(width, height);
        if (!surface.ok()) {
            fail("no memory device context");
            return -1;
        }
        // Handles keep their meaning in the low 32 bits; the module sign-extends.
        const auto handle = reinterpret_cast<intptr_t>(surface.dc);
        if (static_cast<intptr_t>(static_cast<int32_t>(handle)) != handle) fail("an HDC beyond 32 bits");
        const int32_t result = face->paint(static_cast<int32_t>(handle));
        GdiFlush();
        FaceCalls calls;
        if (!findFace(faces_, label, calls)) {
            char line[300];
            join(line, sizeof line, label, ": no reference");
            fail(line);
        } else {
            FaceCheck check(*this, label, surface);
            check.check(calls);
            char worst[24], text[24], line[400];
            scenario::formatInt(worst, check.worstGradient);
            scenario::formatInt(text, check.textPixels);
            join(line, sizeof line, "  painted ", label, ": gradient within ", worst, ", text pixels ", text);
            print(line);
        }
        // For people: the face as a picture beside the reference.
        WidePath picture;
        picture.add(referenceDir_);
        picture.add("/");
        char name[200];
        size_t n = 0;
        for (const char* c = label; *c != '\0' && n + 5 < sizeof name; ++c)
            name[n++] =
                (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ? *c : '_';
        name[n] = '\0';
        picture.add(name);
        picture.add(".bmp");
        saveBitmap(picture.text, surface);
        return result;
    }
    int32_t unknownSurface() override {
        // A device context made and deleted again: its handle names nothing now.
        const HDC dc = CreateCompatibleDC(nullptr);
        DeleteDC(dc);
        return static_cast<int32_t>(reinterpret_cast<intptr_t>(dc));
    }
    void print(const char* text) override {
        writeOut(text);
        writeOut("\n");
    }

private:
    WidePath path(const char* library) const {
        WidePath p;
        p.add(pluginDir_);
        p.add("/");
        p.add(library);
        p.add(".dll");
        return p;
    }

    const char* pluginDir_;
    const char* referenceDir_;
    const Bytes& faces_;
    HMODULE modules_[16] = {};
    int32_t count_ = 0;
    HFONT font_ = nullptr;
};

// The arguments of the command line (ASCII paths), split at spaces outside quotes.
int32_t arguments(char (*out)[400], int32_t capacity) {
    const WCHAR* c = GetCommandLineW();
    int32_t count = 0;
    while (*c != 0) {
        while (*c == L' ' || *c == L'\t')
            ++c;
        if (*c == 0) break;
        size_t n = 0;
        bool quoted = false;
        for (; *c != 0 && (quoted || (*c != L' ' && *c != L'\t')); ++c) {
            if (*c == L'"') {
                quoted = !quoted;
                continue;
            }
            if (count < capacity && n + 1 < 400) out[count][n++] = static_cast<char>(*c);
        }
        if (count < capacity) out[count][n] = '\0';
        ++count;
    }
    return count;
}

int run() {
    static char args[4][400];
    if (arguments(args, 4) != 3) {
        writeOut("usage: pq_msvc_host.exe <plugin dir> <reference dir>\n");
        return 2;
    }
    Bytes reference, faces;
    WidePath tracePath, facesPath;
    tracePath.add(args[2]);
    tracePath.add("/trace.bin");
    facesPath.add(args[2]);
    facesPath.add("/faces.bin");
    if (!readFile(tracePath.text, reference) || !readFile(facesPath.text, faces)) {
        writeOut("no reference: run windows_reference of the Linux build first\n");
        return 2;
    }
    const uint64_t start = GetTickCount64();
    WindowsPlatform platform(args[1], args[2], faces);
    scenario::Trace trace;
    for (const char* library : scenario::kLibraries)
        scenario::runLibrary(platform, library, trace);
    platform.unloadAll();

    size_t floatRecords = 0;
    float largest = 0;
    const size_t differing =
        scenario::compareTraces(platform, reference, trace.bytes(), &floatRecords, &largest);
    char records[24], floats[24], diff[24], worst[32], failures[24], ms[24], line[400];
    scenario::formatInt(records, static_cast<int64_t>(trace.records()));
    scenario::formatInt(floats, static_cast<int64_t>(floatRecords));
    scenario::formatInt(diff, static_cast<int64_t>(differing));
    scenario::formatFloat(worst, largest);
    scenario::formatInt(failures, platform.failures());
    scenario::formatInt(ms, static_cast<int64_t>(GetTickCount64() - start));
    char first[200], second[200];
    join(first, sizeof first, "records ", records, " (", floats, " of floats, largest difference ", worst);
    join(second, sizeof second, "), differing from Linux: ", diff, "; failed checks: ", failures,
         "; ms: ", ms);
    join(line, sizeof line, first, second);
    platform.print(line);
    return differing == 0 && platform.failures() == 0 ? 0 : 1;
}

} // namespace

extern "C" void mainCRTStartup() {
    ExitProcess(static_cast<unsigned>(run()));
}
