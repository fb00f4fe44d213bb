/*
 * Turns the description documents of a library into a catalogue. Each XML document whose root is
 * <Module> becomes a ModuleInfo after strict checks of its identifier, subtype and pins. Any other
 * root is only counted, except that the <Plugin> entries of a <PluginList> are kept.
 * DescriptionReader carries the place named in every error, so each failure throws HostError
 * starting with the source and the document's number. Plug-in list entries are matched against the
 * module described just before them, so the order of the documents matters.
 */
#include "host/catalogue.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include <pugixml.hpp>

#include "host/host_error.h"
#include "host/module_description.h"
#include "host/patch.h"
#include "host/patch_json.h"
#include "host/plugin_library.h"

namespace pqhost {

// A linear search by name. Pin names are unique within a module because module() refuses
// duplicates, so the first match is the only one.
const PinInfo* ModuleInfo::findPin(const std::string& name) const {
    for (const PinInfo& pin : pins)
        if (pin.name == name) return &pin;
    return nullptr;
}

const PinInfo* ModuleInfo::findPin(int32_t pinId) const {
    for (const PinInfo& pin : pins)
        if (pin.id == pinId) return &pin;
    return nullptr;
}

// A module is identified by its identifier and subtype together: one identifier may appear once
// for each subtype.
const ModuleInfo* LibraryCatalogue::findModule(const std::u16string& id, int32_t subtype) const {
    for (const ModuleInfo& module : modules)
        if (module.id == id && module.subtype == subtype) return &module;
    return nullptr;
}

// Tries three explanations in turn and returns at the first that applies: the identifier exists
// under other subtypes, it is a plug-in list entry's id, or else a near module identifier is
// suggested.
std::string LibraryCatalogue::unknownModuleMessage(const std::u16string& id, int32_t subtype,
                                                   const std::string& library) const {
    const std::string name = toUtf8(id);
    std::string message = "unknown module ";
    message += shown(name);
    message += " of subtype ";
    message += std::to_string(subtype);
    std::string subtypes;
    // Collects every other subtype the identifier is described as, joined as in "0 and 2".
    for (const ModuleInfo& module : modules) {
        if (module.id != id) continue;
        if (!subtypes.empty()) subtypes += " and ";
        subtypes += std::to_string(module.subtype);
    }
    if (!subtypes.empty()) {
        message += "; it exists as subtype ";
        message += subtypes;
        message += " in library ";
        message += shown(library);
        return message;
    }
    // List entry ids are narrow strings, so they are compared with the UTF-8 form of the
    // identifier.
    for (const PluginListEntry& entry : pluginListEntries) {
        if (entry.id != name) continue;
        message += "; ";
        message += shown(name);
        message += " is the id of library ";
        message += shown(library);
        message += "'s plug-in list entry, not a module identifier";
        // An entry matched to no module has an empty module, and then only the confusion of ids is
        // reported.
        if (!entry.module.empty()) {
            message += ": the module it lists is ";
            message += shown(toUtf8(entry.module));
            message += " of subtype ";
            message += std::to_string(entry.subtype);
        }
        return message;
    }
    message += ": library ";
    message += shown(library);
    message += " describes no such module";
    std::vector<std::string> identifiers;
    for (const ModuleInfo& module : modules)
        identifiers.push_back(toUtf8(module.id));
    // When nearestName answers empty, no suggestion is added.
    if (const std::string near = nearestName(name, identifiers); !near.empty()) {
        message += "; did you mean ";
        message += shown(near);
        message += '?';
    }
    return message;
}

std::string LibraryCatalogue::noModulesMessage(const std::string& library) const {
    std::string message = library + " carries no module descriptions";
    // otherDescriptions counts the documents whose root was not <Module>.
    if (otherDescriptions != 0)
        message += " (only " + std::to_string(otherDescriptions) + " in other forms, which name no modules)";
    return message;
}

const char* datatypeName(int32_t datatype, int32_t subtype) {
    // The names are literals, so each view ends at a NUL.
    return gmpi::datatypeName(datatype, subtype).data();
}

namespace {

// A whole number written plainly (optional minus, digits), within int32_t.
bool parseWhole(std::string_view text, int32_t& value) {
    const char* end = text.data() + text.size();
    // from_chars accepts an optional leading minus but no plus sign or spaces. An out-of-range
    // number sets an error, and requiring `at == end` refuses trailing text such as "12abc".
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && at == end;
}

// The same strict rule for float and double, and it also refuses "inf" and "nan", which from_chars
// would accept.
template <class Number> bool parseFinite(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && at == end && std::isfinite(value);
}

// Answers -1 when the name is not a datatype of that subtype; callers test for a negative code.
int32_t datatypeCode(std::string_view name, int32_t subtype) {
    for (const gmpi::DatatypeName& d : gmpi::datatypeNames(subtype))
        if (d.name == name) return d.code;
    return -1;
}

// Audio and GUI modules use separate datatype codes, so the subtype decides which codes count as
// numeric.
bool takesNumbers(int32_t datatype, int32_t subtype) {
    if (subtype == gmpi::kSubtypeAudio)
        return datatype == gmpi::kDatatypeInt || datatype == gmpi::kDatatypeAudio ||
               datatype == gmpi::kDatatypeFloat;
    return datatype == gmpi::kGuiPinInt || datatype == gmpi::kGuiPinFloat;
}

class DescriptionReader {
public:
    explicit DescriptionReader(std::string where) : where_(std::move(where)) {}

