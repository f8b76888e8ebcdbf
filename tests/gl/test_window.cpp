// The window layer's callbacks, driven directly with a recording screen.
#include "core/config.h"
#include "core/window.h"
#include "support/scratch_dir.h"
#include "ui/hud.h"
#include "ui/hud_input.h"
#include "ui/ui_kit.h"

#include <doctest/doctest.h>

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Calls the window layer's callbacks by hand and compares what reaches the active screen with an
// expected list. recorder() builds a screen whose handlers append to the shared vectors calls and
// click_positions, and Fixture makes it hud_active, with default bindings and zeroed action state,
// before each case that uses it. Events are queued by the window_on_* callbacks and handed on by
// hud_dispatch_input, so feed() pairs the two, while the ordering case runs them apart to show the
// queue.
struct Call {
    std::string what;
    std::vector<double> args;
    bool operator==(const Call& o) const { return what == o.what && args == o.args; }
};
std::vector<Call> calls;
// Pushed with each click but kept out of calls, so a case can compare buttons and events without
// stating where the pointer was.
std::vector<std::vector<double>> click_positions;

Screen recorder() {
    Screen h;
    h.input_keyboard = [](int action, int event, int mods, int key) {
        calls.push_back({"key", {(double)action, (double)event, (double)mods, (double)key}});
    };
    h.input_mouseclick = [](double x, double y, int button, int event, int mods) {
        calls.push_back({"click", {(double)button, (double)event, (double)mods}});
        click_positions.push_back({x, y});
    };
    h.input_mousescroll = [](double y) { calls.push_back({"scroll", {y}}); };
    h.input_mouselocation = [](double x, double y) { calls.push_back({"move", {x, y}}); };
    return h;
}

// Default bindings come from a config file that overrides nothing.
void load_default_bindings() {
    ScratchDir dir;
    std::string path = dir / "config.ini";
    FILE* f = fopen(path.c_str(), "w");
    REQUIRE(f);
    fputs("[client]\n", f);
    // Closing flushes the buffered line, so config_reload reads a complete file.
    fclose(f);
    settings_defaults();
    config_reload(path.c_str());
}

// Feeds one callback as the window library would, then lets the frame hand the events on.
template <class Callback, class... Args>
void feed(Callback callback, Args... args) {
    // A nullptr argument is deduced as std::nullptr_t and converts to the callback's window
    // pointer here, so the cases need no window.
    callback(args...);
    hud_dispatch_input();
}

struct Fixture {
    Screen screen = recorder();
    UiContext ui;
    // Initialised before the constructor body replaces hud_active, so the destructor restores the
    // screen from before the case.
    Screen* previous = hud_active;
    Fixture() {
        load_default_bindings();
        calls.clear();
        click_positions.clear();
        // The action state is global, and a toggle left on by one case would otherwise carry over
        // into the next.
        for(int& s : action_state)
            s = 0;
        hud_active = &screen;
    }
    ~Fixture() { hud_active = previous; }
};

} // namespace

