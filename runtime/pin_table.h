// Pin tables: each module describes its pins once, and everything else is produced from that.
//
// How to describe a module (audio or GUI):
//
//   1. In the module's header, inside the class, name the pins and list them in one table:
//
//        class BoolText : public MpGuiBase {
//        public:
//            enum Pin : int32_t { kInput, kFalseText, kTrueText, kTextOut };
//            static constexpr pq::PinDescription kPins[] = {
//                {kInput, "Input", gmpi::kGuiPinBool, gmpi::kDirectionIn, "false"},
//                {kFalseText, "False Text", gmpi::kGuiPinText, gmpi::kDirectionIn},
//                ...
//            };
//            static constexpr pq::ModuleDescription kDescription{"Bool Text", gmpi::kSubtypeGuiLegacy,
//                                                               "BoolText", kPins};
//
//      A row holds the pin's id, its name as hosts show it, its datatype code (the audio or the
//      GUI set, by the module's side), its direction and, where it has one, its default as
//      text. The identifier and the subtype are those the factory registers the module under;
//      a module registered under another subtype in the single-module libraries says so by
//      name: pq::kSingleModuleBuild ? gmpi::kSubtypeGuiLegacy : gmpi::kSubtypeGuiGraphics
//      (runtime/boundary/edition.h).
//
//   2. Each pin member names its id in its type, and the constructor attaches the members in
//      table order, GUI pins with their change routine where they have one:
//
//        pq::PinAt<kInput, MpGuiPin<bool>> input;
//        pq::PinAt<kFalseText, StringGuiPin> falseText;
//        ...
//        pq::attachPins<kPins>(this, pq::notifying(input, &BoolText::update), falseText, ...);
//
//      The build checks that there is one member per row, that each member stands at the row
//      of its own id (two members swapped in the list do not build) and that its datatype
//      (and, for audio pins, direction) is the row's.
//
//   3. The deliverable's registration list names the class: PQ_REGISTER_MODULE(BoolText);
//      this registers it under the description's identifier and subtype and puts its
//      description into the library file (below).
//
//   4. Tests and benchmarks name pins by the enum (BoolText::kTextOut) and find names, types and
//      defaults in kPins (pq::defaultNumber).
//
// Adding a pin is then a row, an enum name, a member and its attachment.
//
// What the library file carries. The section "pq_plugin_xml" holds NUL-ended UTF-8 XML
// documents that a host reads without loading the library. Every registered module has one
// document in the pack's own form:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <Module identifier="Bool Text" subtype="1" class="BoolText">
//     <Pin id="0" name="Input" datatype="bool" direction="in" default="false"/>
//     ...
//   </Module>
//
// datatype is one of int, audio, float, blob (audio modules, subtype 0) or text, bool,
// float, int, blob (GUI modules); direction is in or out; default appears where the pin has
// one. A module with a plug-in list entry (kDescription's fifth member: plugin id, name,
// category and help page) also carries its description in the host's plug-in list form, pins
// under <Audio>: audio pins as datatype="float" rate="audio", a direction written for outputs
// and for control pins, then the row's further attributes, and the row's comment on a line of
// its own before it.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "runtime/boundary/mp_abi.h"

namespace pq {

// What a module knows of a pin's values, for hosts that show the pin as a control. Every
// member is optional (empty when the module does not say).
struct PinValues {
    // The range a player moves the value in, as decimal numbers; both or neither.
    std::string_view minimum = {};
    std::string_view maximum = {};
    // What the value is read in, as a user reads it next to a control ("s", "oct/10").
    std::string_view unit = {};
    // A list pin's fixed entries: "text=value" items separated by commas, in menu order.
    std::string_view entries = {};
    // A list pin whose module sets its entries at run time: the name of the text pin that
    // lists them (comma-separated; the pin's value counts every item of the list).
    std::string_view entriesPin = {};
};

struct PinDescription {
    int32_t id;
    std::string_view name;
    int32_t datatype;                   // a gmpi::kDatatype... code (audio modules) or gmpi::kGuiPin... code
    int32_t direction;                  // gmpi::kDirectionIn or gmpi::kDirectionOut
    std::string_view defaultValue = {}; // as text; empty when the pin has none
    // Plug-in list form only: attributes written as they stand after the default, and a
    // comment written before the pin.
    std::string_view attributes = {};
    std::string_view comment = {};
    PinValues values = {};

