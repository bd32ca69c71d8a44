/*
 * Shows a tool's usage in a console window of its own and keeps that window open until a key is
 * pressed.
 */
#include "front/window_usage.hpp"

#include "front/console.hpp"
#include "os/os.hpp"

namespace morvel {

bool usage_in_own_window(std::string_view usage) {
    if (!os::has_own_console()) {
        return false;
    }
    Console console;
    console.say(usage);
    console.prompt_for_key("\nPress any key to close this window.\n");
    return true;
}

}  // namespace morvel
