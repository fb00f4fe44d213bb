// The window of a program a test started, found by its title with xdotool, once it is there.
//
//   const std::string id = pqtest::windowNamed(player, XDOTOOL, "pqhost play patch.json");
//   ASSERT_FALSE(id.empty());
#pragma once

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/command_output.h"

namespace pqtest {

// The id of the first window whose title matches `title`; empty when `player` quit first or
// the wait ran out.
inline std::string windowNamed(ChildProcess& player, const std::string& xdotool, const std::string& title) {
    std::string id;
    player.waitFor([&] {
        const std::string found = standardOutput(xdotool + " search --name \"" + title + "\"");
        id = found.substr(0, found.find('\n'));
        return !id.empty();
    });
    return id;
}

} // namespace pqtest