    // A row with what the module knows of its values, written after the row itself:
    //   pq::PinDescription{kRate, "Rate", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("0", "10")
    constexpr PinDescription range(std::string_view low, std::string_view high) const {
        PinDescription row = *this;
        row.values.minimum = low;
        row.values.maximum = high;
        return row;
    }
    constexpr PinDescription unit(std::string_view text) const {
        PinDescription row = *this;
        row.values.unit = text;
        return row;
    }
    constexpr PinDescription entries(std::string_view items) const {
        PinDescription row = *this;
        row.values.entries = items;
        return row;
    }
    constexpr PinDescription entriesFrom(std::string_view listPin) const {
        PinDescription row = *this;
        row.values.entriesPin = listPin;
        return row;
    }
};

// The module's entry in the host's plug-in list form.
struct PluginListEntry {
    std::string_view id;
    std::string_view name;
    std::string_view category;
    std::string_view helpUrl;
};

struct ModuleDescription {
    std::string_view identifier; // registry identifier, ASCII
    int32_t subtype;             // gmpi::kSubtype...
    std::string_view className;
    std::span<const PinDescription> pins;
    PluginListEntry pluginList = {}; // none while its id is empty
};

namespace detail {

struct CountingSink {
    size_t size = 0;
    constexpr void put(char) { ++size; }
};

template <size_t N> struct ArraySink {
    std::array<char, N> bytes{};
    size_t size = 0;
    constexpr void put(char c) { bytes[size++] = c; }
};

template <class Sink> constexpr void write(Sink& sink, std::string_view text) {
    for (char c : text)
        sink.put(c);
}

template <class Sink> constexpr void writeEscaped(Sink& sink, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            write(sink, "&amp;");
            break;
        case '<':
            write(sink, "&lt;");
            break;
        case '>':
            write(sink, "&gt;");
            break;
        case '"':
            write(sink, "&quot;");
            break;
        default:
            sink.put(c);
        }
    }
}

template <class Sink> constexpr void writeNumber(Sink& sink, int32_t value) {
    char digits[12] = {};
    int count = 0;
    int64_t v = value;
    if (v < 0) {
        sink.put('-');
        v = -v;
    }
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (count > 0)
        sink.put(digits[--count]);
}

template <class Sink>
constexpr void writeAttribute(Sink& sink, std::string_view name, std::string_view value) {
    sink.put(' ');
    write(sink, name);
    write(sink, "=\"");
    writeEscaped(sink, value);
    sink.put('"');
}

template <class Sink> constexpr void writeAttribute(Sink& sink, std::string_view name, int32_t value) {
    sink.put(' ');
    write(sink, name);
    write(sink, "=\"");
    writeNumber(sink, value);
    sink.put('"');
}

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

template <class Sink> constexpr void writeModuleForm(Sink& sink, const ModuleDescription& d) {
    write(sink, kXmlDeclaration);
    write(sink, "<Module");
    writeAttribute(sink, "identifier", d.identifier);
    writeAttribute(sink, "subtype", d.subtype);
    writeAttribute(sink, "class", d.className);
    write(sink, ">\n");
    for (const PinDescription& pin : d.pins) {
        write(sink, "  <Pin");
        writeAttribute(sink, "id", pin.id);
        writeAttribute(sink, "name", pin.name);
        writeAttribute(sink, "datatype", gmpi::datatypeName(pin.datatype, d.subtype));
        writeAttribute(sink, "direction", gmpi::directionName(pin.direction));
        if (!pin.defaultValue.empty()) writeAttribute(sink, "default", pin.defaultValue);
        const PinValues& v = pin.values;
        if (!v.minimum.empty()) writeAttribute(sink, "min", v.minimum);
        if (!v.maximum.empty()) writeAttribute(sink, "max", v.maximum);
        if (!v.unit.empty()) writeAttribute(sink, "unit", v.unit);
        if (!v.entries.empty()) writeAttribute(sink, "entries", v.entries);
        if (!v.entriesPin.empty()) writeAttribute(sink, "entriesPin", v.entriesPin);
        write(sink, "/>\n");
    }
    write(sink, "</Module>\n");
    sink.put('\0');
}

