#pragma once
// The menus' immediate-mode UI kit. A screen calls the widget functions between ui_begin and
// ui_end every frame; they read the input gathered since the last frame and append draw commands
// (clip, rectangle, text, icon) that the screen glue turns into quads. Coordinates are window
// pixels with y pointing down.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int UI_TEXT_MAX = 32;
// Bytes of draw commands and their text per frame; what does not fit is dropped.
constexpr int UI_COMMAND_BYTES = 256 * 1024;
constexpr int UI_CONTAINER_POOL = 48;
constexpr int UI_TREENODE_POOL = 64;
constexpr int UI_MAX_WIDTHS = 16;
constexpr int UI_NUMBER_EDIT_MAX = 64;

enum { UI_MOUSE_LEFT = 1, UI_MOUSE_RIGHT = 2, UI_MOUSE_MIDDLE = 4 };
enum { UI_KEY_SHIFT = 1, UI_KEY_CTRL = 2, UI_KEY_ALT = 4, UI_KEY_BACKSPACE = 8, UI_KEY_RETURN = 16 };

enum {
    UI_OPT_ALIGN_CENTER = 1,
    UI_OPT_ALIGN_RIGHT = 2,
    UI_OPT_NO_INTERACT = 4,
    UI_OPT_NO_FRAME = 8,
    UI_OPT_NO_RESIZE = 16,
    UI_OPT_NO_SCROLL = 32,
    UI_OPT_NO_CLOSE = 64,
    UI_OPT_NO_TITLE = 128,
    UI_OPT_HOLD_FOCUS = 256,
    UI_OPT_AUTO_SIZE = 512,
    UI_OPT_POPUP = 1024,
    UI_OPT_CLOSED = 2048,
    UI_OPT_EXPANDED = 4096,
};

// Widget results.
enum { UI_RES_ACTIVE = 1, UI_RES_SUBMIT = 2, UI_RES_CHANGE = 4 };

// Icons the kit itself draws; the screen glue resolves every id to an image.
enum { UI_ICON_CLOSE = 1, UI_ICON_CHECK = 2, UI_ICON_COLLAPSED = 3, UI_ICON_EXPANDED = 4 };

enum UiColorId {
    UI_COLOR_TEXT,
    UI_COLOR_BORDER,
    UI_COLOR_WINDOW_BG,
    UI_COLOR_TITLE_BG,
    UI_COLOR_TITLE_TEXT,
    UI_COLOR_PANEL_BG,
    UI_COLOR_BUTTON,
    UI_COLOR_BUTTON_HOVER,
    UI_COLOR_BUTTON_FOCUS,
    UI_COLOR_BASE,
    UI_COLOR_BASE_HOVER,
    UI_COLOR_BASE_FOCUS,
    UI_COLOR_SCROLL_BASE,
    UI_COLOR_SCROLL_THUMB,
    UI_COLOR_COUNT
};

enum UiCommandType { UI_COMMAND_CLIP = 1, UI_COMMAND_RECT, UI_COMMAND_TEXT, UI_COMMAND_ICON };

using UiId = uint32_t;

struct UiRect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct UiColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct UiStyle {
    int size_w = 68, size_h = 10; // default control size (without padding)
    int padding = 5;
    int spacing = 4;
    int indent = 24;
    int title_height = 24;
    int scrollbar_size = 12;
    int thumb_size = 8;
    UiColor colors[UI_COLOR_COUNT] = {
        {230, 230, 230, 255}, {25, 25, 25, 255},   {50, 50, 50, 255},    {25, 25, 25, 255}, {240, 240, 240, 255},
        {0, 0, 0, 0},         {75, 75, 75, 255},   {95, 95, 95, 255},    {115, 115, 115, 255}, {30, 30, 30, 255},
        {35, 35, 35, 255},    {40, 40, 40, 255},   {43, 43, 43, 255},    {30, 30, 30, 255},
    };
};

