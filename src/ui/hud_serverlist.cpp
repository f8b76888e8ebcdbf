/*
 * Draws the server browser and carries out what is clicked in it. Each frame hud_serverlist_render
 * lays out the news, the address box, the server table and the practice row, then the two notice
 * windows, and polls the online services and the practice match. A click or a practice server that
 * became ready only fills pending_join; the join itself runs at the end of the frame, once the
 * windows are closed and the list's lock is released. The server list is shared and read or sorted
 * under serverlist.lock. hud_serverlist_init must run before the first frame, as it ends any game
 * or demo and starts fetching the list.
 */
#include "ui/hud_serverlist.h"

#include "core/config.h"
#include "core/input.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/version.h"
#include "core/window.h"
#include "net/demo_session.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "online/http.h"
#include "online/ping.h"
#include "online/practice_match.h"
#include "online/serverlist.h"
#include "online/services.h"
#include "render/texture.h"
#include "ui/hud.h"
#include "ui/ui_kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Serves two purposes: the address to join, and the filter that draw_servers applies to the rows
// while the user types.
char serverlist_input[128];
const UiColor SERVERLIST_HINT_COLOR = {128, 128, 128, 255};
// Runs parallel to news.items: entry k belongs to item k and is found again through the icon id
// UI_ICON_NEWS_BASE + k.
std::vector<Texture> news_textures;
bool news_uploaded = false;

// A join asked for while drawing and carried out at the end of the frame. from_user is set for the
// address box alone, since it lets the text name a local map file; news links, table rows and
// practice matches leave it false.
struct PendingJoin {
    bool set = false;
    bool from_user = false;
    std::string address;
    std::string name;
};
PendingJoin pending_join;

// Creates the news textures once, on the first frame after the feed has loaded. It makes GL calls,
// so it runs from the drawing code.
void upload_news() {
    if(news_uploaded || !news.loaded)
        return;
    news_uploaded = true;
    news_textures.assign(news.items.size(), Texture{});
    for(size_t i = 0; i < news.items.size(); i++) {
        NewsItem& item = news.items[i];
        // An item without an image keeps its empty texture, so that the later indices still match.
        // hud_serverlist_images then returns null for it.
        if(item.pixels.empty())
            continue;
        texture_create(&news_textures[i], item.width, item.height, item.pixels);
        texture_filter_linear(news_textures[i].gl_name);
    }
}

// The system's opener, given the URL as its one argument (no shell). Only web addresses: a
// feed must not make the client open local files or other schemes.
void open_url(const char* url) {
    if(!url || (strncmp(url, "http://", 7) != 0 && strncmp(url, "https://", 8) != 0)) {
        log_warn("Not opening %s: not a web address", url ? url : "");
        return;
    }
    (void)platform_open_url(url);
}

const char* website() {
    const char* site = config_value("online", "website");
    return site && *site ? site : "http://127.0.0.1:32880/";
}

int text_width(const char* text) {
    return hud_text_width(text, -1);
}

// Sorts the shared list in place, so the order lasts beyond this frame. The sort is stable:
// clicking Name and then Map groups the rows by map, with the names still in order within each
// map. Players puts the fullest server first, the other columns ascend.
void sort_by(int column) {
    std::lock_guard guard(serverlist.lock);
    auto& v = serverlist.entries;
    auto by = [&](auto key) { std::stable_sort(v.begin(), v.end(), key); };
    switch(column) {
        case 0: by([](const ServerEntry& a, const ServerEntry& b) { return a.players_current > b.players_current; }); break;
        case 1: by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.name, b.name) < 0; }); break;
        case 2: by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.map, b.map) < 0; }); break;
        case 3: by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.game_mode, b.game_mode) < 0; }); break;
        default: by([](const ServerEntry& a, const ServerEntry& b) { return a.ping < b.ping; }); break;
    }
}

