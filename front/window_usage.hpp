// A tool's usage for a user who started it without a command line, by a double-click: its
// console window would close before anything could be read.
#pragma once

#include <string_view>

namespace morvel {

// For a tool given no arguments. In a console of its own (os::has_own_console), shows `usage`
// and waits for a key, so the window stays open until it has been read; true then. Anywhere
// else does nothing and gives false: the tool goes on as for any command line.
bool usage_in_own_window(std::string_view usage);

}  // namespace morvel
