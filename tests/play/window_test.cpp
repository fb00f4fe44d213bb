// The window of pqhost play on a virtual X server: pointer strokes synthesised through the
// X server (press, drag, release; once with Shift held on the keyboard, which draws a straight
// line) on the wave editor's face change the wave the window shows
// (its own picture, compared at chosen pixels) and the oscillator's output that it records.
//
// Nothing here waits for a fixed time: each step waits for what the window shows (the layout
// line, a level meter lit) with a limit that only a hang reaches, so that a loaded machine
// only makes the test slower. The player is quit by Ctrl+Q sent after the last stroke, in the
// same stream of X events, so that the strokes are handled before the quit.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/x_window.h"

#include <cairo.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// Last: its macros (Status, None, Bool) would reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

using pqtest::ChildProcess;
using pqtest::readText;

// The window's pixels as the X server holds them, 0xRRGGBB.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

unsigned shifted(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        pixel >>= 1;
    }
    return unsigned(pixel & mask) * 255 / unsigned(mask);
}

Pixels grab(Display* display, Window window) {
    Pixels p;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return p;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return p;
    p.width = attributes.width;
    p.height = attributes.height;
    p.rgb.resize(size_t(p.width) * size_t(p.height));
    const Visual* visual = attributes.visual;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            p.rgb[size_t(y) * size_t(p.width) + size_t(x)] = (shifted(pixel, visual->red_mask) << 16) |
                                                             (shifted(pixel, visual->green_mask) << 8) |
                                                             shifted(pixel, visual->blue_mask);
        }
    XDestroyImage(image);
    return p;
}

bool near(uint32_t pixel, int r, int g, int b) {
    return std::abs(int((pixel >> 16) & 0xFF) - r) <= 4 && std::abs(int((pixel >> 8) & 0xFF) - g) <= 4 &&
           std::abs(int(pixel & 0xFF) - b) <= 4;
}

// The header's level meters, left to right: grey where silent, green where a level shows, a
// blend of the two where the level ends within a pixel.
bool meterGreen(uint32_t p) {
    return near(p, 51, 166, 76) || near(p, 51, 166, 77);
}
bool meterPixel(uint32_t p) {
    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    return r >= 47 && r <= 213 && g >= 162 && g <= 213 && b >= 72 && b <= 213 && g >= r - 4 && g >= b - 4;
}

// Whether each meter shows sound; empty while the meters are not on the screen yet.
std::vector<bool> metersLit(Display* display, Window window) {
    const Pixels p = grab(display, window);
    for (int y = 0; y < std::min(p.height, 120); ++y) {
        std::vector<bool> lit;
        for (int x = 0; x < p.width;) {
            int end = x;
            while (end < p.width && meterPixel(p.at(end, y)))
                ++end;
            if (end - x >= 80) lit.push_back(meterGreen(p.at(x, y)));
            x = end + 1;
        }
        if (!lit.empty()) return lit;
    }
    return {};
}

// The window as the X server shows it, as a PNG: what a failed wait saw.
void savePixels(const Pixels& p, const fs::path& file) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(p.width, 1), std::max(p.height, 1));
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(data + size_t(y) * size_t(stride), &p.rgb[size_t(y) * size_t(p.width)],
                    size_t(p.width) * 4);
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
}

