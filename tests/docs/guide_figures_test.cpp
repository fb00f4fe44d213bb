// The figures of the user's guide (docs/modules.md) are figures the modules give: each table
// of measurements in the guide is read from the guide and measured again by rendering the
// patch it describes, within the tolerance the guide states or the rounding of its figures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/patch.h"
#include "host/patch_runner.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRate = 48000.0;

std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    size_t start = row.find('|');
    while (start != std::string::npos) {
        const size_t end = row.find('|', start + 1);
        if (end == std::string::npos) break;
        std::string cell = row.substr(start + 1, end - start - 1);
        const size_t first = cell.find_first_not_of(' ');
        out.push_back(
            first == std::string::npos ? "" : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
        start = end;
    }
    return out;
}

// The rows of the guide's table whose header row starts with `header`, each without its first
// cell, keyed by that cell: {"Frequency", {"13.75 Hz", ...}}.
std::vector<std::pair<std::string, std::vector<std::string>>> guideTable(const std::string& header) {
    std::ifstream in(fs::path(PQ_SOURCE_DIR) / "docs" / "modules.md");
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos || line.find_first_not_of(' ') != bar) {
            if (inTable) break;
            continue;
        }
        std::vector<std::string> row = cells(line);
        if (row.empty()) continue;
        if (!inTable && row[0] == header) inTable = true;
        if (!inTable || row[0].rfind("---", 0) == 0) continue;
        const std::string key = row[0];
        row.erase(row.begin());
        rows.emplace_back(key, row);
    }
    return rows;
}

// A figure with its unit, in the unit's base (seconds, hertz): "2.5 ms", "1 s", "14072 Hz".
double figure(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const std::string unit = end;
    if (unit == " ms") return value / 1000.0;
    if (unit == " kHz") return value * 1000.0;
    return value;
}

// The number that leads a cell: "0.075 (default attack)" is 0.075, "−5" is -5.
double leading(std::string text) {
    if (text.rfind("\u2212", 0) == 0) text = "-" + text.substr(3);
    return std::strtod(text.c_str(), nullptr);
}

// Half a unit of the last digit written: "879.5 Hz" is good to 0.05.
double rounding(const std::string& text) {
    const std::string number = text.substr(0, text.find(' '));
    const size_t point = number.find('.');
    const int decimals = point == std::string::npos ? 0 : int(number.size() - point - 1);
    return 0.5 * std::pow(10.0, -decimals) * (figure(text) / std::strtod(number.c_str(), nullptr));
}

struct GuideFigures : pqtest::TempFolderTest {
    GuideFigures() : TempFolderTest("pq_guide_figures") {}
    // Renders one module "m" of pq_Modules with `values` for `seconds`; answers its Signal Out.
    std::vector<float> render(const std::string& id, const std::string& values, double seconds,
                              const std::string& events = "") {
        const std::string text =
            R"({"sampleRate": 48000, "blockSize": 64, "length": )" + std::to_string(seconds) +
            R"(, "modules": [{"name": "m", "library": "pq_Modules", "id": ")" + id + R"(", "values": {)" +
            values + R"(}}], "events": [)" + events + R"(], "output": ["m.Signal Out"]})";
        const pqhost::Patch patch = pqhost::loadPatch(write("figures.json", text), PQ_PLUGIN_DIR);
        pqhost::PatchRunner runner(patch);
        runner.run();
        return runner.channels()[0];
    }
    static double frequency(const std::vector<float>& x, double from) {
        std::vector<double> crossings;
        for (size_t i = size_t(from * kRate) + 1; i < x.size(); ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
                crossings.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
        if (crossings.size() < 2) return 0.0;
        return double(crossings.size() - 1) * kRate / (crossings.back() - crossings.front());
    }
    template <class Test> static double timeUntil(const std::vector<float>& x, double from, Test reached) {
        for (size_t i = size_t(std::lround(from * kRate)); i < x.size(); ++i)
            if (reached(x[i])) return double(i - size_t(std::lround(from * kRate))) / kRate;
        return -1.0;
    }
};

// The oscillator's pitch table: within 0.1 % (the guide's promise) and the rounding of each
// figure.
TEST_F(GuideFigures, OscillatorPitches) {
    const auto table = guideTable("Pitch");
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(table[1].first, "Frequency");
    const std::vector<std::string>& pitches = table[0].second;
    const std::vector<std::string>& frequencies = table[1].second;
    ASSERT_EQ(pitches.size(), frequencies.size());
    for (size_t i = 0; i < pitches.size(); ++i) {
        const double expected = figure(frequencies[i]);
        const double measured =
            frequency(render("pellquin ArrayOsc", R"("Pitch": )" + pitches[i], 0.5), 0.05);
        EXPECT_NEAR(measured, expected, expected * 0.001 + rounding(frequencies[i]))
            << "Pitch " << pitches[i];
    }
}

// The envelope's time curve: gate open to full level, within 1 % or one sample.
TEST_F(GuideFigures, EnvelopeTimes) {
    const auto table = guideTable("Time value");
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(table[1].first, "Time");
    for (size_t i = 0; i < table[0].second.size(); ++i) {
        const double expected = figure(table[1].second[i]);
        const std::string value = std::to_string(leading(table[0].second[i]));
        const std::vector<float> env =
            render("PQADSR3", R"("Gate": 0, "Trigger": 0, "Sustain": 1, "Attack": )" + value, expected + 0.1,
                   R"({"time": 0.05, "pin": "m.Gate", "value": 1})");
        const double measured = timeUntil(env, 0.05, [](float v) { return v >= 1.0f; });
        EXPECT_NEAR(measured, expected, std::max(expected * 0.01, 1.0 / kRate) + rounding(table[1].second[i]))
            << "Attack " << value;
    }
}

// The curve table: how far a 100 ms attack has come, within the rounding of each figure or
// one sample.
TEST_F(GuideFigures, EnvelopeCurves) {
    const auto table = guideTable("Curve");
    ASSERT_EQ(table.size(), 4u);
    const std::vector<std::string>& curves = table[0].second;
    for (size_t i = 0; i < curves.size(); ++i) {
        const std::string curve = std::to_string(leading(curves[i]));
        const std::vector<float> env = render(
            "PQADSR3", R"("Gate": 0, "Trigger": 0, "Sustain": 1, "Attack": 0.5, "Attack Curve": )" + curve,
            0.2, R"({"time": 0.05, "pin": "m.Gate", "value": 1})");
        for (size_t row = 1; row < table.size(); ++row) {
            const float share = float(leading(table[row].first) / 100.0);
            const std::string& written = table[row].second[i];
            EXPECT_NEAR(timeUntil(env, 0.05, [&](float v) { return v >= share; }), figure(written),
                        rounding(written) + 1.0 / kRate)
                << "curve " << curves[i] << ", " << table[row].first;
        }
    }
}

// The LFO's Free Run rates with its built-in wave, within the rounding of each figure and
// 0.1 % for the measurement over a few cycles.
TEST_F(GuideFigures, LfoFreeRunRates) {
    const auto table = guideTable("Rate");
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(table[1].first, "Cycles per second");
    for (size_t i = 0; i < table[0].second.size(); ++i) {
        const double expected = figure(table[1].second[i]);
        const std::vector<float> lfo =
            render("pellquin ArrayLFO", R"("Mode": 1, "Gate": 1, "Rate": )" + table[0].second[i],
                   3.0 / expected + 0.1);
        EXPECT_NEAR(frequency(lfo, 0.0), expected, expected * 0.001 + rounding(table[1].second[i]))
            << "Rate " << table[0].second[i];
    }
}

} // namespace
