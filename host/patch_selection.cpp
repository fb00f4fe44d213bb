// Selection lists: the integer pins a host shows as lists of entries, fixed ones their
// description lists (the LFO's Mode) or ones a text pin of the module lists at run time (the
// wave editor's Generate and Modify), and an entry found by its text.
#include <string>

#include "host/host_error.h"
#include "host/patch.h"

namespace pqhost {

const PinInfo* selectionListOf(const ModuleInfo& module, const PinInfo& pin) {
    // The module's description names the text pin that lists the entries.
    return pin.entriesPin.empty() ? nullptr : module.findPin(pin.entriesPin);
}

namespace {

// An entry as it is compared: without the spaces around it, in capitals.
std::string folded(std::string text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

std::vector<std::string> selectionEntries(const std::u16string& list) {
    const std::string items = toUtf8(list);
    std::vector<std::string> entries;
    for (size_t start = 0;;) {
        const size_t comma = items.find(',', start);
        const std::string entry = trimmed(items.substr(start, comma - start));
        if (entry.find_first_not_of('-') != std::string::npos) entries.push_back(entry);
        if (comma == std::string::npos) return entries;
        start = comma + 1;
    }
}

std::optional<int32_t> fixedEntryValue(const PinInfo& pin, const std::string& entry) {
    const std::string wanted = folded(entry);
    for (const auto& [text, value] : pin.entries)
        if (folded(text) == wanted) return value;
    return std::nullopt;
}

std::string nearestEntriesText(const std::string& entry, const std::vector<std::string>& entries) {
    std::vector<std::string> near = nearestNames(trimmed(entry), entries, 3);
    std::string text = near.empty() ? "; its entries: " : "; nearest: ";
    const std::vector<std::string>& named = near.empty() ? entries : near;
    for (size_t i = 0; i < named.size(); ++i) {
        if (i > 0) text += ", ";
        text += '"';
        text += named[i];
        text += '"';
    }
    return text;
}

int32_t selectionIndex(const std::u16string& list, const std::string& entry) {
    const std::string wanted = folded(entry);
    if (wanted.empty() || wanted.find_first_not_of('-') == std::string::npos) return -1;
    const std::string items = toUtf8(list);
    int32_t index = 0;
    for (size_t start = 0;; ++index) {
        const size_t comma = items.find(',', start);
        if (folded(items.substr(start, comma - start)) == wanted) return index;
        if (comma == std::string::npos) return -1;
        start = comma + 1;
    }
}

} // namespace pqhost
