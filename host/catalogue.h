// What a library says about its modules: identifier, subtype, class and pins, learnt from the
// module descriptions its file carries (host/module_description.h), as a real host learns
// them, without loading the library.
//
// A description in the pack's module form is one XML document:
//
//   <Module identifier="pq Tuner" subtype="0" class="pqTuner">
//     <Pin id="0" name="semitoneSelect" datatype="int" direction="in" default="0"/>
//   </Module>
//
// datatype is int, audio, float or blob for audio modules (subtype 0) and text, bool, float,
// int or blob for GUI modules (subtypes 1 and 2); direction is in or out; default is
// optional. So is what the module knows of the values, on pins that take numbers:
//
//   <Pin ... min="0" max="1" unit="oct/10"/>            a range (both ends) and a unit
//   <Pin ... entries="Off=0,Free Run=1"/>               a list pin's fixed entries
//   <Pin ... entriesPin="Generator List"/>              a list pin whose entries a text pin
//                                                       of the module lists at run time
//
// (unit on any pin). Documents in other forms (plug-in lists) are counted and otherwise left
// alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "runtime/boundary/mp_abi.h"

namespace pqhost {

struct PinInfo {
    int32_t id;
    std::string name;
    int32_t datatype;         // a gmpi::kDatatype... or gmpi::kGuiPin... code, by the module's side
    int32_t direction;        // gmpi::kDirectionIn or gmpi::kDirectionOut
    std::string defaultValue; // as text, empty when none; a number for audio-module pins
    // What the module says of the pin's values, where it knows: the range a player moves it
    // in, the unit its values are read in, and for a list pin its entries.
    bool hasRange = false;
    double minimum = 0.0, maximum = 0.0;
    std::string unit; // empty when none
    // A list pin's fixed entries, in order, each with the value that chooses it.
    std::vector<std::pair<std::string, int32_t>> entries;
    // A list pin whose entries its module sets at run time: the text pin that lists them
    // (comma-separated), or empty.
    std::string entriesPin;
};

struct ModuleInfo {
    std::u16string id;
    int32_t subtype; // gmpi::kSubtype...
    std::string className;
    std::vector<PinInfo> pins; // in description order
    const PinInfo* findPin(const std::string& name) const;
    const PinInfo* findPin(int32_t id) const;
};

// A module's entry in a plug-in list, a description form that some hosts read to list a
// library's modules in their menus. Its id names the entry in that list; it is no module
// identifier, and the library creates nothing under it.
struct PluginListEntry {
    std::string id, name, category, helpUrl;
    // The module it lists: the one described just before it with the same pins (empty when
    // there is none).
    std::u16string module;
    int32_t subtype = gmpi::kSubtypeAudio;
};

// The modules one library describes.
struct LibraryCatalogue {
    std::vector<ModuleInfo> modules;
    size_t otherDescriptions = 0;                   // documents in other forms
    std::vector<PluginListEntry> pluginListEntries; // read from those documents
    const ModuleInfo* findModule(const std::u16string& id, int32_t subtype) const;
    // Why module `id` of `subtype` is not among the modules of `library`: "unknown module
    // "x" of subtype 0", then the subtypes it exists as, or the module that a plug-in list
    // entry of that id lists, or the nearest identifier.
    std::string unknownModuleMessage(const std::u16string& id, int32_t subtype,
                                     const std::string& library) const;
    // "<library> carries no module descriptions" (saying how many it carries in other forms),
    // for a catalogue without modules.
    std::string noModulesMessage(const std::string& library) const;
};

// The catalogue of the library file at `path`. Throws HostError when the file cannot be read
// or is no ELF file, and when a module description is malformed (naming the library, the
// document and the fault). A library that carries no descriptions gives an empty catalogue.
LibraryCatalogue readCatalogue(const std::string& path);

// The catalogue of description documents as a library's section holds them; `source` names
// them in error messages.
LibraryCatalogue parseCatalogue(const std::vector<std::string>& documents, const std::string& source);

// The word for a datatype code of a module of `subtype` ("unknown" for no known code).
const char* datatypeName(int32_t datatype, int32_t subtype);

} // namespace pqhost
