// Selection lists: the integer pins a host shows as lists of the entries their module sets
// (the wave editor's Generate and Modify), and an entry found by its text.
#include <string>

#include "host/host_error.h"
#include "host/patch.h"

namespace pqhost {

const PinInfo* selectionListOf(const ModuleInfo& module, const PinInfo& pin) {
    // The host shows these integer pins as lists of the entries their module sets.
    static const struct {
        const char16_t* module;
        const char* pin;
        const char* list;
    } kLists[] = {
        {u"pq WaveEditor", "Generate", "Generator List"},
        {u"pq WaveEditor", "Modify", "Modifier List"},
    };
    for (const auto& l : kLists)
        if (module.id == l.module && pin.name == l.pin) return module.findPin(std::string(l.list));
    return nullptr;
}

int32_t selectionIndex(const std::u16string& list, const std::string& entry) {
    const auto folded = [](std::string text) {
        const size_t first = text.find_first_not_of(' ');
        const size_t last = text.find_last_not_of(' ');
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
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