// The plug-in list's own datatype words.
constexpr std::string_view pluginListDatatype(int32_t datatype, int32_t subtype) {
    if (subtype == gmpi::kSubtypeAudio)
        return datatype == gmpi::kDatatypeAudio ? "float" : gmpi::datatypeName(datatype, subtype);
    return datatype == gmpi::kGuiPinText ? "string" : gmpi::datatypeName(datatype, subtype);
}

template <class Sink> constexpr void writePluginListForm(Sink& sink, const ModuleDescription& d) {
    const PluginListEntry& entry = d.pluginList;
    const bool audio = d.subtype == gmpi::kSubtypeAudio;
    write(sink, kXmlDeclaration);
    write(sink, "<PluginList>\n  <Plugin");
    writeAttribute(sink, "id", entry.id);
    writeAttribute(sink, "name", entry.name);
    writeAttribute(sink, "category", entry.category);
    writeAttribute(sink, "helpUrl", entry.helpUrl);
    write(sink, audio ? ">\n    <Audio>\n" : ">\n    <GUI>\n");
    for (const PinDescription& pin : d.pins) {
        const bool audioRate = audio && pin.datatype == gmpi::kDatatypeAudio;
        if (!pin.comment.empty()) {
            write(sink, "      <!-- ");
            write(sink, pin.comment);
            write(sink, " -->\n");
        }
        write(sink, "      <Pin");
        writeAttribute(sink, "id", pin.id);
        writeAttribute(sink, "name", pin.name);
        writeAttribute(sink, "datatype", pluginListDatatype(pin.datatype, d.subtype));
        if (audioRate) writeAttribute(sink, "rate", "audio");
        if (!audioRate || pin.direction == gmpi::kDirectionOut)
            writeAttribute(sink, "direction", gmpi::directionName(pin.direction));
        if (!pin.defaultValue.empty()) writeAttribute(sink, "default", pin.defaultValue);
        if (!pin.attributes.empty()) {
            sink.put(' ');
            write(sink, pin.attributes);
        }
        write(sink, "/>\n");
    }
    write(sink, audio ? "    </Audio>\n" : "    </GUI>\n");
    write(sink, "  </Plugin>\n</PluginList>\n");
    sink.put('\0');
}

template <class Sink> constexpr void writeDescriptions(Sink& sink, const ModuleDescription& d) {
    writeModuleForm(sink, d);
    if (!d.pluginList.id.empty()) writePluginListForm(sink, d);
}

template <const ModuleDescription& D> constexpr size_t descriptionSize() {
    CountingSink sink;
    writeDescriptions(sink, D);
    return sink.size;
}

// The identifier as 16-bit code units with a terminator.
template <const ModuleDescription& D> constexpr auto wideIdentifier() {
    std::array<char16_t, D.identifier.size() + 1> wide{};
    for (size_t i = 0; i < D.identifier.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(D.identifier[i]));
    return wide;
}

} // namespace detail

// The library file's description documents of a module, NUL-ended, ready for the section.
template <const ModuleDescription& D> constexpr auto descriptionText() {
    detail::ArraySink<detail::descriptionSize<D>()> sink;
    detail::writeDescriptions(sink, D);
    return sink.bytes;
}