    // Being noreturn lets callers use fail where a value would otherwise have to be returned.
    [[noreturn]] void fail(const std::string& what) const { throw HostError(where_ + ": " + what); }

    // A present but empty attribute passes here; callers that need content check for emptiness
    // themselves.
    std::string_view required(const pugi::xml_node& node, const char* name) const {
        const pugi::xml_attribute a = node.attribute(name);
        if (a.empty()) fail(std::string("<") + node.name() + "> without " + name);
        return a.value();
    }

    ModuleInfo module(const pugi::xml_node& root) const {
        ModuleInfo info;
        const std::string_view identifier = required(root, "identifier");
        if (identifier.empty()) fail("an empty identifier");
        info.id = toUtf16(std::string(identifier));
        // The subtype must parse as a whole number and be one of the three known kinds. The
        // message quotes the raw attribute text.
        if (!parseWhole(required(root, "subtype"), info.subtype) ||
            (info.subtype != gmpi::kSubtypeAudio && info.subtype != gmpi::kSubtypeGuiLegacy &&
             info.subtype != gmpi::kSubtypeGuiGraphics))
            fail("subtype must be 0, 1 or 2, not \"" + std::string(root.attribute("subtype").value()) + "\"");
        // class is optional, and a missing attribute gives an empty name.
        info.className = root.attribute("class").value();
        std::set<int32_t> ids;
        std::set<std::string> names;
        for (const pugi::xml_node& node : root.children("Pin")) {
            PinInfo pin = this->pin(node, info.subtype);
            // Ids and names are checked separately, so two pins sharing an id but not a name still
            // fail.
            if (!ids.insert(pin.id).second) fail("pin id " + std::to_string(pin.id) + " described twice");
            if (!names.insert(pin.name).second) fail("pin name \"" + pin.name + "\" described twice");
            info.pins.push_back(std::move(pin));
        }
        // This runs after all pins are read, so entriesPin may name a pin described later. It is
        // refused on audio modules, which have no GUI text pin.
        for (const PinInfo& pin : info.pins) {
            if (pin.entriesPin.empty()) continue;
            const PinInfo* list = info.findPin(pin.entriesPin);
            if (list == nullptr || info.subtype == gmpi::kSubtypeAudio || list->datatype != gmpi::kGuiPinText)
                fail(std::string("pin \"") + pin.name + "\": entriesPin \"" + pin.entriesPin +
                     "\" names no text pin of the module");
        }
        return info;
    }

private:
    PinInfo pin(const pugi::xml_node& node, int32_t subtype) const {
        PinInfo pin{};
        const std::string_view id = required(node, "id");
        if (!parseWhole(id, pin.id)) fail("pin id \"" + std::string(id) + "\" is no whole number");
        pin.name = required(node, "name");
        if (pin.name.empty()) fail("pin " + std::to_string(pin.id) + " has an empty name");
        const std::string place = "pin \"" + pin.name + "\"";
        const std::string_view datatype = required(node, "datatype");
        pin.datatype = datatypeCode(datatype, subtype);
        if (pin.datatype < 0)
            fail(place + ": datatype \"" + std::string(datatype) + "\" is not one of subtype " +
                 std::to_string(subtype));
        const std::string_view direction = required(node, "direction");
        if (direction == gmpi::directionName(gmpi::kDirectionIn))
            pin.direction = gmpi::kDirectionIn;
        else if (direction == gmpi::directionName(gmpi::kDirectionOut))
            pin.direction = gmpi::kDirectionOut;
        else
            fail(place + ": direction must be in or out, not \"" + std::string(direction) + "\"");
        // A missing default gives empty text, which means none.
        pin.defaultValue = node.attribute("default").value();
        // Audio-module defaults fill buffers and values: they must be numbers.
        float number = 0;
        // Only audio-module defaults are checked as numbers, and blob pins are exempt. GUI
        // defaults stay unchecked text.
        const bool numeric = subtype == gmpi::kSubtypeAudio && pin.datatype != gmpi::kDatatypeBlob;
        if (numeric && !pin.defaultValue.empty() && !parseFinite(pin.defaultValue, number))
            fail(place + ": default \"" + pin.defaultValue + "\" is no finite number");
        values(node, pin, subtype, place);
        return pin;
    }

