#include "ui/hud.h"

#include "core/config.h"
#include "core/window.h"

Hud hud_ingame = [] {
    Hud h;
    h.render_world = true;
    return h;
}();
Hud hud_serverlist;
Hud hud_settings;
Hud hud_controls;
Hud* hud_active = &hud_serverlist;
bool chat_open = false;
char chat_text[256];
int chat_length = 0;

void hud_init() {
    hud_change(&hud_serverlist);
}

void hud_change(Hud* screen) {
    // Toggled actions do not carry over from one screen to the next.
    for(auto& binding : config_keys)
        if(binding.toggle && binding.action >= 0 && binding.action < ACTION_COUNT)
            action_state[binding.action] = 0;
    hud_active = screen;
    if(screen->init)
        screen->init();
}