// Checks a table: ids unique, datatype and direction codes known for the module's side.
constexpr bool isWellFormed(const ModuleDescription& d) {
    for (size_t i = 0; i < d.pins.size(); ++i) {
        const PinDescription& pin = d.pins[i];
        if (gmpi::datatypeName(pin.datatype, d.subtype) == gmpi::kUnknownDatatypeName) return false;
        if (pin.direction != gmpi::kDirectionIn && pin.direction != gmpi::kDirectionOut) return false;
        for (size_t j = 0; j < i; ++j)
            if (d.pins[j].id == pin.id) return false;
    }
    for (char c : d.identifier)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return !d.identifier.empty();
}

namespace detail {

struct Number {
    bool valid = false;
    double value = 0.0;
};

// A decimal number as the tables write them: an optional minus, digits, an optional fraction.
constexpr Number parseDecimal(std::string_view text) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    double value = 0.0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        value = value * 10.0 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        size_t fraction = 0;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++fraction, scale /= 10.0)
            value += (text[i] - '0') * scale;
        if (fraction == 0) return {};
    }
    if (digits == 0 || i != text.size()) return {};
    return {true, negative ? -value : value};
}

// A whole number: an optional minus and digits, within int32_t.
constexpr Number parseWhole(std::string_view text) {
    const Number n = parseDecimal(text);
    if (!n.valid || text.find('.') != std::string_view::npos) return {};
    if (n.value < -2147483648.0 || n.value > 2147483647.0) return {};
    return n;
}

