// The window of pqhost play on a virtual X server: pointer strokes synthesised through the
// X server (press, drag, release; once with Shift held on the keyboard, which draws a straight
// line) on the wave editor's face change the wave the window shows
// (its own picture, compared at chosen pixels) and the oscillator's output that it records.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string capture(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

TEST(PlayWindow, StrokeOnTheEditorChangesTheWaveShownAndTheSoundRecorded) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("play-window." + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A silent wave of 256 samples drawn in red on a face of 256 x 101 at a known place; the
    // oscillator plays it at 440 Hz.
    std::string silence = "[0";
    for (int i = 1; i < 256; ++i)
        silence += ",0";
    silence += "]";
    std::ofstream(dir / "patch.json") << R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [
        { "name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
          "values": { "Wave Length": 256, "Wave Select": 0, "Line Colour": "FFFF0000", "Wave1": )" +
                                             silence + R"( },
          "window": { "x": 16, "y": 16, "width": 256, "height": 101 } },
        { "name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc",
          "values": { "Pitch": 0.5, "Morph": 0 } } ],
      "connections": [ { "from": "editor.Wave1", "to": "osc.Wave A" } ],
      "output": [ "osc.Signal Out" ] })";

    const fs::path out = dir / "out.txt", wav = dir / "take.wav", png = dir / "window.png";
    const std::string play = "GSK_RENDERER=cairo GTK_A11Y=none NO_AT_BRIDGE=1 " + std::string(PQ_BINARY_DIR) +
                             "/pqhost play " + (dir / "patch.json").string() +
                             " --no-audio --print-layout --quit-after 4 --record " + wav.string() +
                             " --screenshot " + png.string() + " > " + out.string() + " 2>&1";
    int status = -1;
    std::thread player([&] { status = std::system(play.c_str()); });

    // The face's place, once the window is shown.
    int pictureX = -1, pictureY = -1, surfaceX = -1, surfaceY = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (pictureX < 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string text = readText(out);
        const size_t at = text.find("face editor 256x101 at ");
        if (at != std::string::npos)
            std::sscanf(text.c_str() + at,
                        "face editor 256x101 at %d,%d in the picture, %d,%d on the surface", &pictureX,
                        &pictureY, &surfaceX, &surfaceY);
    }
    ASSERT_GE(pictureX, 0) << readText(out);
    const std::string window =
        capture(std::string(XDOTOOL) + " search --name \"pqhost play patch.json\" | head -1");
    ASSERT_FALSE(window.empty());
    const std::string id = window.substr(0, window.find('\n'));

    // Press near the top left of the face, drag right along row 2 (value near +0.5), release,
    // after a silent half second.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string stroke = std::string(XDOTOOL) + " mousemove --sync --window " + id + " " +
                         std::to_string(surfaceX + 20) + " " + std::to_string(surfaceY + 2) + " mousedown 1";
    for (int x = 22; x <= 200; x += 3)
        stroke += " mousemove --window " + id + " " + std::to_string(surfaceX + x) + " " +
                  std::to_string(surfaceY + 2) + " sleep 0.005";
    stroke += " mouseup 1";
    ASSERT_EQ(std::system(stroke.c_str()), 0);
    // Then with Shift held on the keyboard: press at sample 205 (value -0.4), drag along the
    // bottom, end at sample 245 (value +0.2) and release: a straight line between the two.
    const auto at = [&](int x, int y) {
        return " mousemove --window " + id + " " + std::to_string(surfaceX + x) + " " +
               std::to_string(surfaceY + y);
    };
    std::string line = std::string(XDOTOOL) + at(205, 90) + " sleep 0.05 mousedown 1 keydown shift";
    for (int x = 207; x < 245; x += 3)
        line += at(x, 96) + " sleep 0.005";
    line += at(245, 30) + " sleep 0.05 mouseup 1 keyup shift";
    ASSERT_EQ(std::system(line.c_str()), 0);
    player.join();
    ASSERT_EQ(status, 0) << readText(out);

    // The window's picture: the stroked samples lie on the top rows, the rest of the wave on
    // its middle row (a silent sample is drawn at row 51 of 101).
    cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const auto red = [&](int x, int y) {
        const uint32_t p = *reinterpret_cast<const uint32_t*>(data + size_t(pictureY + y) * size_t(stride) +
                                                              size_t(pictureX + x) * 4);
        // The line is anti-aliased: half covered pixels count, the light ground does not.
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        return r > 200 && r - g > 60 && r - b > 60;
    };
    int stroked = 0;
    for (int x = 24; x < 196; ++x)
        stroked += red(x, 0) || red(x, 1) || red(x, 2) || red(x, 3);
    EXPECT_GE(stroked, 12) << "columns of the stroke drawn near the top";
    EXPECT_TRUE(red(252, 50) || red(252, 51)) << "the wave beyond the strokes stays silent";
    EXPECT_FALSE(red(252, 2));
    int onLine = 0; // columns of the Shift stroke on the straight line from -0.4 to +0.2
    for (int x = 212; x < 240; ++x) {
        const double value = -0.4 + (x - 205) * 0.6 / 40;
        const int row = int(101 - (value + 0.5) * 100);
        onLine += red(x, row - 2) || red(x, row - 1) || red(x, row) || red(x, row + 1) || red(x, row + 2);
    }
    EXPECT_GE(onLine, 24) << "the Shift stroke is a straight line";
    cairo_surface_destroy(picture);

    // The recording: silent before the stroke, the drawn wave heard after it.
    SF_INFO info{};
    SNDFILE* sound = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr);
    std::vector<float> samples(size_t(info.frames));
    sf_readf_float(sound, samples.data(), info.frames);
    sf_close(sound);
    ASSERT_GT(info.frames, 48000 * 2);
    float first = 0, last = 0;
    for (size_t i = 0; i < 4800; ++i)
        first = std::max(first, std::fabs(samples[i]));
    for (size_t i = samples.size() - 12000; i < samples.size(); ++i)
        last = std::max(last, std::fabs(samples[i]));
    EXPECT_EQ(first, 0.0f);
    EXPECT_GT(last, 0.02f);
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(dir, ignored);
}

} // namespace
