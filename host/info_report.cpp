/*
 * Builds the report behind infoText and infoJson. readLibrary gathers everything once: the SDK
 * facts the loaded PluginLibrary answers, the catalogue parsed from the file's description
 * documents, the modules the library creates, and each document whose root element is not
 * <Module>. Both formatters only walk that Library. Text lists the creatable modules with their
 * pins first, then the described modules the library does not create, then the other documents.
 * JSON lists every described module once with a creatable flag, and gives each other document its
 * full text. Pins come from the same PinInfo fields through pinFacts for text and pinJson for
 * JSON.
 */
#include "host/info_report.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "host/catalogue.h"
#include "host/host_error.h"
#include "host/module_creation.h"
#include "host/module_description.h"
#include "host/plugin_library.h"

namespace pqhost {

namespace {

using nlohmann::json;

// A description document in a form other than the pack's module form.
struct OtherDocument {
    size_t number;                          // its place among the library's documents, from 1
    std::string form;                       // its root element
    const PluginListEntry* entry = nullptr; // for a plug-in list, its (first) entry
    std::string text;
};

// Everything one report needs. creatable points into this struct's own catalogue.modules, and each
// OtherDocument::entry points into catalogue.pluginListEntries, so a copy of a Library would still
// point into the original's catalogue.
struct Library {
    std::string path;
    int32_t sdkVersion = 0;
    std::string sdkText;
    std::string factory;
    LibraryCatalogue catalogue;
    std::vector<const ModuleInfo*> creatable;
    std::vector<OtherDocument> others;
};

// The check for an empty catalogue comes before the documents are told apart, so a library
// describing no modules throws HostError here. The PluginLibrary lives only inside this call; the
// report keeps its answers, not the library.
Library readLibrary(const std::string& path) {
    Library l;
    l.path = path;
    PluginLibrary library(path);
    l.sdkVersion = library.sdkVersion();
    l.sdkText = toUtf8(library.sdkText());
    l.factory = library.factory2() ? "IMpFactory2" : "IMpFactory";
    const std::vector<std::string> documents = readModuleDescriptions(path);
    l.catalogue = parseCatalogue(documents, path);
    if (l.catalogue.modules.empty())
        throw HostError(l.catalogue.noModulesMessage(path) + ": its modules cannot be listed");
    l.creatable = creatableModules(library, l.catalogue);
    // The catalogue read every document already; here only the forms are told apart.
    size_t listEntries = 0;
    for (size_t i = 0; i < documents.size(); ++i) {
        pugi::xml_document document;
        document.load_buffer(documents[i].data(), documents[i].size(), pugi::parse_default,
                             pugi::encoding_utf8);
        const pugi::xml_node root = document.document_element();
        if (std::strcmp(root.name(), "Module") == 0) continue;
        OtherDocument other{i + 1, root.name(), nullptr, documents[i]};
        // Plug-in list entries are matched to documents by counting. listEntries is how many
        // <Plugin> elements earlier lists held, so it indexes this list's first entry as long as
        // the catalogue keeps one entry per <Plugin>, in document order. For example, lists of 3
        // and then 2 plug-ins get entries 0 and 3. A list with no <Plugin>, or one that lies past
        // the catalogue's entries, keeps a null entry and is reported as a plain other form.
        if (other.form == "PluginList") {
            const size_t plugins =
                size_t(std::distance(root.children("Plugin").begin(), root.children("Plugin").end()));
            if (plugins > 0 && listEntries < l.catalogue.pluginListEntries.size())
                other.entry = &l.catalogue.pluginListEntries[listEntries];
            listEntries += plugins;
        }
        l.others.push_back(std::move(other));
    }
    return l;
}

// Gives the shortest text that reads back as the same double: -1 gives "-1", 0.25 gives "0.25" and
// 1e300 gives "1e+300". It gives "?" only when to_chars reports an error.
std::string number(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

// Appends each part in turn (g++ 12 at -O3 warns falsely of a literal followed by + on a
// std::string).
template <class... Parts> void append(std::string& text, const Parts&... parts) {
    ((text += parts), ...);
}

// Wraps the text in double quotes without escaping anything, so a name that holds a quote prints
// as it is.
std::string quoted(const std::string& text) {
    std::string q = "\"";
    q += text;
    q += '"';
    return q;
}

// One pin's line after its id and name: datatype, direction, default, range, unit, entries.
std::string pinFacts(const PinInfo& pin, int32_t subtype) {
    // Each part after the direction appears only when the pin has it, always in this order. For
    // the header's pin 1 this gives "float in, default 0, range -1 to 1, unit oct".
    std::string line = datatypeName(pin.datatype, subtype);
    line += pin.direction == gmpi::kDirectionIn ? " in" : " out";
    if (!pin.defaultValue.empty()) {
        line += ", default ";
        line += pin.defaultValue;
    }
    if (pin.hasRange) {
        line += ", range ";
        line += number(pin.minimum);
        line += " to ";
        line += number(pin.maximum);
    }
    if (!pin.unit.empty()) {
        line += ", unit ";
        line += pin.unit;
    }
    if (!pin.entries.empty()) {
        line += ", entries:";
        // Entries print as text=value, the first after a space and the rest after ", ", for
        // example "a"=0, "b"=1.
        for (size_t i = 0; i < pin.entries.size(); ++i) {
            line += i == 0 ? " " : ", ";
            line += quoted(pin.entries[i].first);
            line += '=';
            line += std::to_string(pin.entries[i].second);
        }
    }
    if (!pin.entriesPin.empty()) {
        line += ", entries: the items of pin ";
        line += quoted(pin.entriesPin);
        line += " (the module lists them; the value counts every item from 0)";
    }
    return line;
}

// What a plug-in list entry is, for a reader who met it as an identifier.
std::string pluginListText(const OtherDocument& other) {
    // Called only for documents whose entry is set; infoText checks that before calling.
    const PluginListEntry& e = *other.entry;
    std::string text;
    append(text, "description ", std::to_string(other.number), ": plug-in list entry ", quoted(e.id),
           " (name ", quoted(e.name), ", category ", quoted(e.category), ", help page ", quoted(e.helpUrl),
           ")\n",
           "  A plug-in list is the form some hosts read to list a library's modules in their menus.\n");
    // An empty e.module means the entry names no module, so both the "lists module" line and the
    // "(create ...)" hint are left out.
    if (!e.module.empty())
        append(text, "  This entry lists module ", quoted(toUtf8(e.module)), " of subtype ",
               std::to_string(e.subtype), " again, with the same pins.\n");
    append(text, "  ", quoted(e.id),
           " names the entry in that list; it is no module identifier, and the library\n",
           "  creates nothing under it");
    if (!e.module.empty()) append(text, " (create ", quoted(toUtf8(e.module)), ")");
    text += ".\n";
    return text;
}

json defaultJson(const PinInfo& pin, int32_t subtype) {
    // An empty default becomes JSON null. For audio modules every datatype except blob is tried as
    // a number; for GUI modules only int and float are. The whole text must parse, so "0.5" gives
    // 0.5 while "0.5 dB" stays the string "0.5 dB". A GUI bool's "true" or "false" becomes a JSON
    // bool, and any other default is kept as its text.
    if (pin.defaultValue.empty()) return nullptr;
    const bool numbers = subtype == gmpi::kSubtypeAudio
                             ? pin.datatype != gmpi::kDatatypeBlob
                             : pin.datatype == gmpi::kGuiPinInt || pin.datatype == gmpi::kGuiPinFloat;
    if (numbers) {
        double value = 0;
        const char* end = pin.defaultValue.data() + pin.defaultValue.size();
        const auto [at, error] = std::from_chars(pin.defaultValue.data(), end, value);
        if (error == std::errc() && at == end) return value;
    }
    if (subtype != gmpi::kSubtypeAudio && pin.datatype == gmpi::kGuiPinBool &&
        (pin.defaultValue == "true" || pin.defaultValue == "false"))
        return pin.defaultValue == "true";
    return pin.defaultValue;
}

json pinJson(const PinInfo& pin, int32_t subtype) {
    json p = {{"id", pin.id},
              {"name", pin.name},
              {"direction", pin.direction == gmpi::kDirectionIn ? "in" : "out"},
              {"datatype", datatypeName(pin.datatype, subtype)},
              {"default", defaultJson(pin, subtype)}};
    if (pin.hasRange) p["range"] = {{"min", pin.minimum}, {"max", pin.maximum}};
    if (!pin.unit.empty()) p["unit"] = pin.unit;
    if (!pin.entries.empty()) {
        json entries = json::array();
        for (const auto& [text, value] : pin.entries)
            entries.push_back({{"text", text}, {"value", value}});
        p["entries"] = entries;
    }
    if (!pin.entriesPin.empty()) p["entriesPin"] = pin.entriesPin;
    return p;
}

} // namespace

// Creatable modules come first, in the order creatableModules gave them. Then come the modules
// that are described but not created, in catalogue order, each found with a linear std::find scan.
std::string infoText(const std::string& path) {
    const Library l = readLibrary(path);
    std::string text;
    append(text, "library: ", l.path, "\nsdk version: ", std::to_string(l.sdkVersion),
           "\nsdk text: ", l.sdkText, "\nfactory: ", l.factory, "\n");
    for (const ModuleInfo* module : l.creatable) {
        append(text, "module ", quoted(toUtf8(module->id)), " subtype ", std::to_string(module->subtype),
               " (", module->className, ")\n");
        for (const PinInfo& pin : module->pins)
            append(text, "  pin ", std::to_string(pin.id), " ", quoted(pin.name), " ",
                   pinFacts(pin, module->subtype), "\n");
    }
    for (const ModuleInfo& module : l.catalogue.modules)
        if (std::find(l.creatable.begin(), l.creatable.end(), &module) == l.creatable.end())
            append(text, "module ", quoted(toUtf8(module.id)), " subtype ", std::to_string(module.subtype),
                   ": described, but the library does not create it\n");
    for (const OtherDocument& other : l.others) {
        if (other.entry != nullptr)
            text += pluginListText(other);
        else
            append(text, "description ", std::to_string(other.number), ": a document in another form (<",
                   other.form, ">), which names no module\n");
    }
    return text;
}

// Unlike infoText, each described module appears exactly once, in catalogue order, with creatable
// set to true or false.
std::string infoJson(const std::string& path) {
    const Library l = readLibrary(path);
    json modules = json::array();
    for (const ModuleInfo& module : l.catalogue.modules) {
        json pins = json::array();
        for (const PinInfo& pin : module.pins)
            pins.push_back(pinJson(pin, module.subtype));
        const bool creatable =
            std::find(l.creatable.begin(), l.creatable.end(), &module) != l.creatable.end();
        modules.push_back({{"identifier", toUtf8(module.id)},
                           {"subtype", module.subtype},
                           {"class", module.className},
                           {"creatable", creatable},
                           {"pins", pins}});
    }
    json others = json::array();
    for (const OtherDocument& other : l.others) {
        json d = {{"description", other.number}, {"form", other.form}, {"text", other.text}};
        if (other.entry != nullptr) {
            const PluginListEntry& e = *other.entry;
            // A matched plug-in list is reported with the form "plugin-list"; an unmatched one
            // keeps its root element's name as its form.
            d["form"] = "plugin-list";
            d["entry"] = {{"id", e.id}, {"name", e.name}, {"category", e.category}, {"helpUrl", e.helpUrl}};
            if (!e.module.empty()) d["lists"] = {{"identifier", toUtf8(e.module)}, {"subtype", e.subtype}};
            d["note"] =
                "A plug-in list entry, the form some hosts read to list modules in their menus; its id is no "
                "module identifier.";
        }
        others.push_back(d);
    }
    const json report = {
        {"library", l.path},
        {"sdk", {{"version", l.sdkVersion}, {"text", l.sdkText}, {"factory", l.factory}}},
        {"modules", modules},
        {"otherDescriptions", others},
    };
    // Texts from a library file need not be UTF-8: such bytes are replaced, never thrown on.
    return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace pqhost