struct XDisplay {
    Display* display = XOpenDisplay(nullptr);
    ~XDisplay() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

// GTK draws with cairo alone: no OpenGL driver is loaded (the system's drivers keep memory
// to the end of the process, which the leak checker would report), and no accessibility bus is
// looked for. The leak checker passes over what the system's font libraries keep.
const std::vector<std::string> kWindowEnvironment{
    "GDK_DEBUG=gl-disable", "GSK_RENDERER=cairo", "GTK_A11Y=none", "NO_AT_BRIDGE=1",
    std::string("LSAN_OPTIONS=suppressions=") + PQ_FONT_SUPPRESSIONS};

// One connection for every test of the process: the virtual server resets whenever its last
// client leaves, and a test starting during that reset would find no server.
XDisplay& sharedDisplay() {
    static XDisplay display;
    return display;
}

TEST(PlayWindow, StrokeOnTheEditorChangesTheWaveShownAndTheSoundRecorded) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("play-window." + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A silent wave of 256 samples drawn in red on a face of 256 x 101 at a known place; the
    // oscillator plays it at 440 Hz. A second oscillator plays the editor's second wave, a
    // loud one, from the start: its meter tells that the audio runs.
    std::string silence = "[0", loud = "[0.3";
    for (int i = 1; i < 256; ++i) {
        silence += ",0";
        loud += i < 128 ? ",0.3" : ",-0.3";
    }
    silence += "]";
    loud += "]";
    std::ofstream(dir / "patch.json") << R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [
        { "name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
          "values": { "Wave Length": 256, "Wave Select": 0, "Line Colour": "FFFF0000", "Wave1": )" +
                                             silence + R"(, "Wave2": )" + loud + R"( },
          "window": { "x": 16, "y": 16, "width": 256, "height": 101 } },
        { "name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc",
          "values": { "Pitch": 0.5, "Morph": 0 } },
        { "name": "beat", "library": "pq_Modules", "id": "pellquin ArrayOsc",
          "values": { "Pitch": 0.5, "Morph": 0 } } ],
      "connections": [ { "from": "editor.Wave1", "to": "osc.Wave A" },
                       { "from": "editor.Wave2", "to": "beat.Wave A" } ],
      "output": [ "osc.Signal Out", "beat.Signal Out" ] })";

    const fs::path out = dir / "out.txt", wav = dir / "take.wav", png = dir / "window.png";
    XDisplay& x = sharedDisplay();
    ASSERT_NE(x.display, nullptr) << "no X server (the test runs under xvfb-run)";
    ChildProcess player({std::string(PQ_BINARY_DIR) + "/pqhost", "play", (dir / "patch.json").string(),
                         "--no-audio", "--print-layout", "--record", wav.string(), "--screenshot",
                         png.string()},
                        out, kWindowEnvironment);
    ASSERT_TRUE(player.started());

    // The face's place, once the window is shown.
    int pictureX = -1, pictureY = -1, surfaceX = -1, surfaceY = -1;
    ASSERT_TRUE(player.waitFor([&] {
        const std::string text = readText(out);
        const size_t at = text.find("face editor 256x101 at ");
        if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
        return std::sscanf(text.c_str() + at,
                           "face editor 256x101 at %d,%d in the picture, %d,%d on the surface", &pictureX,
                           &pictureY, &surfaceX, &surfaceY) == 4;
    })) << readText(out);
    const std::string id = pqtest::windowNamed(player, XDOTOOL, "pqhost play patch.json");
    ASSERT_FALSE(id.empty()) << readText(out);
    const Window window = Window(std::stoul(id));

    // The audio runs (the second oscillator's meter is lit) and the first oscillator is still
    // silent: the recording begins with silence.
    std::vector<bool> lit;
    ASSERT_TRUE(player.waitFor([&] {
        lit = metersLit(x.display, window);
        return lit.size() == 2 && lit[1];
    })) << readText(out)
        << (savePixels(grab(x.display, window), dir / "seen.png"), "seen: ") << dir / "seen.png";
    ASSERT_FALSE(lit[0]);

    // Press near the top left of the face, drag right along row 2 (value near +0.5), release.
    std::string stroke = std::string(XDOTOOL) + " mousemove --sync --window " + id + " " +
                         std::to_string(surfaceX + 20) + " " + std::to_string(surfaceY + 2) + " mousedown 1";
    for (int px = 22; px <= 200; px += 3)
        stroke += " mousemove --window " + id + " " + std::to_string(surfaceX + px) + " " +
                  std::to_string(surfaceY + 2) + " sleep 0.005";
    stroke += " mouseup 1";
    ASSERT_EQ(std::system(stroke.c_str()), 0);
    // The stroke is heard: the first oscillator's meter lights.
    ASSERT_TRUE(player.waitFor([&] {
        lit = metersLit(x.display, window);
        return lit.size() == 2 && lit[0];
    })) << readText(out)
        << (savePixels(grab(x.display, window), dir / "seen.png"), "seen: ") << dir / "seen.png";

    // Then with Shift held on the keyboard: press at sample 205 (value -0.4), drag along the
    // bottom, end at sample 245 (value +0.2) and release: a straight line between the two.
    // Ctrl+Q follows in the same stream of events: the window quits once it has the line.
    const auto at = [&](int px, int py) {
        return " mousemove --window " + id + " " + std::to_string(surfaceX + px) + " " +
               std::to_string(surfaceY + py);
    };
    std::string line = std::string(XDOTOOL) + at(205, 90) + " sleep 0.05 mousedown 1 keydown shift";
    for (int px = 207; px < 245; px += 3)
        line += at(px, 96) + " sleep 0.005";
    line += at(245, 30) + " sleep 0.05 mouseup 1 keyup shift key ctrl+q";
    ASSERT_EQ(std::system(line.c_str()), 0);
    ASSERT_EQ(player.wait(), 0) << readText(out);

    // The window's picture: the stroked samples lie on the top rows, the rest of the wave on
    // its middle row (a silent sample is drawn at row 51 of 101).
    cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const auto red = [&](int px, int py) {
        const uint32_t p = *reinterpret_cast<const uint32_t*>(data + size_t(pictureY + py) * size_t(stride) +
                                                              size_t(pictureX + px) * 4);
        // The line is anti-aliased: half covered pixels count, the light ground does not.
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        return r > 200 && r - g > 60 && r - b > 60;
    };
    int stroked = 0;
    for (int px = 24; px < 196; ++px)
        stroked += red(px, 0) || red(px, 1) || red(px, 2) || red(px, 3);
    EXPECT_GE(stroked, 12) << "columns of the stroke drawn near the top";
    EXPECT_TRUE(red(252, 50) || red(252, 51)) << "the wave beyond the strokes stays silent";
    EXPECT_FALSE(red(252, 2));
    int onLine = 0; // columns of the Shift stroke on the straight line from -0.4 to +0.2
    for (int px = 212; px < 240; ++px) {
        const double value = -0.4 + (px - 205) * 0.6 / 40;
        const int row = int(101 - (value + 0.5) * 100);
        onLine +=
            red(px, row - 2) || red(px, row - 1) || red(px, row) || red(px, row + 1) || red(px, row + 2);
    }
    EXPECT_GE(onLine, 24) << "the Shift stroke is a straight line";
    cairo_surface_destroy(picture);

    // The recording: the first oscillator silent before the stroke, the drawn wave heard
    // from then on to the end, every cycle of it; the second one heard.
    SF_INFO info{};
    SNDFILE* sound = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(info.channels, 2);
    std::vector<float> samples(size_t(info.frames) * 2);
    sf_readf_float(sound, samples.data(), info.frames);
    sf_close(sound);
    const size_t frames = size_t(info.frames);
    size_t onset = 0;
    while (onset < frames && samples[onset * 2] == 0.0f)
        ++onset;
    EXPECT_GE(onset, 64u) << "a block of silence before the stroke";
    ASSERT_LT(onset, frames) << "the stroke is heard";
    constexpr size_t kCycle = 48000 / 440 + 1;
    size_t quiet = 0;
    for (size_t from = onset; from + kCycle <= frames; from += kCycle) {
        float peak = 0;
        for (size_t i = from; i < from + kCycle; ++i)
            peak = std::max(peak, std::fabs(samples[i * 2]));
        quiet += peak < 0.02f;
    }
    EXPECT_EQ(quiet, 0u) << "cycles of the drawn wave not heard, from frame " << onset << " of " << frames;
    float beat = 0;
    for (size_t i = 0; i < frames; ++i)
        beat = std::max(beat, std::fabs(samples[i * 2 + 1]));
    EXPECT_GT(beat, 0.1f) << "the second oscillator";
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(dir, ignored);
}

