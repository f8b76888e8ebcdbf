#pragma once
// What the keyboard and mouse are doing, as the window layer records it and the layers above
// read it: the events of the last window-event processing in their order, the key actions of the
// bindings with their held or toggled state, and the held mouse buttons.
#include <vector>

// The action numbers the key bindings carry (the numbers "config.ini" and the controls page rely
// on). Several bindings may carry one action; no binding carries ACTION_NONE.
enum InputAction {
    ACTION_NONE = 0, // what a key without a binding reports
    ACTION_FORWARD = 1,
    ACTION_BACKWARD = 2,
    ACTION_LEFT = 3,
    ACTION_RIGHT = 4,
    ACTION_SNEAK = 5, // V; also the follow camera's eye toggle and an offline debugging key
    ACTION_CROUCH = 6,
    ACTION_SPRINT = 7,
    ACTION_JUMP = 8,
    ACTION_COLOR_UP = 9,
    ACTION_COLOR_DOWN = 10,
    ACTION_COLOR_LEFT = 11,
    ACTION_COLOR_RIGHT = 12,
    ACTION_SCORE = 13, // Tab; also chat completion
    ACTION_QUIT = 14,  // Escape
    ACTION_YES = 15,   // Y and Z: answers the exit prompt, else opens team chat
    ACTION_NO = 16,    // N
    ACTION_RELOAD = 17,
    ACTION_TOOL_SPADE = 18,
    ACTION_TOOL_BLOCK = 19,
    ACTION_TOOL_GUN = 20,
    ACTION_TOOL_GRENADE = 21,
    ACTION_PICK_COLOR = 22,
    ACTION_CHAT = 23,
    ACTION_CAMERA_OVERVIEW = 24, // F1 to F4 pick the camera mode while offline
    ACTION_CAMERA_FIRST_PERSON = 25,
    ACTION_CAMERA_FREE = 26,
    ACTION_CAMERA_FOLLOW = 27,
    ACTION_CHANGE_TEAM = 28,
    ACTION_CHANGE_WEAPON = 29,
    ACTION_ENTER = 30,
    ACTION_BACKSPACE = 31,
    ACTION_MAP = 32,
    ACTION_VOLUME_UP = 33,
    ACTION_VOLUME_DOWN = 34,
    ACTION_PASTE = 35, // V, with Control held
    ACTION_FULLSCREEN = 36,
    ACTION_SCREENSHOT = 37,
    ACTION_COMMAND = 38,
    ACTION_HIDE_HUD = 39,
    ACTION_LAST_TOOL = 40,
    ACTION_NETWORK_STATS = 41,
    ACTION_SHIFT = 42, // text entry
    ACTION_SAVE_MAP = 43,
    ACTION_MENU_1 = 44, // 1 to 3 inside the team and weapon selection menus
    ACTION_MENU_2 = 45,
    ACTION_MENU_3 = 46,
    ACTION_RECORD_DEMO = 47, // F8: starts or stops writing the game to demos/
    ACTION_COUNT = 48,
};

// Held or toggled state per action (0 or 1), written by the global key handler.
extern int action_state[ACTION_COUNT];

enum InputMouseButton { INPUT_MOUSE_LEFT = 0, INPUT_MOUSE_MIDDLE = 1, INPUT_MOUSE_RIGHT = 2, INPUT_MOUSE_BUTTONS = 3 };
// Whether each mouse button is held, written by the window layer from press and release events.
extern bool input_mouse_held[INPUT_MOUSE_BUTTONS];

// One event as the window layer saw it. The layers above take the queue once per frame and hand
// each event on in order, so a click is handled where the pointer was at that moment even when
// a move follows within the same frame.
enum InputEventType : unsigned char {
    INPUT_EVENT_KEY,    // key, scancode, event (the window library's code), control
    INPUT_EVENT_CHAR,   // codepoint
    INPUT_EVENT_CURSOR, // x, y: pointer position in pixels from the top-left
    INPUT_EVENT_BUTTON, // button (INPUT_MOUSE_*), event (0 press, 1 release), control, x, y
    INPUT_EVENT_SCROLL, // x, y: the wheel offsets
    INPUT_EVENT_RESIZE, // x, y: the new framebuffer size (the window layer has applied it)
};
struct InputEvent {
    InputEventType type = INPUT_EVENT_KEY;
    int key = 0;
    int scancode = 0;
    int event = 0;
    int control = 0; // the window library's Control bit when Control was held, else 0
    int button = 0;
    unsigned codepoint = 0;
    double x = 0, y = 0;
};

void input_event_push(const InputEvent& event);
// Moves every queued event, oldest first, into `out` (which is emptied first).
void input_events_take(std::vector<InputEvent>& out);
