// What the window's controls show and accept, without the window: numbers typed by the user,
// numbers shown to the user (the same in every locale), and the entries of list pins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/catalogue.h"

namespace pqhost {

// A number typed by the user: a decimal or exponent number with an optional sign, spaces
// around it allowed; anything else (letters, two numbers, nothing, infinities) is none.
std::optional<double> parseNumber(const std::string& text);

// A number as the controls show it: at most `digits` significant digits, no trailing zeros.
std::string formatNumber(double value, int digits = 6);

// One entry of a list the user chooses from, and the value that picks it.
struct ListEntry {
    std::string text;
    int32_t value;
};

// A list of comma-separated entries numbered from 0 as a module numbers them; separators
// ("----") keep their number but are not offered.
std::vector<ListEntry> entriesOfText(const std::string& list);

} // namespace pqhost
