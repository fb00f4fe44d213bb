// The Linux side of the Windows proof: runs the scenario (scenario.h) over the ten .so files
// of the Linux build and writes what the modules did, for the host built for the MSVC ABI to
// compare its DLL run with.
//
//   windows_reference <plugin dir> <output dir>
//
// writes <output dir>/trace.bin (the scenario's trace) and <output dir>/faces.bin (for each
// painted composited face, what it asked of the drawing services: pixels, the filled figure
// with its gradient, the text with its rectangle, format and colour). It provides the three
// platform's three drawing services itself (exported from this executable) and records
// into them.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/module_description.h"
#include "scenario.h"

namespace {

constexpr int32_t kSurface = 7; // the one surface this host makes
int fontToken;                  // the font handle this host hands out

// What the face of the paint under way asked for.
struct Recording {
    bool active = false;
    scenario::Bytes calls;
} recording;

void put(const void* data, size_t size) {
    recording.calls.append(data, size);
}
void putU32(uint32_t v) {
    put(&v, 4);
}

} // namespace

// The platform's drawing services, recording. Calls with another handle draw nothing.
extern "C" __attribute__((visibility("default"))) int32_t pqdc_set_pixel(int32_t dc, int32_t x, int32_t y,
                                                                         uint32_t colour) {
    if (dc != kSurface || !recording.active) return 1;
    putU32(1);
    putU32(static_cast<uint32_t>(x));
    putU32(static_cast<uint32_t>(y));
    putU32(colour);
    return 0;
}

struct PqPathStep {
    int32_t kind;
    float v[6];
};
struct PqLineBrush {
    float x1, y1, x2, y2;
    uint32_t argb1, argb2;
    int32_t wrap;
};
static_assert(sizeof(PqPathStep) == 28 && sizeof(PqLineBrush) == 28);

extern "C" __attribute__((visibility("default"))) int32_t pqdc_fill_path(int32_t dc, const PqPathStep* steps,
                                                                         int32_t count,
                                                                         const PqLineBrush* brush,
                                                                         int32_t antialias) {
    if (dc != kSurface || !recording.active || steps == nullptr || brush == nullptr || count <= 0) return 1;
    putU32(2);
    putU32(static_cast<uint32_t>(count));
    put(steps, sizeof(PqPathStep) * size_t(count));
    put(brush, sizeof(PqLineBrush));
    putU32(static_cast<uint32_t>(antialias));
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t pqdc_draw_text(int32_t dc, void* font,
                                                                         const char16_t* text, int32_t length,
                                                                         const int32_t* rect, uint32_t format,
                                                                         uint32_t colour) {
    if (dc != kSurface || !recording.active || text == nullptr || rect == nullptr || length < 0) return 1;
    putU32(3);
    putU32(font != nullptr ? 1 : 0);
    putU32(static_cast<uint32_t>(length));
    put(text, 2 * size_t(length));
    put(rect, 16);
    putU32(format);
    putU32(colour);
    return 0;
}

namespace {

class LinuxPlatform final : public scenario::Platform {
public:
    LinuxPlatform(std::string dir, scenario::Trace& faces) : dir_(std::move(dir)), faces_(faces) {}
    ~LinuxPlatform() { unloadAll(); }

    boundary::GetFactory load(const char* library) override {
        void* handle = dlopen(path(library).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return nullptr;
        }
        handles_.push_back(handle);
        return reinterpret_cast<boundary::GetFactory>(dlsym(handle, "MP_GetFactory"));
    }
    void unloadAll() override {
        for (void* h : handles_)
            dlclose(h);
        handles_.clear();
    }
    bool descriptions(const char* library, scenario::Bytes& out) override {
        // The section's bytes, as the Windows resource holds them.
        const std::string section = pqhost::readModuleDescriptionSection(path(library));
        out.append(section.data(), section.size());
        return !section.empty();
    }
    int32_t shift(bool held) override { return held ? 0x10000 : 0; }
    void sleepMilliseconds(int32_t ms) override { usleep(static_cast<useconds_t>(ms) * 1000); }
    void* font() override { return &fontToken; }
    int32_t paintFace(const char* label, boundary::Composited* face, int32_t width, int32_t height) override {
        recording.calls.clear();
        putU32(static_cast<uint32_t>(width));
        putU32(static_cast<uint32_t>(height));
        recording.active = true;
        const int32_t result = face->paint(kSurface);
        recording.active = false;
        faces_.exact(label, recording.calls.data(), recording.calls.size());
        return result;
    }
    int32_t unknownSurface() override { return 999; }
    void print(const char* text) override { std::printf("%s\n", text); }

private:
    std::string path(const char* library) const { return dir_ + "/" + library + ".so"; }
    std::string dir_;
    scenario::Trace& faces_;
    std::vector<void*> handles_;
};

bool writeFile(const std::string& path, const scenario::Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: windows_reference <plugin dir> <output dir>\n");
        return 2;
    }
    scenario::Trace trace, faces;
    LinuxPlatform platform(argv[1], faces);
    for (const char* library : scenario::kLibraries) {
        try {
            scenario::runLibrary(platform, library, trace);
        } catch (const std::exception& e) { // the description reader's failures
            std::printf("%s: %s\n", library, e.what());
            platform.fail("no descriptions");
        }
    }
    platform.unloadAll();
    const std::string out = argv[2];
    if (!writeFile(out + "/trace.bin", trace.bytes()) || !writeFile(out + "/faces.bin", faces.bytes())) {
        std::fprintf(stderr, "cannot write into %s\n", out.c_str());
        return 2;
    }
    std::printf("reference: %zu records, %zu faces, %d failures\n", trace.records(), faces.records(),
                platform.failures());
    return platform.failures() == 0 ? 0 : 1;
}
