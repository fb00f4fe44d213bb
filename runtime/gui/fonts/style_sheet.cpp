/*
 * Parses a style sheet text into TextStyle records and finds them by name. parseStyleSheet cuts
 * the text into lines and tokenizeStyleLine splits each line into tokens. applyLine then either
 * starts a new style on FONT_CATEGORY or changes the newest style; the haveCurrent flag carried
 * across lines makes properties before the first category be dropped. Flag properties only add
 * bits, and weight() settles conflicting bold and light bits when asked. findStyle compares
 * lower-cased names, and defaultTextStyle supplies the fallback record.
 */
#include "runtime/gui/fonts/style_sheet.h"

#include <cctype>
#include <cstdlib>
#include <limits>

int32_t TextStyle::weight() const {
    const bool bold = (styleFlags & kTextStyleBold) != 0;
    const bool light = (styleFlags & kTextStyleLight) != 0;
    if (bold && !light) return 700;
    if (light && !bold) return 300;
    return 400;
}

namespace pq::gui {

namespace {

bool isSpace(char c) {
    // The unsigned char cast keeps bytes above 0x7F from reaching isspace as negative values.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isQuote(char c) {
    return c == '"' || c == '\'';
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

// strtol as a 32-bit long reads: as far as the digits go, clamped to the int32 range.
int32_t readLong32(const std::string& token, int base) {
    // Where long is 32 bits, strtol already saturates; where it is 64 bits, the clamps below do.
    // "99999999999" gives INT32_MAX either way, and a token with no leading digits gives 0.
    const long v = std::strtol(token.c_str(), nullptr, base);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

void applyWeight(TextStyle& style, const std::string& token) {
    // An empty token, as from a quoted '', yields the terminating '\0' here and falls through to
    // the number path as 0. "600" sets bold, "300" and "-5" set light, and "0" or "400" set
    // nothing. Repeated weight lines add bits without clearing them.
    const char first = lower(token[0]);
    if (first == 'b') {
        style.styleFlags |= kTextStyleBold;
    } else if (first == 'l') {
        style.styleFlags |= kTextStyleLight;
    } else {
        const int32_t n = readLong32(token, 10);
        if (n < 0 || (n >= 1 && n <= 300))
            style.styleFlags |= kTextStyleLight;
        else if (n > 550)
            style.styleFlags |= kTextStyleBold;
    }
}

// Applies one line of two or more tokens; answers the current style afterwards.
void applyLine(std::vector<TextStyle>& styles, bool& haveCurrent, const std::vector<std::string>& tokens) {
    const std::string& key = tokens[0];
    const std::string& value = tokens[1];
    // Key comparisons are case-sensitive. A second category with a name already used is still
    // appended, but findStyle only ever returns the first.
    if (key == "FONT_CATEGORY") {
        TextStyle style;
        style.name = lowerCase(value);
        styles.push_back(std::move(style));
        haveCurrent = true;
        return;
    }
    if (!haveCurrent) return;
    TextStyle& style = styles.back();
    if (key == "font-family") {
        // Every token after the key is appended, so "font-family Tahoma, Arial" adds Tahoma then
        // Arial, and further family lines keep adding.
        style.families.insert(style.families.end(), tokens.begin() + 1, tokens.end());
    } else if (key == "font-size") {
        // Order matters: a GDI_pixelHeight line after this one overrides the pixel height, one
        // before it is overwritten.
        style.fontSize = style.pixelHeight = readLong32(value, 10);
    } else if (key == "vst3-vertical-offset") {
        style.verticalOffset = readLong32(value, 10);
    } else if (key == "GDI_pixelHeight") {
        style.pixelHeight = readLong32(value, 10);
    } else if (key == "GDI_pixelWidth") {
        style.pixelWidth = readLong32(value, 10);
    } else if (key == "font-color") {
        style.fontColor = styleSheetColour(value);
    } else if (key == "background-color") {
        style.backgroundColor = styleSheetColour(value);
    } else if (key == "font-weight") {
        applyWeight(style, value);
    } else if (key == "text-align") {
        // Only the first byte is tested, case-sensitively: "right" and "centre" match, "Right"
        // does nothing.
        if (value[0] == 'r')
            style.styleFlags |= kTextStyleRight;
        else if (value[0] == 'c')
            style.styleFlags |= kTextStyleCentred;
    } else if (key == "text-decoration") {
        if (value[0] == 'u') style.styleFlags |= kTextStyleUnderline;
    }
}

} // namespace

// For "font-family Tahoma, Arial": "font-family" ends at the space; "Tahoma" ends at the comma,
// which is skipped; the top loop skips the space, and "Arial" ends the line, giving three tokens.
std::vector<std::string> tokenizeStyleLine(std::string_view line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && isSpace(line[i]))
            ++i;
        if (i >= n) break;
        if (isQuote(line[i])) {
            const char quote = line[i];
            const size_t start = i + 1;
            size_t end = start;
            while (end < n && line[end] != quote)
                ++end;
            tokens.emplace_back(line.substr(start, end - start));
            // An unterminated quote takes the rest of the line.
            i = end < n ? end + 1 : n;
            continue;
        }
        const size_t start = i;
        size_t end = start + 1;
        while (end < n && !isSpace(line[end]) && !isQuote(line[end]) && line[end] != ',')
            ++end;
        tokens.emplace_back(line.substr(start, end - start));
        i = end;
        if (i >= n) break;
        if (line[i] == ',') {
            ++i;
        } else if (line[i] == ' ') {
            while (i < n && line[i] == ' ')
                ++i;
            if (i < n && line[i] == ',') {
                ++i;
                while (i < n && line[i] == ' ')
                    ++i;
            }
        }
    }
    return tokens;
}

uint32_t styleSheetColour(const std::string& token) {
    // For "#FF8000", read is 0x00FF8000. The low byte (blue 00) moves to bits 16-23, the forced FF
    // fills bits 24-31, red FF drops to the low byte and green 80 stays, giving 0xFF0080FF. A
    // token with no digits gives 0xFF000000.
    const int32_t read = token[0] == '#' ? readLong32(token.substr(1), 16) : readLong32(token, 10);
    const auto v = static_cast<uint32_t>(read);
    return ((v | 0xFFFFFF00u) << 16) | (v >> 16) | (v & 0xFF00u);
}

std::vector<TextStyle> parseStyleSheet(std::string_view text) {
    std::vector<TextStyle> styles;
    bool haveCurrent = false;
    size_t start = 0;
    // Using <= processes a final line without a line feed. Text ending in a line feed gives one
    // more empty line, which yields no tokens.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A carriage return left on the last line is white space to the tokenizer anyway.
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string> tokens = tokenizeStyleLine(line);
        // Lines of one token are skipped here, which guarantees applyLine a value in tokens[1].
        if (tokens.size() >= 2) applyLine(styles, haveCurrent, tokens);
        if (last) break;
        start = end + 1;
    }
    // Filled after the whole sheet, so a family line anywhere in a style still counts. The font
    // cache reads families.front(), so it must not be empty.
    for (TextStyle& style : styles)
        if (style.families.empty()) style.families.emplace_back("Verdana");
    return styles;
}

const TextStyle& findStyle(const std::vector<TextStyle>& styles, std::string_view name,
                           const TextStyle& fallback) {
    // Names are stored lower-cased, so this makes the match case-insensitive for ASCII letters;
    // the first equal name wins.
    const std::string wanted = lowerCase(name);
    for (const TextStyle& style : styles)
        if (style.name == wanted) return style;
    return fallback;
}

TextStyle defaultTextStyle() {
    TextStyle style;
    style.name = "default";
    style.families = {"Arial"};
    // Opaque black in 0xAABBGGRR form; size 12 and the other fields keep the member defaults.
    style.fontColor = 0xFF000000;
    return style;
}

} // namespace pq::gui