// Where --print-layout says each face and control lies on the window's surface, by name.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    std::string centre() const {
        return std::to_string(x + width / 2) + " " + std::to_string(y + height / 2);
    }
};

std::map<std::string, Place> placesIn(const std::string& text) {
    std::map<std::string, Place> places;
    size_t at = 0;
    while ((at = text.find('\n', at)) != std::string::npos) {
        const size_t start = text.rfind('\n', at - 1) == std::string::npos ? 0 : text.rfind('\n', at - 1) + 1;
        const std::string line = text.substr(start, at - start);
        ++at;
        const size_t kind = line.find(' '), size = line.rfind(" at ");
        if (kind == std::string::npos || size == std::string::npos) continue;
        if (line.compare(0, kind, "face") != 0 && line.compare(0, kind, "control") != 0) continue;
        const size_t sizeStart = line.rfind(' ', size - 1);
        const std::string name = line.substr(kind + 1, sizeStart - kind - 1);
        Place p;
        int pictureX = 0, pictureY = 0;
        if (std::sscanf(line.c_str() + sizeStart + 1, "%dx%d at %d,%d in the picture, %d,%d on the surface",
                        &p.width, &p.height, &pictureX, &pictureY, &p.x, &p.y) == 6)
            places[name] = p;
    }
    return places;
}

