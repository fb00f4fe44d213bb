// Parsing a patch's JSON, checking its values with their places, and suggestions for slips:
// see host/patch_json.h.
#include "host/patch_json.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

#include "host/host_error.h"
#include "host/patch.h"

namespace pqhost {
namespace {

using nlohmann::json;

// Finds where parsing stops, for errors the JSON library reports without a place (a number
// beyond double range): an event reader that builds nothing and keeps the byte offset.
struct ErrorPlace : nlohmann::json_sax<json> {
    size_t offset = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(size_t position, const std::string&, const json::exception&) override {
        offset = position;
        return false;
    }
};

std::string lineAndColumn(const std::string& text, size_t offset) {
    // Clamping keeps a position past the end from reading beyond the text.
    offset = std::min(offset, text.size());
    const size_t line = size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n')) + 1;
    // Offset 0 searches from 0 instead of computing offset-1, which would wrap around.
    const size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const size_t column = lineStart == std::string::npos || offset == 0 ? offset : offset - lineStart - 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// How far apart two keys are: edits of one letter, ignoring case.
size_t distance(const std::string& a, const std::string& b) {
    // Edit distance kept in one row: row[j] holds the distance between the letters of `a` seen so
    // far and the first j letters of `b`.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // `diagonal` keeps the previous row's value at j-1 before the row is overwritten, for the
        // substitution step.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            // The cheapest of deleting, inserting, or substituting (free when the letters match
            // ignoring case). Example: "gian" and "gain" give 2, and "Gain" and "gain" give 0.
            const size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    // The last cell is the distance between the whole of `a` and the whole of `b`.
    return row[b.size()];
}

} // namespace

std::string jsonReason(const std::exception& e) {
    std::string why = e.what();
    // The tag is removed only when the text starts with "[json." and contains "] "; other
    // exceptions keep their words.
    if (const auto tag = why.find("] "); why.starts_with("[json.") && tag != std::string::npos)
        why.erase(0, tag + 2);
    // At most 200 characters, so a long reason cannot swamp the message.
    return why.substr(0, 200);
}

std::string nearestName(const std::string& name, const std::vector<std::string>& known) {
    std::string best;
    // The bound starts one above the limit max(2, length/3), so only names within it can win. The
    // strict `<` keeps the first of equal distances. Example: "frequncy" (8 letters) has limit 2,
    // and "frequency" wins at distance 1. With no name near enough, the result is empty.
    size_t bestDistance = std::max<size_t>(2, name.size() / 3) + 1;
    for (const std::string& candidate : known) {
        const size_t d = distance(name, candidate);
        if (d < bestDistance) bestDistance = d, best = candidate;
    }
    return best;
}

std::vector<std::string> nearestNames(const std::string& name, const std::vector<std::string>& known,
                                      size_t count) {
    // Close slips first, then names that hold what was written (a word of a longer entry).
    const size_t limit = std::max<size_t>(2, name.size() / 3);
    std::string folded = name;
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::pair<size_t, std::string>> near;
    for (const std::string& candidate : known) {
        std::string lower = candidate;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t d = distance(name, candidate);
        // A written name of at least 2 letters that appears inside a candidate counts too, so
        // "gain" finds "Output Gain". The length check keeps a single letter from matching most
        // names.
        if (d <= limit || (folded.size() >= 2 && lower.find(folded) != std::string::npos))
            near.emplace_back(d, candidate);
    }
    // The stable sort keeps the `known` order among equal distances, and contained names with
    // large distances come after close slips.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (size_t i = 0; i < near.size() && i < count; ++i)
        names.push_back(near[i].second);
    return names;
}

std::string shown(const json& value) {
    if (value.is_array()) return "a list";
    if (value.is_object()) return "an object";
    // The replace handler keeps invalid UTF-8 from throwing while a message is being built.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    // A cut keeps the result at 60 characters: 57 plus "...".
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    return text;
}

std::string shown(const std::string& text) {
    // Wrapping the text in json shows it quoted and escaped, as a JSON string.
    return shown(json(text));
}

json parsePatchText(const std::string& text, const std::filesystem::path& file,
                    const json::parser_callback_t& keep) {
    try {
        return json::parse(text, keep);
    } catch (const json::parse_error& e) {
        // The parser's own words without the text it read last, which can be as long as the
        // file.
        const std::string why = jsonReason(e);
        // If "; last read" is absent, find gives npos and the whole reason stays.
        throw HostError(file.string() + ": not valid JSON: " + why.substr(0, why.find("; last read")));
    } catch (const json::exception& e) {
        // Errors such as a number beyond double range come without a place: find it.
        ErrorPlace place;
        // The text is parsed again only to learn the offset; the result of sax_parse is not
        // needed.
        json::sax_parse(text, &place);
        throw HostError(file.string() + ": not valid JSON: " + lineAndColumn(text, place.offset) + ": " +
                        jsonReason(e));
    }
}

void JsonChecks::fail(const std::string& place, const std::string& what) const {
    throw HostError(file_.string() + ": " + place + ": " + what);
}

// A non-object fails before the lookup. The returned reference lives as long as `object`.
const json& JsonChecks::member(const json& object, const char* key, const std::string& place) const {
    if (!object.is_object()) fail(place, "expected an object");
    const auto it = object.find(key);
    if (it == object.end()) fail(place, std::string("missing \"") + key + "\"");
    return *it;
}

void JsonChecks::knownKeys(const json& object, std::initializer_list<const char*> known,
                           const std::string& place) const {
    // Non-objects pass without complaint.
    if (!object.is_object()) return;
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        if (std::find_if(known.begin(), known.end(), [&](const char* k) { return key == k; }) != known.end())
            continue;
        const std::string near = nearestName(key, std::vector<std::string>(known.begin(), known.end()));
        // Only the first unknown key, in the object's order, is reported; fail throws.
        fail(place, "unknown key " + shown(key) + (near.empty() ? "" : "; did you mean \"" + near + "\"?"));
    }
}

double JsonChecks::number(const json& value, const std::string& place) const {
    if (!value.is_number()) fail(place, "expected a number, found " + shown(value));
    const double v = value.get<double>();
    // Refuses NaN and infinities that a value can hold.
    if (!std::isfinite(v)) fail(place, "expected a finite number");
    return v;
}

float JsonChecks::singleFloat(const json& value, const std::string& place) const {
    const double v = number(value, place);
    // The comparison is done in double, so 1e39 fails. Tiny magnitudes are not refused: the cast
    // rounds them to 0 or a subnormal.
    if (std::fabs(v) > double(std::numeric_limits<float>::max()))
        fail(place, shown(value) + " lies beyond the range of a 32-bit float");
    return static_cast<float>(v);
}

} // namespace pqhost
