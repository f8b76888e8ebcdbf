#include "core/input.h"

int action_state[ACTION_COUNT];
bool input_mouse_held[INPUT_MOUSE_BUTTONS];

namespace {
// Filled by the window callbacks and emptied every frame, so it holds one frame's events.
std::vector<InputEvent> queue;
} // namespace

void input_event_push(const InputEvent& event) {
    queue.push_back(event);
}

void input_events_take(std::vector<InputEvent>& out) {
    out.clear();
    out.swap(queue);
}