void draw_news(UiContext* ctx, int H) {
    if(!news.loaded || !settings.show_news)
        return;
    upload_news();
    int row[1] = {-1};
    ui_layout_row(ctx, 1, row, (int)(0.3f * H));
    ui_begin_panel_ex(ctx, "News", 0);
    // The tile height is what the panel has left after its title, the caption and the spacing.
    // With H = 600 and a text height of 16 that is 180 - 66 = 114 pixels, and a tilesize of 2
    // makes the tile 228 wide.
    float N = 0.3f * H - 4.125f * (float)hud_text_height();
    for(size_t k = 0; k < news.items.size(); k++) {
        const NewsItem& item = news.items[k];
        // One tile per row, as wide as its image or its caption.
        int w[1] = {std::max(1, (int)(N * item.tilesize))};
        int cell[1] = {std::max(w[0], text_width(item.caption) + 2 * ctx->style.padding)};
        ui_layout_row(ctx, 1, cell, 0);
        // The column stacks the image and its caption in one cell, which is wide enough for the
        // longer of the two.
        ui_layout_begin_column(ctx);
        ui_layout_row(ctx, 1, w, std::max(1, (int)std::lround(N)));
        // The index is the id scope, so two tiles with the same content remain separate buttons.
        ui_push_id(ctx, &k, sizeof(k));
        bool clicked = ui_button_ex(ctx, nullptr, UI_ICON_NEWS_BASE + (int)k, UI_OPT_NO_FRAME) & UI_RES_SUBMIT;
        UiColor keep = ctx->style.colors[UI_COLOR_TEXT];
        // The item's colour is packed with red in the lowest byte.
        ctx->style.colors[UI_COLOR_TEXT] = {(uint8_t)(item.color & 255), (uint8_t)((item.color >> 8) & 255),
                                            (uint8_t)((item.color >> 16) & 255), 255};
        int full[1] = {-1};
        ui_layout_row(ctx, 1, full, 0);
        ui_label(ctx, item.caption);
        ctx->style.colors[UI_COLOR_TEXT] = keep;
        ui_pop_id(ctx);
        ui_layout_end_column(ctx);
        if(clicked) {
            // A game link is joined like a table row, with from_user false, because the feed is
            // network text. Anything else goes to open_url, which turns down what is not a web
            // address.
            if(strncmp(item.url, "qbl://", 6) == 0) {
                pending_join = {true, false, item.url, item.caption};
            } else {
                open_url(item.url);
            }
        }
    }
    ui_end_panel(ctx);
}

