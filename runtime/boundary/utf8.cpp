/*
 * Converts text between UTF-16 and UTF-8 by walking the input one unit at a time and appending to
 * a fresh string sized from the input count. appendUtf8 encodes one code point and serves only the
 * UTF-16 direction. Both directions replace whatever cannot be decoded with U+FFFD and keep going,
 * so a conversion never stops early or fails, and a null pointer gives an empty string.
 */
#include "runtime/boundary/utf8.h"

namespace pq {

namespace {
// Picks 1 to 4 bytes by the code point's range; for example 0xE9 is below 0x800, so it becomes
// 0xC3 then 0xA9 (0xC0|3, then 0x80|0x29).
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
} // namespace

std::string utf16ToUtf8(const char16_t* text, size_t count) {
    std::string out;
    if (text == nullptr) return out;
    // Each unit yields at least one byte, so count is a lower bound on the output size.
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char16_t u = text[i];
        // A pair is joined only when the low half is inside the count; for example D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (isHigh(u) && i + 1 < count && isLow(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            appendUtf8(out, 0xFFFD); // a lone surrogate
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::u16string utf8ToUtf16(const char* text, size_t count) {
    std::u16string out;
    if (text == nullptr) return out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < count) {
        const unsigned char b = s[i];
        // The lead byte's high bits give the sequence length; a stray continuation byte or a byte
        // from 0xF8 up gives 0, which is never valid.
        size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        bool valid = length != 0 && i + length <= count;
        for (size_t k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (s[i + k] & 0x3F);
        }
        // A bad sequence costs one U+FFFD and one byte, and decoding resumes at the next byte: E2
        // 82 41 gives FFFD FFFD 'A'.
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // Splits into a surrogate pair: 0x1F600 - 0x10000 = 0xF600, giving D800+0x3D and
            // DC00+0x200.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

} // namespace pq
