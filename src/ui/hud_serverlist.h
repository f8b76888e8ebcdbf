#pragma once
// The server browser, the first screen: the server table, news tiles, the address box, the
// outdated-client notice and the panel telling why the last game ended.
struct UiContext;
struct Texture;

void hud_serverlist_init();
// Escape (the quit action) closes the program.
void hud_serverlist_keyboard(int action, int event, int mods, int keycode);
void hud_serverlist_render(UiContext* ctx, float scalex, float scaley);
Texture* hud_serverlist_images(int icon_id, bool* resize);

// Joins a server, or opens a local map file when `from_user` (only the address box may: text
// from the network is always an address). `name` may be null. True when the game screen follows.
bool serverlist_join(const char* address, const char* name, bool from_user);

// What colour a row's ping cell and text get: k = 2 dims empty and full servers.
struct ServerRowColors {
    int text;             // grey level of the text
    unsigned char ping[3]; // ping cell colour (the text grey when unmeasured)
};
struct ServerEntry;
ServerRowColors serverlist_row_colors(const ServerEntry& e);

// Grey in the empty address box.
constexpr const char* SERVERLIST_ADDRESS_HINT = "qbl://host:port or a .vxl file";