struct UiCommand {
    int type = 0;
    UiRect rect;  // clip rectangle, or where to draw
    UiColor color;
    int icon = 0;
    uint32_t text = 0; // offset into the context's text bytes (NUL-terminated there)
    uint32_t text_length = 0;
    UiRect clip;  // while drafting: the clip in force
};

struct UiContainer {
    UiId id = 0;
    bool open = false;
    UiRect rect;
    UiRect body;
    int content_w = 0, content_h = 0;
    int scroll_x = 0, scroll_y = 0;
    int zindex = 0;
    int last_frame = -1;
    std::vector<UiCommand> commands; // root containers draw here
};

struct UiLayout {
    UiRect body;
    UiRect next;
    bool has_next = false;
    int pos_x = 0, pos_y = 0;
    int size_w = 0, size_h = 0;
    int max_x = 0, max_y = 0;
    int widths[UI_MAX_WIDTHS] = {};
    int items = 0;
    int item_index = 0;
    int next_row = 0;
    int indent = 0;
};

struct UiContext {
    // Input, written by the window layer between frames.
    int mouse_x = 0, mouse_y = 0;
    int mouse_down = 0, mouse_pressed = 0;
    int scroll_x = 0, scroll_y = 0;
    int key_down = 0, key_pressed = 0;
    // Text typed since the last frame; bytes past the buffer are dropped.
    char input_text[UI_TEXT_MAX] = {};
    int input_length = 0;

    // Measurement; text is `length` bytes, or up to its NUL when length < 0. Null: 8 x 16 cells.
    int (*text_width)(const char* text, int length) = nullptr;
    int (*text_height)() = nullptr;

    UiStyle style;

    // Frame state.
    int frame = 0;
    int last_mouse_x = 0, last_mouse_y = 0;
    int mouse_delta_x = 0, mouse_delta_y = 0;
    UiId hover = 0, focus = 0, last_id = 0;
    bool updated_focus = false;
    UiRect last_rect;
    int last_zindex = 0;
    UiContainer* hover_root = nullptr;
    UiContainer* next_hover_root = nullptr;
    UiContainer* scroll_target = nullptr;
    char number_edit_buf[UI_NUMBER_EDIT_MAX] = {};
    UiId number_edit = 0;
    // Set when the field opens: the first key typed replaces the value shown instead of adding to it.
    bool number_edit_fresh = false;
    // The control whose typed number was taken this frame, and that number before any clamping
    // (a control that maps its position to other values reads it).
    UiId number_edit_taken = 0;
    double number_edit_typed = 0;
    bool unbalanced_logged = false;

    std::vector<UiContainer*> container_stack;
    std::vector<UiContainer*> root_list;
    std::vector<UiRect> clip_stack;
    std::vector<UiId> id_stack;
    std::vector<UiLayout> layout_stack;
    std::vector<UiContainer> containers; // the pool; never resized after ui_init
    struct TreeNode {
        UiId id = 0;
        int last_frame = -1;
    };
    std::vector<TreeNode> treenodes;
    size_t command_bytes = 0;

    // The finished frame's command list, in drawing order (after ui_end).
    std::vector<UiCommand> commands;
    std::vector<char> text_bytes;
};

// A fresh context: all state gone, default style; the measurement callbacks stay unset.
void ui_init(UiContext* ctx);
void ui_begin(UiContext* ctx);
// Finishes the frame: builds `commands`, forgets this frame's input. Unbalanced begin/end pairs
// are logged once and unwound.
void ui_end(UiContext* ctx);
const char* ui_command_text(const UiContext* ctx, const UiCommand& cmd);

// Input, from the window layer.
void ui_input_mousemove(UiContext* ctx, int x, int y);
void ui_input_mousedown(UiContext* ctx, int x, int y, int button);
void ui_input_mouseup(UiContext* ctx, int x, int y, int button);
void ui_input_scroll(UiContext* ctx, int x, int y);
void ui_input_keydown(UiContext* ctx, int key);
void ui_input_keyup(UiContext* ctx, int key);
void ui_input_text(UiContext* ctx, const char* text);