// Calls `item(text, valueText)` for each "text=value" item of an entries list; false when an
// item has no "=" (the last one splits it).
template <class Item> constexpr bool forEachEntry(std::string_view entries, Item item) {
    for (size_t start = 0;;) {
        const size_t comma = entries.find(',', start);
        const std::string_view entry = entries.substr(start, comma == std::string_view::npos ? comma : comma - start);
        const size_t equals = entry.rfind('=');
        if (equals == std::string_view::npos) return false;
        if (!item(entry.substr(0, equals), entry.substr(equals + 1))) return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

constexpr bool takesNumbers(int32_t datatype, int32_t subtype) {
    if (subtype == gmpi::kSubtypeAudio)
        return datatype == gmpi::kDatatypeInt || datatype == gmpi::kDatatypeAudio ||
               datatype == gmpi::kDatatypeFloat;
    return datatype == gmpi::kGuiPinInt || datatype == gmpi::kGuiPinFloat;
}

constexpr bool valuesAreWellFormed(const PinDescription& pin, const ModuleDescription& d) {
    const PinValues& v = pin.values;
    const bool numbers = takesNumbers(pin.datatype, d.subtype);
    if (v.minimum.empty() != v.maximum.empty()) return false;
    if (!v.minimum.empty()) {
        const Number low = parseDecimal(v.minimum), high = parseDecimal(v.maximum);
        if (!numbers || !low.valid || !high.valid || !(low.value < high.value)) return false;
        if (!pin.defaultValue.empty()) {
            const Number given = parseDecimal(pin.defaultValue);
            if (!given.valid || given.value < low.value || given.value > high.value) return false;
        }
    }
    if (!v.entries.empty()) {
        if (!numbers || !v.entriesPin.empty()) return false;
        bool defaultListed = pin.defaultValue.empty();
        const bool items = forEachEntry(v.entries, [&](std::string_view text, std::string_view value) {
            const Number n = parseWhole(value);
            if (text.empty() || !n.valid) return false;
            if (parseDecimal(pin.defaultValue).valid && parseDecimal(pin.defaultValue).value == n.value)
                defaultListed = true;
            return true;
        });
        if (!items || !defaultListed) return false;
    }
    if (!v.entriesPin.empty()) {
        if (!numbers) return false;
        bool listed = false;
        for (const PinDescription& other : d.pins)
            if (other.name == v.entriesPin && other.datatype == gmpi::kGuiPinText && d.subtype != gmpi::kSubtypeAudio)
                listed = true;
        if (!listed) return false;
    }
    return true;
}

} // namespace detail

// Checks what a table says of pin values: a range of two numbers, low below high, on a pin
// that takes numbers, holding the default; entries as "text=whole number" items that list
// the default; an entries pin that names a text pin of the module; not both kinds of entries.
constexpr bool valuesAreWellFormed(const ModuleDescription& d) {
    for (const PinDescription& pin : d.pins)
        if (!detail::valuesAreWellFormed(pin, d)) return false;
    return true;
}

// The default of pin `id` as a number, as a host reads the description; 0 where the pin has
// no default, no row has the id, or the default is no number.
inline float defaultNumber(std::span<const PinDescription> pins, int32_t id) {
    for (const PinDescription& pin : pins) {
        if (pin.id != id) continue;
        float value = 0.0f;
        const std::string_view text = pin.defaultValue;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size() ? value : 0.0f;
    }
    return 0.0f;
}

// A module's pin member under its id: `Pin` with the id of its table row in its type, so that
// attachPins can tell one member from another of the same type.
template <auto Id, class Pin> class PinAt : public Pin {
public:
    static constexpr int32_t kPinId = static_cast<int32_t>(Id);
    using Pin::Pin;
    using Pin::operator=;
};

// A GUI pin member together with the change routine that runs when the host notifies it.
template <class PinType, class Routine> struct NotifyingPin {
    PinType& pin;
    Routine routine;
};
template <class PinType, class Routine>
constexpr NotifyingPin<PinType, Routine> notifying(PinType& pin, Routine routine) {
    return {pin, routine};
}

namespace detail {

template <class T> struct PinOf { using type = T; };
template <class P, class R> struct PinOf<NotifyingPin<P, R>> { using type = P; };

template <class Module, class T> void attachOne(Module* module, int32_t id, T& pin) {
    if constexpr (requires { pin.routine; })
        pin.pin.attach(module, id, pin.routine);
    else
        pin.attach(module, id);
}

template <class P> constexpr bool namesItsId = requires {
    P::kPinId;
};

template <class P> constexpr bool standsAtItsRow(const PinDescription& row) {
    if constexpr (namesItsId<P>)
        return P::kPinId == row.id;
    else
        return false;
}

// Pins that know their direction (audio pins) are checked against it too.
template <class P> constexpr bool matches(const PinDescription& row) {
    if (P::kDatatype != row.datatype) return false;
    if constexpr (requires { P::kDirection; }) return P::kDirection == row.direction;
    return true;
}

template <const auto& Table, class... Pins, size_t... I> constexpr bool allMatch(std::index_sequence<I...>) {
    return (matches<typename PinOf<std::remove_cvref_t<Pins>>::type>(Table[I]) && ...);
}

template <const auto& Table, class... Pins, size_t... I>
constexpr bool allAtTheirRows(std::index_sequence<I...>) {
    return (standsAtItsRow<typename PinOf<std::remove_cvref_t<Pins>>::type>(Table[I]) && ...);
}

template <class... Pins> constexpr bool allNameTheirIds() {
    return (namesItsId<typename PinOf<std::remove_cvref_t<Pins>>::type> && ...);
}

} // namespace detail

// Attaches the module's pin members under the ids of `Table`, in table order.
template <const auto& Table, class Module, class... Pins> void attachPins(Module* module, Pins&&... pins) {
    static_assert(sizeof...(Pins) == std::size(Table), "one pin member for each row of the table");
    static_assert(detail::allNameTheirIds<Pins...>(), "every pin member is declared as pq::PinAt<id, Pin>");
    static_assert(detail::allAtTheirRows<Table, Pins...>(std::index_sequence_for<Pins...>{}),
                  "a pin member stands at the row of another id: members are attached in table order");
    static_assert(detail::allMatch<Table, Pins...>(std::index_sequence_for<Pins...>{}),
                  "a pin member's datatype or direction differs from its row");
    size_t row = 0;
    (detail::attachOne(module, Table[row++].id, pins), ...);
}

} // namespace pq
