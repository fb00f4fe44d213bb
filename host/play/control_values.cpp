/*
 * Converts between the text of the window's controls and values. Numbers are read and written with
 * <charconv>, which uses no locale, and list text is split into the entries a user may pick.
 */
#include "host/play/control_values.h"

#include <charconv>
#include <cmath>

namespace pqhost {

std::optional<double> parseNumber(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    // With "+" alone, skipping the sign puts first past last and the text gives none.
    if (text[first] == '+') ++first; // from_chars takes a minus only
    if (first > last) return std::nullopt;
    double value = 0;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    // The whole trimmed text must be consumed, so "1 2" fails; from_chars reads "inf" and "nan",
    // which the finiteness check rejects.
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string formatNumber(double value, int digits) {
    if (value == 0.0) value = 0.0; // no "-0"
    char buffer[64];
    const auto [stop, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    // e.g. 0.1234567 with 6 digits gives "0.123457", and 2.50 gives "2.5".
    return error == std::errc() ? std::string(buffer, stop) : std::string("?");
}

std::vector<ListEntry> entriesOfText(const std::string& list) {
    std::vector<ListEntry> entries;
    int32_t index = 0;
    // `<=` lets a trailing comma yield one more, empty item, which is skipped but still takes its
    // index; "Sine, ----, Saw" gives Sine as 0 and Saw as 2.
    for (size_t start = 0; start <= list.size(); ++index) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(start, comma - start);
        const size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
        item = a == std::string::npos ? std::string() : item.substr(a, b - a + 1);
        if (!item.empty() && item.find_first_not_of('-') != std::string::npos)
            entries.push_back({item, index});
        start = comma + 1;
    }
    return entries;
}

} // namespace pqhost
