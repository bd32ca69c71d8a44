// The console events that end the Windows key wait, and those that do not.
#include "os/key_event.hpp"

#include <gtest/gtest.h>

namespace {

// Builds a console key record as the console delivers it, pressed or released, with a repeat count
// of 1 and a character of 0 for keys such as F1 or the cursor keys that carry none.
INPUT_RECORD key(bool down, WORD virtual_key, wchar_t character = 0) {
    // Value-initialised, so every field not set below, including the control-key state, is zero.
    INPUT_RECORD event{};
    event.EventType = KEY_EVENT;
    event.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    event.Event.KeyEvent.wRepeatCount = 1;
    event.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    event.Event.KeyEvent.uChar.UnicodeChar = character;
    return event;
}

// A record of a non-key event type with every other field zero; the tests expect no such record to
// end the wait.
INPUT_RECORD other(WORD event_type) {
    INPUT_RECORD event{};
    event.EventType = event_type;
    return event;
}

// One row of the table: the record given to ends_key_wait and whether it should end the wait.
struct EventCase {
    const char* label;
    INPUT_RECORD event;
    bool ends;
};

// gtest calls this to print a parameter, so a failure names the case by its label rather than
// dumping the record's bytes.
void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.label;
}

class KeyEvent : public testing::TestWithParam<EventCase> {};

TEST_P(KeyEvent, EndsTheWaitOrNot) {
    EXPECT_EQ(morvel::os::ends_key_wait(GetParam().event), GetParam().ends);
}

// Key presses end the wait, including Ctrl+C and the function and navigation keys; modifier or
// lock keys pressed alone, key releases and non-key events do not.
INSTANTIATE_TEST_SUITE_P(
    Events, KeyEvent,
    testing::Values(
        EventCase{"letter", key(true, 'Q', L'q'), true},
        EventCase{"letter_outside_ascii", key(true, 0xDE, L'\u00e4'), true},
        EventCase{"ctrl_c", key(true, 'C', L'\x03'), true},
        EventCase{"enter", key(true, VK_RETURN, L'\r'), true},
        EventCase{"escape", key(true, VK_ESCAPE, L'\x1b'), true},
        EventCase{"f1", key(true, VK_F1), true}, EventCase{"f12", key(true, VK_F12), true},
        EventCase{"cursor_left", key(true, VK_LEFT), true},
        EventCase{"cursor_down", key(true, VK_DOWN), true},
        EventCase{"home", key(true, VK_HOME), true}, EventCase{"end", key(true, VK_END), true},
        EventCase{"page_up", key(true, VK_PRIOR), true},
        EventCase{"insert", key(true, VK_INSERT), true},
        EventCase{"delete", key(true, VK_DELETE), true},
        EventCase{"shift_alone", key(true, VK_SHIFT), false},
        EventCase{"left_shift_alone", key(true, VK_LSHIFT), false},
        EventCase{"ctrl_alone", key(true, VK_CONTROL), false},
        EventCase{"alt_alone", key(true, VK_MENU), false},
        EventCase{"windows_key_alone", key(true, VK_LWIN), false},
        EventCase{"caps_lock", key(true, VK_CAPITAL), false},
        EventCase{"num_lock", key(true, VK_NUMLOCK), false},
        EventCase{"letter_released", key(false, 'Q', L'q'), false},
        EventCase{"enter_released", key(false, VK_RETURN, L'\r'), false},
        EventCase{"f5_released", key(false, VK_F5), false},
        EventCase{"mouse", other(MOUSE_EVENT), false},
        EventCase{"focus", other(FOCUS_EVENT), false}, EventCase{"menu", other(MENU_EVENT), false},
        EventCase{"window_size", other(WINDOW_BUFFER_SIZE_EVENT), false}),
    [](const testing::TestParamInfo<EventCase>& case_info) {
        // Each label becomes the test name's suffix, so labels must be unique and made only of
        // letters, digits and underscores.
        return std::string(case_info.param.label);
    });

}  // namespace
