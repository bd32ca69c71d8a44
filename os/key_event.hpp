// The key filter of the Windows key wait, on its own so that tests can give it console events
// that no terminal can type through Wine (a modifier pressed alone, a key released, a click).
#pragma once

#if defined(_WIN32)

#include <windows.h>

namespace morvel::os {

// Whether a console input event ends the key wait: a key pressed (not released) that gives a
// character (Ctrl-C included), or a function, cursor or editing key, Esc or Enter. Shift,
// Ctrl, Alt, the Windows keys and the lock keys alone, and mouse, focus, menu and window-size
// events do not.
bool ends_key_wait(const INPUT_RECORD& event) noexcept;

}  // namespace morvel::os

#endif
