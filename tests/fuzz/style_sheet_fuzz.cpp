// Any bytes as the host skin's style sheet: the reader, the style look-up by name and the
// colour values of every token.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/gui/fonts/style_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<TextStyle> styles = pq::gui::parseStyleSheet(text);
    const TextStyle fallback = pq::gui::defaultTextStyle();
    for (const TextStyle& style : styles) {
        if (&pq::gui::findStyle(styles, style.name, fallback) == &fallback) __builtin_trap();
        (void)style.weight();
    }
    // Each line's tokens read as colours, as the sheet's colour keys read them.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        for (const std::string& token : pq::gui::tokenizeStyleLine(text.substr(start, end - start)))
            (void)pq::gui::styleSheetColour(token);
        start = end + 1;
    }
    return 0;
}