// Ids: hashed from bytes within the scope of the id stack.
UiId ui_get_id(UiContext* ctx, const void* data, int size);
UiId ui_get_id_text(UiContext* ctx, const char* text);
void ui_push_id(UiContext* ctx, const void* data, int size);
void ui_pop_id(UiContext* ctx);

// Clipping.
void ui_push_clip(UiContext* ctx, UiRect rect);
void ui_pop_clip(UiContext* ctx);
UiRect ui_get_clip(UiContext* ctx);

// Containers.
UiContainer* ui_get_container(UiContext* ctx, const char* name);
UiContainer* ui_get_current_container(UiContext* ctx);
void ui_bring_to_front(UiContext* ctx, UiContainer* cnt);

// Layout. A width or height of 0 is the default control size; a negative one -n ends n - 1 pixels
// short of the right or bottom edge (-1: at the edge). A row of 0 items puts every cell on a row
// of its own.
void ui_layout_row(UiContext* ctx, int items, const int* widths, int height);
void ui_layout_width(UiContext* ctx, int width);
void ui_layout_height(UiContext* ctx, int height);
void ui_layout_begin_column(UiContext* ctx);
void ui_layout_end_column(UiContext* ctx);
void ui_layout_set_next(UiContext* ctx, UiRect rect);
UiRect ui_layout_next(UiContext* ctx);

// Drawing into the current container.
void ui_draw_rect(UiContext* ctx, UiRect rect, UiColor color);
void ui_draw_box(UiContext* ctx, UiRect rect, UiColor color);
void ui_draw_text(UiContext* ctx, const char* text, int length, int x, int y, UiColor color);
void ui_draw_icon(UiContext* ctx, int id, UiRect rect, UiColor color);
void ui_draw_control_frame(UiContext* ctx, UiId id, UiRect rect, int colorid, int opt);
void ui_draw_control_text(UiContext* ctx, const char* text, UiRect rect, int colorid, int opt);
bool ui_mouse_over(UiContext* ctx, UiRect rect);
void ui_update_control(UiContext* ctx, UiId id, UiRect rect, int opt);

// Widgets.
void ui_text(UiContext* ctx, const char* text); // wrapped over the row's width
void ui_label(UiContext* ctx, const char* text);
int ui_button_ex(UiContext* ctx, const char* label, int icon, int opt);
inline int ui_button(UiContext* ctx, const char* label) {
    return ui_button_ex(ctx, label, 0, UI_OPT_ALIGN_CENTER);
}
int ui_checkbox(UiContext* ctx, const char* label, int* state);
int ui_textbox_raw(UiContext* ctx, char* buf, int bufsz, UiId id, UiRect rect, int opt);
int ui_textbox_ex(UiContext* ctx, char* buf, int bufsz, int opt);
// fmt null draws no number. Shift + left click turns the control into a text field.
int ui_slider_ex(UiContext* ctx, float* value, float low, float high, float step, const char* fmt, int opt);
// Dragging changes the value by step per pixel.
int ui_number_ex(UiContext* ctx, float* value, float step, const char* fmt, int opt);
int ui_header_ex(UiContext* ctx, const char* label, int opt);
int ui_begin_treenode_ex(UiContext* ctx, const char* label, int opt);
void ui_end_treenode(UiContext* ctx);

bool ui_begin_window_ex(UiContext* ctx, const char* title, UiRect rect, int opt);
void ui_end_window(UiContext* ctx);
void ui_open_popup(UiContext* ctx, const char* name);
bool ui_begin_popup(UiContext* ctx, const char* name);
void ui_end_popup(UiContext* ctx);
void ui_begin_panel_ex(UiContext* ctx, const char* name, int opt);
void ui_end_panel(UiContext* ctx);