// The panels as a user works them: text typed into a number field is refused (the field
// turns red, nothing is sent or saved), a command list's entry runs the editor's generator,
// and a stroke whose pointer jumps 40 pixels in one motion event sets every sample between.
TEST(PlayWindow, ControlsRefuseTextRunListEntriesAndStrokesFillEveryPixel) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("play-controls." + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string silence = "[0";
    for (int i = 1; i < 128; ++i)
        silence += ",0";
    silence += "]";
    std::ofstream(dir / "patch.json") << R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [
        { "name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
          "values": { "Wave Length": 128, "Wave Select": 0, "Line Colour": "FFFF0000", "Wave1": )" +
                                             silence + R"( },
          "window": { "x": 16, "y": 16, "width": 128, "height": 101 } },
        { "name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc",
          "values": { "Pitch": 0.5, "Morph": 0 } } ],
      "connections": [ { "from": "editor.Wave1", "to": "osc.Wave A" } ],
      "output": [ "osc.Signal Out" ] })";
    const fs::path out = dir / "out.txt", saved = dir / "saved.json";
    XDisplay& x = sharedDisplay();
    ASSERT_NE(x.display, nullptr) << "no X server (the test runs under xvfb-run)";
    ChildProcess player({std::string(PQ_BINARY_DIR) + "/pqhost", "play", (dir / "patch.json").string(),
                         "--no-audio", "--print-layout", "--save", saved.string()},
                        out, kWindowEnvironment);
    ASSERT_TRUE(player.started());
    std::map<std::string, Place> places;
    ASSERT_TRUE(player.waitFor([&] {
        places = placesIn(readText(out));
        return places.count("editor") && places.count("osc.Pitch") && places.count("editor.Generate");
    })) << readText(out);
    const std::string id = pqtest::windowNamed(player, XDOTOOL, "pqhost play patch.json");
    ASSERT_FALSE(id.empty()) << readText(out);
    const std::string tool = std::string(XDOTOOL) + " ";
    const auto to = [&](const std::string& where) { return "mousemove --sync --window " + id + " " + where; };

    // Letters typed into the pitch field: refused, said once, and the field turns red.
    ASSERT_EQ(
        std::system(
            (tool + to(places["osc.Pitch"].centre()) + " click 1 key ctrl+a type --delay 20 abc").c_str()),
        0);
    ASSERT_EQ(std::system((tool + "key Return").c_str()), 0);
    ASSERT_TRUE(player.waitFor([&] {
        return readText(out).find("osc.Pitch: \"abc\" is not a number; it keeps 0.5") != std::string::npos;
    })) << readText(out);
    const Place field = places["osc.Pitch"];
    ASSERT_TRUE(player.waitFor([&] {
        const Pixels p = grab(x.display, Window(std::stoul(id)));
        int reddish = 0;
        for (int px = field.x + 2; px < field.x + field.width - 2 && px < p.width; ++px) {
            const uint32_t c = p.at(px, std::min(field.y + 3, p.height - 1));
            reddish += int((c >> 16) & 0xFF) - int(c & 0xFF) > 30;
        }
        return reddish > field.width / 2;
    })) << "the refused field turns red";

    // The generator's list: opened and its first command (after the title line) chosen with
    // the keyboard: the wave becomes a sine.
    ASSERT_EQ(std::system((tool + to(places["editor.Generate"].centre()) + " click 1").c_str()), 0);
    ASSERT_EQ(std::system((tool + "key Down key Return").c_str()), 0);
    ASSERT_TRUE(player.waitFor([&] {
        return readText(out).find("editor.Generate: SINE") != std::string::npos;
    })) << readText(out);

    // A stroke along row 10 (0.4 on a face 101 high) from x 5 to x 45 in a single motion event.
    const Place face = places["editor"];
    const auto onFace = [&](int px, int py) {
        return "mousemove --window " + id + " " + std::to_string(face.x + px) + " " +
               std::to_string(face.y + py);
    };
    ASSERT_EQ(std::system((tool + onFace(5, 10) + " sleep 0.05 mousedown 1 sleep 0.05 " + onFace(45, 10) +
                           " sleep 0.05 mouseup 1 key ctrl+q")
                              .c_str()),
              0);
    ASSERT_EQ(player.wait(), 0) << readText(out);

    const nlohmann::json patch = nlohmann::json::parse(readText(saved));
    EXPECT_EQ(patch["modules"][1]["values"]["Pitch"], 0.5) << "the refused text was not saved";
    const std::vector<float> wave =
        patch["modules"][0]["values"]["Wave1"]["samples"].get<std::vector<float>>();
    ASSERT_EQ(wave.size(), 128u);
    for (int i = 5; i <= 45; ++i)
        EXPECT_NEAR(wave[size_t(i)], 0.4f, 1e-5f) << "sample " << i << " under the stroke";
    for (int i : {64, 80, 96, 112}) // the sine beyond the stroke
        EXPECT_NEAR(wave[size_t(i)], 0.5f * std::sin(2.0 * M_PI * i / 128.0), 0.02) << "sample " << i;
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(dir, ignored);
}

} // namespace