    // What the module says of the pin's values: range, unit, entries (all optional).
    void values(const pugi::xml_node& node, PinInfo& pin, int32_t subtype, const std::string& place) const {
        const pugi::xml_attribute min = node.attribute("min"), max = node.attribute("max");
        const pugi::xml_attribute entries = node.attribute("entries"),
                                  entriesPin = node.attribute("entriesPin");
        const bool numbers = takesNumbers(pin.datatype, subtype);
        // min and max must come together; either one alone fails.
        if (min.empty() != max.empty()) fail(place + ": a range needs both min and max");
        if (!min.empty()) {
            if (!numbers) fail(place + ": a range on a pin that takes no numbers");
            pin.minimum = finite(min, place);
            pin.maximum = finite(max, place);
            // Written as a negated less-than, so equal ends such as min="1" max="1" fail too.
            if (!(pin.minimum < pin.maximum))
                fail(place + ": min " + min.value() + " is not below max " + max.value());
            pin.hasRange = true;
        }
        pin.unit = node.attribute("unit").value();
        // entries and entriesPin exclude each other; with both present, the check here fails
        // first.
        if (!entries.empty()) {
            if (!numbers) fail(place + ": entries on a pin that takes no numbers");
            if (!entriesPin.empty()) fail(place + ": both entries and entriesPin");
            pin.entries = entryList(entries.value(), place);
        }
        if (!entriesPin.empty()) {
            if (!numbers) fail(place + ": entriesPin on a pin that takes no numbers");
            pin.entriesPin = entriesPin.value();
            // entriesPin="" is present but names no pin, so it is refused.
            if (pin.entriesPin.empty()) fail(place + ": an empty entriesPin");
        }
    }

    double finite(const pugi::xml_attribute& a, const std::string& place) const {
        double value = 0;
        if (!parseFinite(std::string_view(a.value()), value))
            fail(place + ": " + a.name() + " \"" + a.value() + "\" is no finite number");
        return value;
    }