// One click starts a local practice server with bots and joins it; the team size and the level
// beside it are kept in config.ini.
void draw_practice_row(UiContext* ctx) {
    char size[32];
    snprintf(size, sizeof(size), "%d a side", settings.practice_team_size);
    // The level is clamped for the lookup only, so an out-of-range setting shows the nearest valid
    // name instead of reading past the table.
    const char* level = CONFIG_PRACTICE_LEVEL_NAMES[std::clamp(settings.practice_level, 0, CONFIG_PRACTICE_LEVELS - 1)];
    int small = 2 * text_width("+");
    // The widths are measured from the longest texts the cells are expected to hold, so the row
    // does not shift when the label or the team size changes.
    int widths[5] = {(int)(1.4f * (float)text_width("Starting practice match...")), small,
                     (int)(1.3f * (float)text_width("15 a side")), small, (int)(1.6f * (float)text_width("normal"))};
    ui_layout_row(ctx, 5, widths, 0);
    bool starting = practice_match.state == PRACTICE_MATCH_STARTING;
    const char* label = starting ? "Starting practice match..." : "Practice match";
    bool changed = false;
    // The button is still drawn while a match is starting, but a click then does nothing. Starting
    // does not join: poll_practice_match does that in a later frame, when the server is ready.
    if((ui_button_ex(ctx, label, 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) && !starting) {
        config_save();
        practice_match_start(settings.practice_team_size, settings.practice_level, window_time());
    }
    // The size stays within 1 and CONFIG_PRACTICE_TEAM_MAX. The text between the buttons was
    // formatted above, so a change shows from the next frame on.
    if(ui_button_ex(ctx, "-", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT && settings.practice_team_size > 1) {
        settings.practice_team_size--;
        changed = true;
    }
    ui_label(ctx, size);
    if(ui_button_ex(ctx, "+", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT &&
       settings.practice_team_size < CONFIG_PRACTICE_TEAM_MAX) {
        settings.practice_team_size++;
        changed = true;
    }
    if(ui_button_ex(ctx, level, 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) {
        // Steps to the next level, and from the last back to the first.
        settings.practice_level = (settings.practice_level + 1) % CONFIG_PRACTICE_LEVELS;
        changed = true;
    }
    if(changed) {
        // The settings screen edits a copy of the live record: it must not bring the old values back.
        settings_edit.practice_team_size = settings.practice_team_size;
        settings_edit.practice_level = settings.practice_level;
        config_save();
    }
    if(practice_match.state == PRACTICE_MATCH_FAILED) {
        int full[1] = {-1};
        ui_layout_row(ctx, 1, full, 0);
        std::string why = "Practice match: " + practice_match.error;
        ui_label(ctx, why.c_str());
    }
}

// Polled every frame. A join already asked for goes first; the address stays in place, so the
// practice match can still be taken up in a later frame.
void poll_practice_match() {
    if(practice_match_poll(window_time()) != PRACTICE_MATCH_READY || pending_join.set)
        return;
    // Joined once; leaving the game for this screen stops the server again.
    if(!practice_match.address.empty() && !network_connected) {
        pending_join = {true, false, practice_match.address, "Practice match"};
        // Emptying the address is what makes the join happen once, since the state stays ready in
        // the frames after it.
        practice_match.address.clear();
    }
}

void draw_address_row(UiContext* ctx) {
    int join_w = 2 * text_width("Join"), refresh_w = (int)(1.6f * (float)text_width("Refresh"));
    // The negative first width stretches the text box up to the space kept for the buttons. With
    // 60 for Join and 90 for Refresh it is -151, which ends the box 150 pixels before the right
    // edge.
    int widths[3] = {-(join_w + refresh_w) - 1, join_w, refresh_w};
    ui_layout_row(ctx, 3, widths, 0);
    // Takes the cell to learn its rectangle, then hands it back for the text box. The hint is
    // drawn into the same rectangle after the box, so that it lies on top.
    UiRect box = ui_layout_next(ctx);
    ui_layout_set_next(ctx, box);
    if(ui_textbox_ex(ctx, serverlist_input, sizeof(serverlist_input), 0) & UI_RES_SUBMIT)
        pending_join = {true, true, serverlist_input, ""};
    if(!serverlist_input[0]) {
        UiColor keep = ctx->style.colors[UI_COLOR_TEXT];
        ctx->style.colors[UI_COLOR_TEXT] = SERVERLIST_HINT_COLOR;
        ui_draw_control_text(ctx, SERVERLIST_ADDRESS_HINT, box, UI_COLOR_TEXT, 0);
        ctx->style.colors[UI_COLOR_TEXT] = keep;
    }
    if(ui_button_ex(ctx, "Join", UI_ICON_JOIN, UI_OPT_ALIGN_RIGHT) & UI_RES_SUBMIT)
        pending_join = {true, true, serverlist_input, ""};
    // Refresh runs the whole screen setup again. Besides fetching the list it empties the address
    // box, clears the pings and stops a practice server that is not still starting.
    if(ui_button_ex(ctx, "Refresh", UI_ICON_WAIT, UI_OPT_ALIGN_RIGHT) & UI_RES_SUBMIT) {
        // While the list is still on its way a refresh would only start it again.
        if(!online_services.list)
            hud_serverlist_init();
    }
}

void draw_servers(UiContext* ctx) {
    int remaining[1] = {-1};
    // What is left, but the practice match's row under it (and its line when it failed).
    const UiStyle& style = ctx->style;
    int rows = practice_match.state == PRACTICE_MATCH_FAILED ? 2 : 1;
    // A negative height leaves that much free below the panel. With size_h 10, padding 5 and
    // spacing 4 a row takes 24 pixels, so a failed match with its extra line gives -49.
    ui_layout_row(ctx, 1, remaining, -rows * (style.size_h + 2 * style.padding + style.spacing) - 1);
    ui_begin_panel_ex(ctx, "Servers", 0);
    UiContainer* panel = ui_get_current_container(ctx);
    int B = panel->body.w;
    int header[5] = {(int)(0.12f * B), (int)(0.418f * B), (int)(0.22f * B), (int)(0.117f * B), -1};
    ui_layout_row(ctx, 5, header, 0);
    static const char* const HEADERS[5] = {"Players", "Name", "Map", "Mode", "Ping"};
    // sort_by takes serverlist.lock itself, so the header buttons are handled before the guard
    // below is held.
    for(int i = 0; i < 5; i++)
        if(ui_button_ex(ctx, HEADERS[i], 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
            sort_by(i);

    const UiStyle& st = ctx->style;
    int f = st.size_h + 2 * st.padding;
    // Six cells stand under five headers: the flag gets a square cell cut from the Name column.
    // For a Name column of 334, f = 20 and a spacing of 4, the name keeps 334 - 20 - 8 = 306.
    int cells[6] = {(int)(0.12f * B), f, (int)(0.418f * B) - f - 2 * st.spacing, (int)(0.22f * B),
                    (int)(0.117f * B), -1};
    UiColor keep = ctx->style.colors[UI_COLOR_TEXT];
    UiRect clip = ui_get_clip(ctx);
    {
        // Held until the last row is drawn, because the loop reads the entries by reference.
        std::lock_guard guard(serverlist.lock);
        if(serverlist.entries.empty()) {
            int full[1] = {-1};
            ui_layout_row(ctx, 1, full, 0);
            std::string line = services_status_line(window_time());
            // A button without frame or interaction serves as a centred line of text, telling how
            // the fetch stands while there are no rows.
            ui_button_ex(ctx, line.c_str(), 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME | UI_OPT_NO_INTERACT);
        }
        ui_layout_row(ctx, 6, cells, 0);
        for(const ServerEntry& e : serverlist.entries) {
            // With an address or search text in the box only the matching rows are laid out, so
            // hidden ones leave no gaps.
            if(!server_matches(e, serverlist_input))
                continue;
            // Rows out of view only take their place in the layout.
            UiRect first = ui_layout_next(ctx);
            // Tests the row's first cell against the visible part of the panel. The other five
            // cells must still be taken, or the scroll height and the rows below would be wrong.
            if(first.y + first.h < clip.y || first.y > clip.y + clip.h) {
                for(int i = 1; i < 6; i++)
                    ui_layout_next(ctx);
                continue;
            }
            ui_layout_set_next(ctx, first);
            ServerRowColors colors = serverlist_row_colors(e);
            // Many rows share texts such as the same map or player count, so the server's
            // identifier keeps their buttons apart. The length is bounded by the array in case the
            // text fills it.
            ui_push_id(ctx, e.identifier, (int)strnlen(e.identifier, sizeof(e.identifier)));
            uint8_t g = (uint8_t)colors.text;
            ctx->style.colors[UI_COLOR_TEXT] = {g, g, g, 255};
            char players[32];
            // A negative player count means the number is not known and shows as a dash.
            if(e.players_current < 0)
                snprintf(players, sizeof(players), "-");
            else
                snprintf(players, sizeof(players), "%i/%i", e.players_current, e.players_max);
            int flag = server_flag_index(e.country);
            int icon = flag < 0 ? UI_ICON_FLAG_UNKNOWN : UI_ICON_FLAG_BASE + flag;
            // The results of all six cells are combined, so a click anywhere in the row joins the
            // server.
            int clicks = 0;
            clicks |= ui_button_ex(ctx, players, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME);
            clicks |= ui_button_ex(ctx, nullptr, icon, UI_OPT_NO_FRAME);
            clicks |= ui_button_ex(ctx, e.name, 0, UI_OPT_NO_FRAME);
            clicks |= ui_button_ex(ctx, e.map, 0, UI_OPT_NO_FRAME);
            clicks |= ui_button_ex(ctx, e.game_mode, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME);
            char ping[24];
            if(e.ping >= 0) {
                // Only the ping cell, the last in the row, gets this colour. The next row sets its
                // own text colour again.
                ctx->style.colors[UI_COLOR_TEXT] = {colors.ping[0], colors.ping[1], colors.ping[2], 255};
                snprintf(ping, sizeof(ping), "%ims", e.ping);
            } else {
                snprintf(ping, sizeof(ping), "?");
            }
            clicks |= ui_button_ex(ctx, ping, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME);
            ui_pop_id(ctx);
            if(clicks & UI_RES_SUBMIT) {
                // Copied out: the join itself runs after the lock is released.
                pending_join = {true, false, e.identifier, e.name};
                // The id scope was closed before this point, so leaving the loop early keeps the
                // id stack balanced. The remaining rows are missing for this one frame.
                break;
            }
        }
    }
    // Put back after the loop, so it also covers leaving by the break.
    ctx->style.colors[UI_COLOR_TEXT] = keep;
    ui_end_panel(ctx);
}

void draw_outdated(UiContext* ctx, int W, float sy) {
    if(!news.client_outdated)
        return;
    const char* title = "NEW CLIENT VERSION AVAILABLE!";
    // Both dimensions scale with sy alone, so the window keeps its shape on wide screens. With W =
    // 1600 and sy = 1.5 it is 525 wide and starts at x = 537.
    UiRect r{(int)((W - 350 * sy) / 2), (int)(200 * sy), (int)(350 * sy), (int)(200 * sy)};
    if(!ui_begin_window_ex(ctx, title, r, UI_OPT_HOLD_FOCUS | UI_OPT_NO_CLOSE | UI_OPT_NO_RESIZE))
        return;
    ui_bring_to_front(ctx, ui_get_current_container(ctx));
    int full[1] = {-1};
    // Leaves 1.75 text heights at the bottom for the row of buttons.
    ui_layout_row(ctx, 1, full, -(int)(1.75f * (float)hud_text_height()));
    std::string text = std::string("Your game is outdated and should be updated immediately.\n\n"
                                   "Please visit the Glintmoor website: ") + website();
    ui_text(ctx, text.c_str());
    int close_w = (int)(1.6f * (float)text_width("Close"));
    int row[2] = {-close_w - 1, -1};
    ui_layout_row(ctx, 2, row, 0);
    if(ui_button(ctx, "Go to website") & UI_RES_SUBMIT)
        open_url(website());
    // Closes the window only; news.client_outdated stays set until hud_serverlist_init clears it.
    if(ui_button(ctx, "Close") & UI_RES_SUBMIT)
        ui_get_current_container(ctx)->open = false;
    ui_end_window(ctx);
}

// Shows why the last game ended for as long as the session's centred message is visible, then goes
// away without a click.
void draw_disconnected(UiContext* ctx, int W, float sy) {
    if(!centred_message_visible(window_time()))
        return;
    UiRect r{(int)((W - 300 * sy) / 2), (int)(250 * sy), (int)(300 * sy), (int)(100 * sy)};
    if(!ui_begin_window_ex(ctx, "Disconnected from server", r,
                           UI_OPT_HOLD_FOCUS | UI_OPT_NO_CLOSE | UI_OPT_NO_RESIZE))
        return;
    ui_bring_to_front(ctx, ui_get_current_container(ctx));
    int row[2] = {(int)(1.5f * (float)text_width("Reason:")), -1};
    ui_layout_row(ctx, 2, row, 0);
    ui_label(ctx, "Reason:");
    ui_label(ctx, network_session.centred_message.text);
    ui_end_window(ctx);
}

} // namespace

ServerRowColors serverlist_row_colors(const ServerEntry& e) {
    int max = std::max(e.players_max, 0);
    // An unknown player count is negative and is not dimmed. A server at 32/32 gets k = 2, so its
    // text is 115 instead of 230, and a ping of 150 shows as the dimmed yellow (127, 127, 0).
    int k = (e.players_current == 0 || (e.players_current >= 0 && e.players_current >= max)) ? 2 : 1;
    ServerRowColors out;
    out.text = 230 / k;
    unsigned char c = (unsigned char)(255 / k);
    unsigned char grey = (unsigned char)out.text;
    if(e.ping < 0) {
        // Pings below 110 are green, 110 to 199 yellow, and from 200 on red.
        out.ping[0] = out.ping[1] = out.ping[2] = grey;
    } else if(e.ping < 110) {
        out.ping[0] = 0, out.ping[1] = c, out.ping[2] = 0;
    } else if(e.ping < 200) {
        out.ping[0] = c, out.ping[1] = c, out.ping[2] = 0;
    } else {
        out.ping[0] = c, out.ping[1] = 0, out.ping[2] = 0;
    }
    return out;
}

void hud_serverlist_init() {
    ping_clear();
    // Back from a practice match: its server goes. One still starting is waited for.
    if(practice_match.state != PRACTICE_MATCH_STARTING)
        practice_match_stop();
    // A connection still open is closed before the list is fetched, so the browser never runs
    // beside a live game.
    if(network_connected)
        network_disconnect();
    // Leaving a demo ends it, as leaving a server disconnects: nothing of it plays on.
    if(demo_playback.active) {
        demo_play_close();
        network_session_reset();
        log_info("Left the demo");
    }
    window_set_title(GAME_TITLE);
    if(window_mouse_captured())
        window_mouse_capture(false);
    serverlist_reset();
    // Cleared before the services start, so that the notice depends on what this fetch reports.
    news.client_outdated = false;
    // The configuration is read once; later visits find the list URL already set and keep it.
    if(online_services.list_url.empty())
        services_configure_from_config();
    services_start(window_time());
    ping_discover();
    // Left-over text would go on filtering the new list.
    serverlist_input[0] = 0;
}

// Maps an icon id to its texture for the UI. Null means there is nothing to draw: the id is
// unknown, or the news item has no image.
Texture* hud_serverlist_images(int id, bool* resize) {
    *resize = false;
    switch(id) {
        case UI_ICON_JOIN: *resize = true; return &textures.ui_join;
        case UI_ICON_WAIT: *resize = true; return &textures.ui_wait;
        case UI_ICON_CHECK: return &textures.ui_box_check;
        case UI_ICON_COLLAPSED: return &textures.ui_collapsed;
        case UI_ICON_EXPANDED: return &textures.ui_expanded;
        default: break;
    }
    int k = id - UI_ICON_NEWS_BASE;
    if(k >= 0 && k < (int)news_textures.size() && news_textures[k].gl_name)
        return &news_textures[k];
    return nullptr;
}

// An empty address is refused before anything is opened. Of map_join's results only
// MAP_JOIN_FAILED keeps this screen; any other switches to the game screen, which also shows a map
// still arriving.
bool serverlist_join(const char* address, const char* name, bool from_user) {
    if(!address || !*address)
        return false;
    MapJoinResult r = map_join(address, from_user ? MAP_JOIN_FROM_USER : MAP_JOIN_FROM_NETWORK,
                               name && *name ? name : nullptr);
    if(r == MAP_JOIN_FAILED)
        return false;
    hud_change(&hud_ingame);
    return true;
}

void hud_serverlist_keyboard(int action, int event, int, int) {
    // The first screen is left with Escape, as most programs' are.
    if(action == ACTION_QUIT && event == 0)
        window_request_close();
}

void hud_serverlist_render(UiContext* ctx, float scalex, float scaley) {
    int W = settings.xres, H = settings.yres;
    platform_reap_openers();
    char count[64];
    int servers;
    int64_t players;
    {
        // The totals are copied out under a short lock, which is released before draw_servers
        // takes it again.
        std::lock_guard guard(serverlist.lock);
        servers = (int)serverlist.entries.size();
        players = serverlist.players;
    }
    if(servers < 1)
        snprintf(count, sizeof(count), "No servers");
    else
        snprintf(count, sizeof(count), "%lli players on %i servers", (long long)players, servers);
    if(hud_menu_frame(ctx, 0, count)) {
        // The order is the layout from top to bottom. draw_servers reserves the room that
        // draw_practice_row fills after it.
        draw_news(ctx, H);
        draw_address_row(ctx);
        draw_servers(ctx);
        draw_practice_row(ctx);
        ui_end_window(ctx);
    }
    draw_outdated(ctx, W, scaley);
    draw_disconnected(ctx, W, scaley);

    services_poll(window_time());
    poll_practice_match();

    if(pending_join.set) {
        // Copied and cleared before the attempt, so a join that fails is not tried again in every
        // following frame.
        PendingJoin join = pending_join;
        pending_join = PendingJoin{};
        if(!serverlist_join(join.address.c_str(), join.name.c_str(), join.from_user)) {
            log_info("Staying in the server browser: %s did not open", join.address.c_str());
            // The practice server's address has been used up by then, so after a failed join it
            // would run on with nobody to join it.
            if(practice_match.state == PRACTICE_MATCH_READY)
                practice_match_stop();
        }
    }
}