TEST_CASE_FIXTURE(Fixture, "a key with two bindings reaches the global handler and the screen once per action") {
    // Control and Shift are 2 | 1 = 3 in GLFW's bits, and 2 is what arrives, once for each of the
    // two bindings.
    feed(window_on_key, nullptr, GLFW_KEY_V, 0, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    // The fixed paste binding sorts before sneak; only the Control bit is passed on.
    std::vector<Call> want = {{"key", {35, GLFW_PRESS, GLFW_MOD_CONTROL, GLFW_KEY_V}},
                              {"key", {5, GLFW_PRESS, GLFW_MOD_CONTROL, GLFW_KEY_V}}};
    CHECK(calls == want);
    CHECK(action_state[5] == 1);
    CHECK(action_state[35] == 1);
    feed(window_on_key, nullptr, GLFW_KEY_V, 0, GLFW_RELEASE, 0);
    CHECK(action_state[5] == 0);
}

TEST_CASE_FIXTURE(Fixture, "an unbound key reaches only the screen, with action 0") {
    feed(window_on_key, nullptr, GLFW_KEY_K, 0, GLFW_PRESS, GLFW_MOD_ALT);
    std::vector<Call> want = {{"key", {0, GLFW_PRESS, 0, GLFW_KEY_K}}};
    CHECK(calls == want);
    // Action 0 means no binding, so not even entry 0 may be marked by the key.
    for(int s : action_state)
        CHECK(s == 0);
}

TEST_CASE_FIXTURE(Fixture, "repeats reach the screen but leave the action state; toggles flip on press") {
    // No press comes first, so a repeat that touched the state would show up as a 1 here.
    feed(window_on_key, nullptr, GLFW_KEY_W, 0, GLFW_REPEAT, 0);
    CHECK(action_state[1] == 0);
    // REQUIRE and not CHECK, because the next line indexes calls[0].
    REQUIRE(calls.size() == 1);
    CHECK(calls[0].args[1] == GLFW_REPEAT);

    // M is the map toggle (action 32): press flips, release keeps.
    feed(window_on_key, nullptr, GLFW_KEY_M, 0, GLFW_PRESS, 0);
    // The first press takes the toggle from 0 to 1 and the release leaves it there; a plain held
    // action would be back at 0.
    feed(window_on_key, nullptr, GLFW_KEY_M, 0, GLFW_RELEASE, 0);
    CHECK(action_state[32] == 1);
    feed(window_on_key, nullptr, GLFW_KEY_M, 0, GLFW_PRESS, 0);
    CHECK(action_state[32] == 0);

    // Switching screens clears toggled actions.
    feed(window_on_key, nullptr, GLFW_KEY_M, 0, GLFW_PRESS, 0);
    // The target is the screen already active, so the clearing does not depend on moving to a
    // different one.
    hud_change(&screen);
    CHECK(action_state[32] == 0);
}

TEST_CASE_FIXTURE(Fixture, "mouse buttons are renumbered and extra buttons and repeats are ignored") {
    screen.ctx = &ui;
    feed(window_on_mouse_button, nullptr, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, GLFW_MOD_CONTROL);
    feed(window_on_mouse_button, nullptr, GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE, 0);
    feed(window_on_mouse_button, nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_REPEAT, 0);
    for(int b = 3; b <= GLFW_MOUSE_BUTTON_LAST; b++)
        feed(window_on_mouse_button, nullptr, b, GLFW_PRESS, 0);
    // GLFW counts right as 1 and middle as 2, but the screen gets 2 and 1. The event is 0 for a
    // press and 1 for a release, the reverse of GLFW's values, which key calls do carry.
    std::vector<Call> want = {{"click", {2, 0, GLFW_MOD_CONTROL}}, {"click", {1, 1, 0}}};
    CHECK(calls == want);
    // The middle release, the left repeat and the extra buttons leave no mark, so the right press
    // stands alone.
    CHECK(ui.mouse_down == UI_MOUSE_RIGHT);
}

TEST_CASE_FIXTURE(Fixture, "the callbacks only record; the frame hands the events on in their order") {
    screen.ctx = &ui;
    window_on_key(nullptr, GLFW_KEY_W, 0, GLFW_PRESS, 0);
    window_on_cursor(nullptr, 10, 20);
    window_on_mouse_button(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    window_on_cursor(nullptr, 300, 200);
    window_on_mouse_button(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    // Nothing above the window layer has seen them yet, but the held button is recorded.
    CHECK(calls.empty());
    CHECK(action_state[ACTION_FORWARD] == 0);
    CHECK(input_mouse_held[INPUT_MOUSE_LEFT] == false);

    hud_dispatch_input();
    std::vector<Call> want = {{"key", {ACTION_FORWARD, GLFW_PRESS, 0, GLFW_KEY_W}},
                              {"move", {10, 20}},
                              {"click", {0, 0, 0}},
                              {"move", {300, 200}},
                              {"click", {0, 1, 0}}};
    CHECK(calls == want);
    CHECK(action_state[ACTION_FORWARD] == 1);
    // Each click lands where the pointer was when it happened, not where the frame left it.
    std::vector<std::vector<double>> where = {{10, 20}, {300, 200}};
    CHECK(click_positions == where);
    // A second take finds the queue empty.
    calls.clear();
    hud_dispatch_input();
    CHECK(calls.empty());
}

TEST_CASE_FIXTURE(Fixture, "typed characters become single bytes and never overflow the text buffers") {
    screen.ctx = &ui;
    feed(window_on_char, nullptr, 233);    // é
    feed(window_on_char, nullptr, 0x263A); // keeps its low byte, 0x3A
    feed(window_on_char, nullptr, 0x100);  // low byte 0: dropped
    CHECK(ui.input_length == 2);
    // Where char is signed the stored byte reads as 233 - 256 = -23, so it is cast before
    // comparing.
    CHECK((unsigned char)ui.input_text[0] == 233);
    CHECK(ui.input_text[1] == 0x3A);
    // Two characters are already in and 100 more follow, so the length has to stop one short of
    // the buffer, leaving the last byte for the terminator.
    for(int i = 0; i < 100; i++)
        feed(window_on_char, nullptr, 'a');
    CHECK(ui.input_length == UI_TEXT_MAX - 1);
    CHECK(ui.input_text[UI_TEXT_MAX - 1] == 0);

    // With no UI context attached, typed characters go to the open chat line.
    screen.ctx = nullptr;
    chat_open = true;
    chat_length = 0;
    // 127 characters and the terminator fill the line's 128 bytes.
    for(int i = 0; i < 126; i++)
        feed(window_on_char, nullptr, 'x');
    // This is character 127, at index 126; the z after it finds the line full and must not replace
    // it.
    feed(window_on_char, nullptr, 'y');
    feed(window_on_char, nullptr, 'z');
    CHECK(chat_length == CHAT_MAX - 1);
    CHECK(chat_text[CHAT_MAX - 2] == 'y');
    CHECK(chat_text[CHAT_MAX - 1] == 0);
    // Fixture does not reset chat_open, so left true it would still be set in later cases.
    chat_open = false;
}

TEST_CASE_FIXTURE(Fixture, "the wheel and the cursor reach the screen and its UI state") {
    screen.ctx = &ui;
    feed(window_on_scroll, nullptr, 0, 2);
    feed(window_on_cursor, nullptr, 12.5, 40);
    std::vector<Call> want = {{"scroll", {2}}, {"move", {12.5, 40}}};
    CHECK(calls == want);
    // The screen gets 12.5 as it came, while the UI state keeps whole pixels.
    CHECK(ui.mouse_x == 12);
    CHECK(ui.mouse_y == 40);
    CHECK(ui.scroll_y != 0);
}

TEST_CASE_FIXTURE(Fixture, "a resize updates the size, and a zero size from a minimised window is ignored") {
    if(!getenv("DISPLAY") || !glfwInit()) {
        MESSAGE("no display: skipped");
        return;
    }
    // This case passes a real window to the callback, so it is created hidden.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* w = glfwCreateWindow(320, 200, "test", nullptr, nullptr);
    REQUIRE(w);
    glfwMakeContextCurrent(w);
    window_on_framebuffer_size(w, 1024, 768);
    CHECK(settings.xres == 1024);
    CHECK(settings.yres == 768);
    window_on_framebuffer_size(w, 0, 0);
    // One zero dimension is enough to drop the whole size: the height must stay 768 and not become
    // 500.
    window_on_framebuffer_size(w, 0, 500);
    CHECK(settings.xres == 1024);
    CHECK(settings.yres == 768);
    glfwDestroyWindow(w);
    glfwTerminate();
}

TEST_CASE("event codes and buttons translate through their tables") {
    CHECK(window_event_code(GLFW_PRESS) == WINDOW_PRESS);
    CHECK(window_event_code(GLFW_RELEASE) == WINDOW_RELEASE);
    CHECK(window_event_code(GLFW_REPEAT) == WINDOW_REPEAT);
    // Values outside the tables give -1: GLFW's actions end at 2, and buttons past the first three
    // have no number here.
    CHECK(window_event_code(7) == -1);
    CHECK(window_mouse_button(GLFW_MOUSE_BUTTON_LEFT) == 0);
    CHECK(window_mouse_button(GLFW_MOUSE_BUTTON_MIDDLE) == 1);
    CHECK(window_mouse_button(GLFW_MOUSE_BUTTON_RIGHT) == 2);
    CHECK(window_mouse_button(5) == -1);
}