    // "text=value" items separated by commas; the last "=" of an item parts text and value.
    std::vector<std::pair<std::string, int32_t>> entryList(std::string_view text,
                                                           const std::string& place) const {
        std::vector<std::pair<std::string, int32_t>> list;
        std::set<std::string> seen;
        // Walks the comma-separated items. An empty item, as after a trailing comma, has no "="
        // and fails.
        for (size_t start = 0;;) {
            const size_t comma = text.find(',', start);
            // A length of npos takes the rest of the text for the last item.
            const std::string_view item =
                text.substr(start, comma == std::string_view::npos ? comma : comma - start);
            // The last "=" splits the item, so "a=b=3" gives text "a=b" and value 3. An item
            // starting with "=" has empty text and fails.
            const size_t equals = item.rfind('=');
            int32_t value = 0;
            if (equals == std::string_view::npos || equals == 0 ||
                !parseWhole(item.substr(equals + 1), value))
                fail(place + ": entry \"" + std::string(item) + "\" is no text=whole number");
            std::string name(item.substr(0, equals));
            if (!seen.insert(name).second) fail(place + ": entry \"" + name + "\" listed twice");
            list.emplace_back(std::move(name), value);
            // It returns only after handling the last item, so a parsed list always holds at least
            // one entry.
            if (comma == std::string_view::npos) return list;
            start = comma + 1;
        }
    }

    std::string where_;
};

// A plug-in list's <Plugin>, with the module described before it when its pins are the same
// (by id and name, in order).
PluginListEntry listEntry(const pugi::xml_node& plugin, const ModuleInfo* before) {
    PluginListEntry entry;
    // Missing attributes give empty strings.
    entry.id = plugin.attribute("id").value();
    entry.name = plugin.attribute("name").value();
    entry.category = plugin.attribute("category").value();
    entry.helpUrl = plugin.attribute("helpUrl").value();
    if (before == nullptr) return entry;
    size_t matched = 0;
    // Walks the Pin children of each child element of <Plugin> in order. Each is compared with the
    // previous module's pin at the same position, by id as decimal text and by name, and the first
    // difference leaves the entry unmatched.
    for (const pugi::xml_node& side : plugin.children())
        for (const pugi::xml_node& pin : side.children("Pin")) {
            // An entry with more pins than the module also stops matching here.
            const PinInfo* same = matched < before->pins.size() ? &before->pins[matched] : nullptr;
            if (same == nullptr || std::to_string(same->id) != pin.attribute("id").value() ||
                same->name != pin.attribute("name").value())
                return entry;
            ++matched;
        }
    // The counts must be equal as well. An entry listing fewer pins stays unmatched, and one with
    // no pins never matches.
    if (matched == before->pins.size() && matched > 0) {
        entry.module = before->id;
        entry.subtype = before->subtype;
    }
    return entry;
}

} // namespace

LibraryCatalogue parseCatalogue(const std::vector<std::string>& documents, const std::string& source) {
    LibraryCatalogue catalogue;
    for (size_t i = 0; i < documents.size(); ++i) {
        // Documents are numbered from 1 in messages, e.g. "lib.so: description 3: ...".
        const DescriptionReader reader(source + ": description " + std::to_string(i + 1));
        pugi::xml_document document;
        // Each document is parsed from its own bytes as UTF-8, whatever encoding it declares.
        const pugi::xml_parse_result parsed = document.load_buffer(documents[i].data(), documents[i].size(),
                                                                   pugi::parse_default, pugi::encoding_utf8);
        if (!parsed)
            reader.fail(std::string("not well-formed XML (") + parsed.description() + " at byte " +
                        std::to_string(parsed.offset) + ")");
        const pugi::xml_node root = document.document_element();
        if (std::strcmp(root.name(), "Module") != 0) {
            ++catalogue.otherDescriptions;
            if (std::strcmp(root.name(), "PluginList") == 0)
                for (const pugi::xml_node& plugin : root.children("Plugin"))
                    catalogue.pluginListEntries.push_back(
                        listEntry(plugin, catalogue.modules.empty() ? nullptr : &catalogue.modules.back()));
            continue;
        }
        ModuleInfo module = reader.module(root);
        // A repeated identifier and subtype pair fails the whole catalogue instead of replacing
        // the earlier module.
        if (catalogue.findModule(module.id, module.subtype) != nullptr)
            reader.fail("module \"" + toUtf8(module.id) + "\" of subtype " + std::to_string(module.subtype) +
                        " described twice");
        catalogue.modules.push_back(std::move(module));
    }
    return catalogue;
}

LibraryCatalogue readCatalogue(const std::string& path) {
    // The path names both the file to read and the source in every error message.
    return parseCatalogue(readModuleDescriptions(path), path);
}

} // namespace pqhost
