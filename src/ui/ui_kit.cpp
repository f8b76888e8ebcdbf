/*
 * Builds an immediate-mode interface: the caller names its windows and widgets anew in each frame,
 * between ui_begin and ui_end, and gets clicks and value changes back as return values. A widget
 * call hashes an id, takes a rectangle from the current layout, updates hover and focus, then
 * records draw commands in the list of the window it sits in. ui_end orders those lists by zindex
 * and joins them into one list with clip changes in between. What must outlive a frame, such as
 * scroll offsets, window positions and tree state, sits in fixed pools in UiContext keyed by id.
 * Begin and end calls have to nest, because containers, layouts, clips and ids are kept on stacks.
 */
#include "ui/ui_kit.h"

#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stands for "no clip" and also serves as the layout body outside a window. It starts at 0,0, so
// whatever lies at negative coordinates is still cut.
constexpr UiRect UNCLIPPED{0, 0, 0x1000000, 0x1000000};
constexpr UiId ID_SEED = 2166136261u;

// A negative n shrinks the rectangle, which is how the container padding is applied. Growing {10,
// 10, 100, 50} by 1 gives {9, 9, 102, 52}.
UiRect expand(UiRect r, int n) {
    return {r.x - n, r.y - n, r.w + n * 2, r.h + n * 2};
}

// Rectangles that do not overlap give a width or height of 0, never a negative one. ui_end relies
// on this for its starting clip.
UiRect intersect(UiRect a, UiRect b) {
    int x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    int x2 = std::min(a.x + a.w, b.x + b.w), y2 = std::min(a.y + a.h, b.y + b.h);
    return {x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
}

// The right and bottom edges are outside, so two adjoining rectangles do not both claim the pixel
// on their border, and an empty rectangle contains nothing.
bool contains(UiRect r, int x, int y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

bool same_rect(UiRect a, UiRect b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// A negative length means the text runs up to its terminating zero.
int text_width(UiContext* ctx, const char* text, int length) {
    if(length == 0)
        return 0;
    // Without a measuring callback a byte counts as 8 pixels, and text_height falls back to 16.
    if(ctx->text_width)
        return ctx->text_width(text, length);
    return 8 * (int)(length < 0 ? strlen(text) : (size_t)length);
}

int text_height(UiContext* ctx) {
    return ctx->text_height ? ctx->text_height() : 16;
}

UiLayout& layout(UiContext* ctx) {
    if(ctx->layout_stack.empty()) {
        // Widgets outside any window: lay them out over the whole screen rather than fail.
        UiLayout l;
        l.body = UNCLIPPED;
        l.max_x = l.max_y = -0x1000000;
        ctx->layout_stack.push_back(l);
        // ui_layout_row calls back into this function. The layout has to be on the stack by then,
        // or the two would recurse without end.
        ui_layout_row(ctx, 1, nullptr, 0);
    }
    return ctx->layout_stack.back();
}

// Root containers in the order they were begun this frame; the innermost open root is the one
// drawn into.
UiContainer* drawing_root(UiContext* ctx) {
    // Panels are on the container stack but not in root_list, so the search passes over them and
    // their commands land in the window around them.
    for(auto it = ctx->container_stack.rbegin(); it != ctx->container_stack.rend(); ++it)
        if(std::find(ctx->root_list.begin(), ctx->root_list.end(), *it) != ctx->root_list.end())
            return *it;
    return nullptr;
}

// Drops the command when no window is open or the frame's byte budget is spent. Both tests come
// before the text is stored, so no text is left behind without its command.
void push_command(UiContext* ctx, UiCommand cmd, const char* text, int length) {
    UiContainer* root = drawing_root(ctx);
    if(!root)
        return;
    // The extra byte pays for the terminating zero appended below.
    size_t cost = sizeof(UiCommand) + (text ? (size_t)length + 1 : 0);
    if(ctx->command_bytes + cost > (size_t)UI_COMMAND_BYTES)
        return;
    ctx->command_bytes += cost;
    // The clip is stored with the command because the list is replayed in ui_end, when the clip
    // stack is already empty.
    cmd.clip = ui_get_clip(ctx);
    if(text) {
        // An offset rather than a pointer: text_bytes may move its storage as later texts are
        // appended.
        cmd.text = (uint32_t)ctx->text_bytes.size();
        cmd.text_length = (uint32_t)length;
        ctx->text_bytes.insert(ctx->text_bytes.end(), text, text + length);
        ctx->text_bytes.push_back(0);
    }
    root->commands.push_back(cmd);
}

void push_layout(UiContext* ctx, UiRect body, int scroll_x, int scroll_y) {
    UiLayout l;
    // Scrolling is nothing more than a shifted body: with scroll_y 30, a body at y 100 lays out
    // its items from y 70.
    l.body = {body.x - scroll_x, body.y - scroll_y, body.w, body.h};
    // Starts far below real coordinates so that the first item sets the extent. A container left
    // without items gets a negative content size, which scrollbar takes as "fits".
    l.max_x = l.max_y = -0x1000000;
    ctx->layout_stack.push_back(l);
    ui_layout_row(ctx, 1, nullptr, 0);
}

// Finds the container with this id, or claims a slot for it. Returned pointers stay good between
// frames because the pool keeps its size; null means a closed popup that has no slot, or a full
// pool.
UiContainer* container_for(UiContext* ctx, UiId id, int opt) {
    for(UiContainer& c : ctx->containers) {
        // A negative last_frame marks a slot that is not in use, whatever its id says.
        if(c.id == id && c.last_frame >= 0) {
            // A closed popup is not refreshed, so its slot ages and can be claimed by another
            // container.
            if(c.open || !(opt & UI_OPT_CLOSED))
                c.last_frame = ctx->frame;
            return &c;
        }
    }
    // Asking for a popup that was not opened must not create it. ui_open_popup comes here without
    // this option and so does the creating.
    if(opt & UI_OPT_CLOSED)
        return nullptr;
    // Take a free slot, or the one unused the longest.
    UiContainer* slot = &ctx->containers[0];
    for(UiContainer& c : ctx->containers)
        if(c.last_frame < slot->last_frame)
            slot = &c;
    // Slots touched in this frame may already be on the stacks or in root_list, so they must not
    // be handed out again.
    if(slot->last_frame >= ctx->frame)
        return nullptr; // every slot is in use this frame
    // The command vector is carried over the reset for its storage alone; its contents are
    // dropped.
    std::vector<UiCommand> keep = std::move(slot->commands);
    keep.clear();
    *slot = UiContainer{};
    slot->commands = std::move(keep);
    slot->id = id;
    slot->open = true;
    slot->last_frame = ctx->frame;
    // A new container gets the highest zindex and thus starts on top.
    ui_bring_to_front(ctx, slot);
    return slot;
}

// Measures the content for the next frame, whose scrollbars and automatic sizing use it, then
// undoes the pushes of the begin call. The layout has to be read before it is popped.
void pop_container(UiContext* ctx) {
    UiContainer* cnt = ui_get_current_container(ctx);
    if(cnt && !ctx->layout_stack.empty()) {
        const UiLayout& l = ctx->layout_stack.back();
        // Both terms carry the same scroll shift, so the difference is the content's size wherever
        // it is scrolled to.
        cnt->content_w = l.max_x - l.body.x;
        cnt->content_h = l.max_y - l.body.y;
    }
    if(!ctx->container_stack.empty())
        ctx->container_stack.pop_back();
    if(!ctx->layout_stack.empty())
        ctx->layout_stack.pop_back();
    ui_pop_id(ctx);
}

// One scrollbar along the body's right edge (vertical) or bottom edge, for content of `content`
// pixels along that axis.
void scrollbar(UiContext* ctx, UiContainer* cnt, const UiRect& body, bool vertical, int content) {
    int sz = ctx->style.scrollbar_size;
    int view = vertical ? body.h : body.w;
    int& scroll = vertical ? cnt->scroll_y : cnt->scroll_x;
    int max_scroll = content - view;
    // Content that fits goes back to offset 0; otherwise a view that has grown would stay scrolled
    // with no bar to bring it back.
    if(max_scroll <= 0 || view <= 0) {
        scroll = 0;
        return;
    }
    UiId id = vertical ? ui_get_id(ctx, "!scrollbary", 11) : ui_get_id(ctx, "!scrollbarx", 11);
    // The bar lies just outside the body, in the strip that scrollbars cut off for it.
    UiRect base = vertical ? UiRect{body.x + body.w, body.y, sz, body.h} : UiRect{body.x, body.y + body.h, body.w, sz};
    int length = vertical ? base.h : base.w;
    ui_update_control(ctx, id, base, 0);
    // The mouse moves the content in proportion to the bar: with 800 pixels of content and a bar
    // of 200, dragging by 10 scrolls by 40.
    if(ctx->focus == id && (ctx->mouse_down & UI_MOUSE_LEFT))
        scroll += (vertical ? ctx->mouse_delta_y : ctx->mouse_delta_x) * content / std::max(1, length);
    // Also brings back wheel movement, which ui_end adds without a limit.
    scroll = std::clamp(scroll, 0, max_scroll);
    ui_draw_rect(ctx, base, ctx->style.colors[UI_COLOR_SCROLL_BASE]);
    UiRect thumb = base;
    // A view and bar of 200 with 800 of content give a thumb of 50, unless thumb_size is larger.
    // At scroll 300 of 600 it sits 300 * 150 / 600 = 75 pixels along.
    int thumb_length = std::max(ctx->style.thumb_size, length * view / std::max(1, content));
    (vertical ? thumb.h : thumb.w) = thumb_length;
    (vertical ? thumb.y : thumb.x) += scroll * (length - thumb_length) / max_scroll;
    ui_draw_rect(ctx, thumb, ctx->style.colors[UI_COLOR_SCROLL_THUMB]);
    // The last container to get here wins. An overflowing panel begins after its window and so
    // takes the wheel from it, while a panel whose content fits leaves the wheel to the window.
    if(ui_mouse_over(ctx, body))
        ctx->scroll_target = cnt;
}

void scrollbars(UiContext* ctx, UiContainer* cnt, UiRect* body) {
    int sz = ctx->style.scrollbar_size;
    // The content was measured in the previous frame, inside the padding, so both sides are added
    // back before comparing it with the body.
    int cs_w = cnt->content_w + ctx->style.padding * 2;
    int cs_h = cnt->content_h + ctx->style.padding * 2;
    // Pushed before the body is trimmed, because the bars are drawn in the strips about to be cut
    // away.
    ui_push_clip(ctx, *body);
    if(cs_h > body->h)
        body->w -= sz;
    // Tested against the width that is left beside a vertical bar. With a body 100 wide, bars of
    // 12 and content 95 wide, the vertical bar leaves 88 and so calls for a horizontal one too.
    if(cs_w > body->w)
        body->h -= sz;

    scrollbar(ctx, cnt, *body, true, cs_h);
    scrollbar(ctx, cnt, *body, false, cs_w);
    ui_pop_clip(ctx);
}

// Trims the body for the scrollbars, then lays out inside the padding. cnt->body keeps the trimmed
// but unpadded area, which the begin functions use as the clip for the contents.
void push_container_body(UiContext* ctx, UiContainer* cnt, UiRect body, int opt) {
    if(!(opt & UI_OPT_NO_SCROLL))
        scrollbars(ctx, cnt, &body);
    push_layout(ctx, expand(body, -ctx->style.padding), cnt->scroll_x, cnt->scroll_y);
    cnt->body = body;
}

// Shared by collapsing headers and tree nodes. The pool holds just the ids that differ from their
// default state, so an untouched header costs no slot.
int header(UiContext* ctx, const char* label, bool treenode, int opt) {
    UiId id = ui_get_id_text(ctx, label);
    int width = -1;
    ui_layout_row(ctx, 1, &width, 0);
    int slot = -1;
    for(size_t i = 0; i < ctx->treenodes.size(); i++)
        if(ctx->treenodes[i].last_frame >= 0 && ctx->treenodes[i].id == id)
            slot = (int)i;
    bool toggled = slot >= 0;
    // Being in the pool means "open" for a header that starts closed, and "closed" for one with
    // UI_OPT_EXPANDED.
    bool expanded = (opt & UI_OPT_EXPANDED) ? !toggled : toggled;

    UiRect r = ui_layout_next(ctx);
    ui_update_control(ctx, id, r, 0);
    if((ctx->mouse_pressed & UI_MOUSE_LEFT) && ctx->focus == id) {
        toggled = !toggled;
        expanded = !expanded;
    }
    if(toggled) {
        if(slot < 0) {
            // Take a free slot, else the one unused the longest.
            slot = 0;
            for(size_t i = 0; i < ctx->treenodes.size(); i++)
                if(ctx->treenodes[i].last_frame < ctx->treenodes[slot].last_frame)
                    slot = (int)i;
        }
        // Written in each frame the node is shown, which keeps last_frame fresh and the slot from
        // being taken as the oldest.
        ctx->treenodes[slot] = {id, ctx->frame};
    } else if(slot >= 0) {
        // Back in its default state, the node gives up its slot.
        ctx->treenodes[slot] = {};
    }

    if(treenode) {
        if(ctx->hover == id)
            ui_draw_rect(ctx, r, ctx->style.colors[UI_COLOR_BUTTON_HOVER]);
    } else {
        ui_draw_control_frame(ctx, id, r, UI_COLOR_BUTTON, 0);
    }
    ui_draw_icon(ctx, expanded ? UI_ICON_EXPANDED : UI_ICON_COLLAPSED, {r.x, r.y, r.h, r.h},
                 ctx->style.colors[UI_COLOR_TEXT]);
    // The text drawing adds the padding again, so the label starts exactly r.h to the right, where
    // the icon's square ends.
    int shift = r.h - ctx->style.padding;
    r.x += shift;
    r.w -= shift;
    ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, 0);
    return expanded ? UI_RES_ACTIVE : 0;
}

// A number control turned into a text field by Shift + click; true while it is being edited.
bool number_textbox(UiContext* ctx, float* value, UiRect r, UiId id, int* res) {
    if((ctx->mouse_pressed & UI_MOUSE_LEFT) && (ctx->key_down & UI_KEY_SHIFT) && ctx->hover == id) {
        ctx->number_edit = id;
        // While this is set the old number acts as if selected: the first typed character or
        // backspace replaces it as a whole.
        ctx->number_edit_fresh = true;
        // Every digit of a whole value (1920, not 1.92e+03), and a few of a fraction.
        snprintf(ctx->number_edit_buf, sizeof(ctx->number_edit_buf), "%.9g", (double)*value);
    }
    if(ctx->number_edit != id)
        return false;
    if(ctx->number_edit_fresh && (ctx->input_text[0] || (ctx->key_pressed & UI_KEY_BACKSPACE))) {
        ctx->number_edit_buf[0] = 0;
        ctx->number_edit_fresh = false;
    }
    // The click that opened the field also gives it focus here, so the focus test below does not
    // end the edit at once.
    int r2 = ui_textbox_raw(ctx, ctx->number_edit_buf, sizeof(ctx->number_edit_buf), id, r, 0);
    // Enter and a lost focus both accept the text. Text that does not start with a number, or
    // gives an infinite one, leaves the value as it was.
    if((r2 & UI_RES_SUBMIT) || ctx->focus != id) {
        char* end = nullptr;
        double v = strtod(ctx->number_edit_buf, &end);
        if(end != ctx->number_edit_buf && std::isfinite(v)) {
            *value = (float)v;
            *res |= UI_RES_CHANGE;
            ctx->number_edit_taken = id;
            // Kept as a double, before the narrowing to float that *value goes through.
            ctx->number_edit_typed = v;
        }
        ctx->number_edit = 0;
        return false;
    }
    return true;
}

} // namespace

void ui_init(UiContext* ctx) {
    // The measuring callbacks belong to the caller and have to survive the reset.
    auto text_width_fn = ctx->text_width;
    auto text_height_fn = ctx->text_height;
    // Keep the vectors' storage; everything else starts again.
    std::vector<UiContainer> containers = std::move(ctx->containers);
    std::vector<UiCommand> commands = std::move(ctx->commands);
    std::vector<char> text = std::move(ctx->text_bytes);
    for(UiContainer& c : containers) {
        std::vector<UiCommand> keep = std::move(c.commands);
        keep.clear();
        c = UiContainer{};
        c.commands = std::move(keep);
    }
    // Stacks, root_list and hover_root hold pointers into this vector, so it gets its full size
    // here and is not resized during a frame.
    containers.resize(UI_CONTAINER_POOL);
    commands.clear();
    text.clear();
    *ctx = UiContext{};
    ctx->containers = std::move(containers);
    ctx->commands = std::move(commands);
    ctx->text_bytes = std::move(text);
    ctx->treenodes.assign(UI_TREENODE_POOL, {});
    ctx->text_width = text_width_fn;
    ctx->text_height = text_height_fn;
}

// Starts a frame; call it before the widgets. What the previous frame recorded is thrown away, so
// its command list and texts must be used up by now.
void ui_begin(UiContext* ctx) {
    if(ctx->containers.size() != (size_t)UI_CONTAINER_POOL)
        ui_init(ctx);
    ctx->commands.clear();
    ctx->text_bytes.clear();
    ctx->command_bytes = 0;
    ctx->number_edit_taken = 0;
    ctx->root_list.clear();
    ctx->scroll_target = nullptr;
    // Which window is topmost under the mouse is known once they have all begun, so hit tests work
    // with the result of the previous frame.
    ctx->hover_root = ctx->next_hover_root;
    ctx->next_hover_root = nullptr;
    ctx->mouse_delta_x = ctx->mouse_x - ctx->last_mouse_x;
    ctx->mouse_delta_y = ctx->mouse_y - ctx->last_mouse_y;
    ctx->frame++;
}

// Closes the frame: settles scroll, focus and window order, resets the one-frame input and builds
// the final command list.
void ui_end(UiContext* ctx) {
    bool balanced = ctx->container_stack.empty() && ctx->clip_stack.empty() && ctx->id_stack.empty() &&
                    ctx->layout_stack.empty();
    if(!balanced) {
        if(!ctx->unbalanced_logged)
            log_error("ui: a begin call of this frame has no matching end");
        ctx->unbalanced_logged = true;
        // Emptied so that one missing end call does not carry over into the next frame.
        ctx->container_stack.clear();
        ctx->clip_stack.clear();
        ctx->id_stack.clear();
        ctx->layout_stack.clear();
    }

    // Applied after the widgets have run, so the wheel shows one frame later, when scrollbar also
    // limits the offset.
    if(ctx->scroll_target) {
        ctx->scroll_target->scroll_x += ctx->scroll_x;
        ctx->scroll_target->scroll_y += ctx->scroll_y;
    }
    // No control reported itself as the focused one, so it is no longer on screen. Without this a
    // vanished control would hold the focus.
    if(!ctx->updated_focus)
        ctx->focus = 0;
    ctx->updated_focus = false;

    // A click brings the window under the mouse to the front.
    if(ctx->mouse_pressed && ctx->next_hover_root && ctx->next_hover_root->zindex < ctx->last_zindex)
        ui_bring_to_front(ctx, ctx->next_hover_root);

    // Presses, wheel and text last for one frame, so input has to be fed in before the widgets
    // that should see it run. mouse_down and key_down stay until the release arrives.
    ctx->key_pressed = 0;
    ctx->mouse_pressed = 0;
    ctx->scroll_x = ctx->scroll_y = 0;
    ctx->input_text[0] = 0;
    ctx->input_length = 0;
    ctx->last_mouse_x = ctx->mouse_x;
    ctx->last_mouse_y = ctx->mouse_y;

    std::vector<UiContainer*> roots = ctx->root_list;
    // Ascending, so the front window is drawn last and covers the others.
    std::stable_sort(roots.begin(), roots.end(), [](UiContainer* a, UiContainer* b) { return a->zindex < b->zindex; });
    // No real clip has a negative size, so the first command is sure to be preceded by a clip
    // command.
    UiRect clip{-1, -1, -1, -1};
    for(UiContainer* root : roots) {
        for(const UiCommand& cmd : root->commands) {
            if(!same_rect(cmd.clip, clip)) {
                clip = cmd.clip;
                UiCommand c;
                c.type = UI_COMMAND_CLIP;
                c.rect = clip;
                ctx->commands.push_back(c);
            }
            ctx->commands.push_back(cmd);
        }
        root->commands.clear();
    }
}

// The pointer leads into text_bytes and is good until the next frame starts filling it. Commands
// of another type give an empty text.
const char* ui_command_text(const UiContext* ctx, const UiCommand& cmd) {
    if(cmd.type != UI_COMMAND_TEXT || cmd.text >= ctx->text_bytes.size())
        return "";
    return ctx->text_bytes.data() + cmd.text;
}

// ---- input ----

void ui_input_mousemove(UiContext* ctx, int x, int y) {
    ctx->mouse_x = x;
    ctx->mouse_y = y;
}

// Held and pressed are recorded apart, so a click that begins and ends between two frames is still
// seen.
void ui_input_mousedown(UiContext* ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx->mouse_down |= button;
    ctx->mouse_pressed |= button;
}

void ui_input_mouseup(UiContext* ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx->mouse_down &= ~button;
}

void ui_input_scroll(UiContext* ctx, int x, int y) {
    ctx->scroll_x += x;
    ctx->scroll_y += y;
}

// A repeat event comes through here as well and sets key_pressed again, so holding backspace keeps
// deleting.
void ui_input_keydown(UiContext* ctx, int key) {
    ctx->key_pressed |= key;
    ctx->key_down |= key;
}

void ui_input_keyup(UiContext* ctx, int key) {
    ctx->key_down &= ~key;
}

// Appends to the text already collected for this frame; typed and pasted input share the buffer.
// What exceeds UI_TEXT_MAX - 1 bytes is dropped.
void ui_input_text(UiContext* ctx, const char* text) {
    if(!text)
        return;
    int length = std::clamp(ctx->input_length, 0, UI_TEXT_MAX - 1);
    size_t room = (size_t)(UI_TEXT_MAX - 1 - length);
    size_t n = strnlen(text, room);
    memcpy(ctx->input_text + length, text, n);
    ctx->input_length = length + (int)n;
    ctx->input_text[ctx->input_length] = 0;
}

// ---- ids, clips, containers ----

UiId ui_get_id(UiContext* ctx, const void* data, int size) {
    // The enclosing id is the seed, so equal labels in two windows get different ids.
    UiId h = ctx->id_stack.empty() ? ID_SEED : ctx->id_stack.back();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The FNV-1a step: xor in the byte, then multiply.
    for(int i = 0; i < size; i++)
        h = (h ^ p[i]) * 16777619u;
    // ui_begin_panel_ex and ui_begin_treenode_ex pick the id up from here instead of hashing the
    // name again.
    ctx->last_id = h;
    return h;
}

UiId ui_get_id_text(UiContext* ctx, const char* text) {
    return ui_get_id(ctx, text, (int)strlen(text));
}

void ui_push_id(UiContext* ctx, const void* data, int size) {
    ctx->id_stack.push_back(ui_get_id(ctx, data, size));
}

void ui_pop_id(UiContext* ctx) {
    if(!ctx->id_stack.empty())
        ctx->id_stack.pop_back();
}

// Intersecting with the current clip keeps a nested area from drawing outside its parent.
void ui_push_clip(UiContext* ctx, UiRect rect) {
    ctx->clip_stack.push_back(intersect(rect, ui_get_clip(ctx)));
}

void ui_pop_clip(UiContext* ctx) {
    if(!ctx->clip_stack.empty())
        ctx->clip_stack.pop_back();
}

UiRect ui_get_clip(UiContext* ctx) {
    return ctx->clip_stack.empty() ? UNCLIPPED : ctx->clip_stack.back();
}

// Creates the container if there is none. The name is hashed under the current id stack, so the
// same name inside a window means a different container.
UiContainer* ui_get_container(UiContext* ctx, const char* name) {
    if(ctx->containers.size() != (size_t)UI_CONTAINER_POOL)
        ui_init(ctx);
    return container_for(ctx, ui_get_id_text(ctx, name), 0);
}

UiContainer* ui_get_current_container(UiContext* ctx) {
    return ctx->container_stack.empty() ? nullptr : ctx->container_stack.back();
}

void ui_bring_to_front(UiContext* ctx, UiContainer* cnt) {
    if(cnt)
        cnt->zindex = ++ctx->last_zindex;
}

// ---- layout ----

void ui_layout_row(UiContext* ctx, int items, const int* widths, int height) {
    UiLayout& l = layout(ctx);
    items = std::clamp(items, 0, UI_MAX_WIDTHS);
    // Without widths the previous ones stay in force, which ui_layout_next uses to repeat a row.
    // In a fresh layout they become 0, the default size.
    if(widths)
        for(int i = 0; i < items; i++)
            l.widths[i] = widths[i];
    else if(items > 0 && l.items == 0)
        std::fill(l.widths, l.widths + items, 0);
    l.items = items;
    l.pos_x = l.indent;
    // The new row starts below the tallest item placed so far.
    l.pos_y = l.next_row;
    l.size_h = height;
    l.item_index = 0;
}

// Has an effect while the row has 0 items, since otherwise the row's own widths are used.
void ui_layout_width(UiContext* ctx, int width) {
    layout(ctx).size_w = width;
}

void ui_layout_height(UiContext* ctx, int height) {
    layout(ctx).size_h = height;
}

void ui_layout_begin_column(UiContext* ctx) {
    // The cell must be taken from the outer layout before the column's own layout covers it.
    UiRect r = ui_layout_next(ctx);
    push_layout(ctx, r, 0, 0);
}

void ui_layout_end_column(UiContext* ctx) {
    if(ctx->layout_stack.size() < 2)
        return;
    // A copy, because the pop destroys the original.
    UiLayout b = ctx->layout_stack.back();
    ctx->layout_stack.pop_back();
    UiLayout& a = ctx->layout_stack.back();
    // Positions count from each layout's own body and are converted: a column at y 150 in a body
    // at y 100 with next_row 40 ends at 90 for the parent. max_x and max_y are screen coordinates
    // and need no shift.
    a.pos_x = std::max(a.pos_x, b.pos_x + b.body.x - a.body.x);
    a.next_row = std::max(a.next_row, b.next_row + b.body.y - a.body.y);
    a.max_x = std::max(a.max_x, b.max_x);
    a.max_y = std::max(a.max_y, b.max_y);
}

void ui_layout_set_next(UiContext* ctx, UiRect rect) {
    UiLayout& l = layout(ctx);
    // Taken as screen coordinates for the next item alone; the current row does not advance.
    l.next = rect;
    l.has_next = true;
}

UiRect ui_layout_next(UiContext* ctx) {
    UiLayout& l = layout(ctx);
    const UiStyle& s = ctx->style;
    UiRect r;
    if(l.has_next) {
        r = l.next;
        l.has_next = false;
    } else {
        // A full row is followed by another with the same widths and height.
        if(l.item_index >= l.items)
            ui_layout_row(ctx, l.items, nullptr, l.size_h);
        r.x = l.pos_x;
        r.y = l.pos_y;
        r.w = l.items > 0 ? l.widths[l.item_index] : l.size_w;
        r.h = l.size_h;
        if(r.w == 0)
            r.w = s.size_w + s.padding * 2;
        if(r.h == 0)
            r.h = s.size_h + s.padding * 2;
        // Negative sizes count from the far edge. In a body 200 wide with the item at 50, -1 gives
        // 150 and fills the row, while -11 gives 140 and leaves 10 pixels free.
        if(r.w < 0)
            r.w += l.body.w - r.x + 1;
        if(r.h < 0)
            r.h += l.body.h - r.y + 1;
        r.w = std::max(r.w, 0);
        r.h = std::max(r.h, 0);
        l.item_index++;
        l.pos_x += r.w + s.spacing;
        l.next_row = std::max(l.next_row, r.y + r.h + s.spacing);
        // Up to here the position was relative to the body; callers get screen coordinates.
        r.x += l.body.x;
        r.y += l.body.y;
    }
    l.max_x = std::max(l.max_x, r.x + r.w);
    l.max_y = std::max(l.max_y, r.y + r.h);
    ctx->last_rect = r;
    return r;
}

// ---- drawing ----

void ui_draw_rect(UiContext* ctx, UiRect rect, UiColor color) {
    // A rectangle is cut to the clip before it is recorded. Text and icons keep their full
    // rectangle and depend on the clip stored with the command.
    UiRect r = intersect(rect, ui_get_clip(ctx));
    if(r.w <= 0 || r.h <= 0)
        return;
    UiCommand cmd;
    cmd.type = UI_COMMAND_RECT;
    cmd.rect = r;
    cmd.color = color;
    push_command(ctx, cmd, nullptr, 0);
}

void ui_draw_box(UiContext* ctx, UiRect r, UiColor color) {
    // The horizontal edges stop one pixel short on both sides, so a corner is painted once, which
    // matters for translucent colours.
    ui_draw_rect(ctx, {r.x + 1, r.y, r.w - 2, 1}, color);
    ui_draw_rect(ctx, {r.x + 1, r.y + r.h - 1, r.w - 2, 1}, color);
    ui_draw_rect(ctx, {r.x, r.y, 1, r.h}, color);
    ui_draw_rect(ctx, {r.x + r.w - 1, r.y, 1, r.h}, color);
}

void ui_draw_text(UiContext* ctx, const char* text, int length, int x, int y, UiColor color) {
    if(length < 0)
        length = (int)strlen(text);
    UiRect r{x, y, text_width(ctx, text, length), text_height(ctx)};
    UiRect visible = intersect(r, ui_get_clip(ctx));
    if(visible.w <= 0 || visible.h <= 0)
        return;
    UiCommand cmd;
    cmd.type = UI_COMMAND_TEXT;
    cmd.rect = r;
    cmd.color = color;
    push_command(ctx, cmd, text, length);
}

void ui_draw_icon(UiContext* ctx, int id, UiRect rect, UiColor color) {
    UiRect visible = intersect(rect, ui_get_clip(ctx));
    if(visible.w <= 0 || visible.h <= 0)
        return;
    UiCommand cmd;
    cmd.type = UI_COMMAND_ICON;
    cmd.rect = rect;
    cmd.color = color;
    cmd.icon = id;
    push_command(ctx, cmd, nullptr, 0);
}

void ui_draw_control_frame(UiContext* ctx, UiId id, UiRect rect, int colorid, int opt) {
    if(opt & UI_OPT_NO_FRAME)
        return;
    // The style's colours must stand in the order normal, hover, focus for this offset to work.
    colorid += ctx->focus == id ? 2 : ctx->hover == id ? 1 : 0;
    ui_draw_rect(ctx, rect, ctx->style.colors[colorid]);
    UiColor border = ctx->style.colors[UI_COLOR_BORDER];
    if(border.a)
        ui_draw_box(ctx, expand(rect, 1), border);
}

void ui_draw_control_text(UiContext* ctx, const char* text, UiRect rect, int colorid, int opt) {
    int tw = text_width(ctx, text, -1);
    ui_push_clip(ctx, rect);
    int y = rect.y + (rect.h - text_height(ctx)) / 2;
    int x;
    if(opt & UI_OPT_ALIGN_CENTER)
        x = rect.x + (rect.w - tw) / 2;
    else if(opt & UI_OPT_ALIGN_RIGHT)
        x = rect.x + rect.w - tw - ctx->style.padding;
    else
        x = rect.x + ctx->style.padding;
    ui_draw_text(ctx, text, -1, x, y, ctx->style.colors[colorid]);
    ui_pop_clip(ctx);
}

// The root comparison makes a window covered by another ignore the mouse there. Outside a window
// drawing_root is null, which matches when the mouse was over no window.
bool ui_mouse_over(UiContext* ctx, UiRect rect) {
    return contains(rect, ctx->mouse_x, ctx->mouse_y) && contains(ui_get_clip(ctx), ctx->mouse_x, ctx->mouse_y) &&
           drawing_root(ctx) == ctx->hover_root;
}

// Decides hover and focus for one control; call it before testing ctx->focus or drawing the frame.
void ui_update_control(UiContext* ctx, UiId id, UiRect rect, int opt) {
    bool over = ui_mouse_over(ctx, rect);
    // Reported even for a control that takes no input, or ui_end would clear its focus.
    if(ctx->focus == id)
        ctx->updated_focus = true;
    if(opt & UI_OPT_NO_INTERACT)
        return;
    // Hover is not taken while a button is held, so dragging onto a control does not press it.
    if(over && !ctx->mouse_down)
        ctx->hover = id;
    if(ctx->focus == id) {
        if(ctx->mouse_pressed && !over)
            ctx->focus = 0;
        // An ordinary control has focus just while the button is held; text fields pass
        // UI_OPT_HOLD_FOCUS to keep it after the release.
        if(!ctx->mouse_down && !(opt & UI_OPT_HOLD_FOCUS))
            ctx->focus = 0;
    }
    if(ctx->hover == id) {
        // The press counts for the hovered control. Where controls overlap, that is the one
        // updated last, since it overwrote the hover of those before it.
        if(ctx->mouse_pressed && over) {
            ctx->focus = id;
            ctx->updated_focus = true;
        } else if(!over) {
            ctx->hover = 0;
        }
    }
}

// ---- widgets ----

void ui_text(UiContext* ctx, const char* text) {
    UiColor color = ctx->style.colors[UI_COLOR_TEXT];
    int th = text_height(ctx);
    // The wrapped rows go into a column, so for the surrounding row the whole text is one cell.
    ui_layout_begin_column(ctx);
    int width = -1;
    ui_layout_row(ctx, 1, &width, th);
    const char* p = text;
    // Runs at least once, so an empty text still takes up a row.
    do {
        UiRect r = ui_layout_next(ctx);
        const char* start = p;
        const char* end = p;
        int w = 0;
        // Take whole words while they fit; a word wider than the row goes alone.
        while(*p && *p != '\n') {
            const char* word = p;
            while(*p && *p != ' ' && *p != '\n')
                p++;
            int ww = text_width(ctx, word, (int)(p - word));
            if(w + ww > r.w && end != start) {
                p = word;
                break;
            }
            w += ww;
            end = p;
            if(*p == ' ') {
                w += text_width(ctx, " ", 1);
                p++;
            }
        }
        ui_draw_text(ctx, start, (int)(end - start), r.x, r.y, color);
        // Spaces at the break are skipped so the next row starts with a word. One newline is used
        // up per row, so two in a row leave an empty line.
        while(*p == ' ')
            p++;
        if(*p == '\n')
            p++;
    } while(*p);
    ui_layout_end_column(ctx);
}

void ui_label(UiContext* ctx, const char* text) {
    ui_draw_control_text(ctx, text, ui_layout_next(ctx), UI_COLOR_TEXT, 0);
}

int ui_button_ex(UiContext* ctx, const char* label, int icon, int opt) {
    int res = 0;
    // Buttons with the same label, or the same icon and no label, share an id unless the caller
    // separates them with ui_push_id.
    UiId id = label ? ui_get_id_text(ctx, label) : ui_get_id(ctx, &icon, sizeof(icon));
    UiRect r = ui_layout_next(ctx);
    ui_update_control(ctx, id, r, opt);
    // Fires on the press, not on the release.
    if((ctx->mouse_pressed & UI_MOUSE_LEFT) && ctx->focus == id)
        res |= UI_RES_SUBMIT;
    ui_draw_control_frame(ctx, id, r, UI_COLOR_BUTTON, opt);
    if(icon && label && *label) {
        // The icon sits in a square at the left, the label in the rest.
        int s = r.h;
        ui_draw_icon(ctx, icon, {r.x + ctx->style.padding, r.y, s, s}, ctx->style.colors[UI_COLOR_TEXT]);
        ui_draw_control_text(ctx, label, {r.x + s, r.y, r.w - s, r.h}, UI_COLOR_TEXT, opt);
    } else if(icon) {
        ui_draw_icon(ctx, icon, r, ctx->style.colors[UI_COLOR_TEXT]);
    } else if(label) {
        ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, opt);
    }
    return res;
}

int ui_checkbox(UiContext* ctx, const char* label, int* state) {
    int res = 0;
    // Hashes the address of the variable, not its value, so the variable must stay in place
    // between frames; the label may change freely.
    UiId id = ui_get_id(ctx, &state, sizeof(state));
    UiRect r = ui_layout_next(ctx);
    UiRect box{r.x, r.y, r.h, r.h};
    ui_update_control(ctx, id, r, 0);
    if((ctx->mouse_pressed & UI_MOUSE_LEFT) && ctx->focus == id) {
        *state = !*state;
        res |= UI_RES_CHANGE;
    }
    ui_draw_control_frame(ctx, id, box, UI_COLOR_BASE, 0);
    if(*state)
        ui_draw_icon(ctx, UI_ICON_CHECK, box, ctx->style.colors[UI_COLOR_TEXT]);
    if(label && *label)
        ui_draw_control_text(ctx, label, {r.x + box.w, r.y, r.w - box.w, r.h}, UI_COLOR_TEXT, 0);
    return res;
}

int ui_textbox_raw(UiContext* ctx, char* buf, int bufsz, UiId id, UiRect r, int opt) {
    int res = 0;
    if(!buf || bufsz <= 0)
        return 0;
    ui_update_control(ctx, id, r, opt | UI_OPT_HOLD_FOCUS);
    // Looks no further than the buffer's size and puts the terminating zero in place, so a full
    // buffer without one is cut by a byte.
    int len = (int)strnlen(buf, (size_t)bufsz - 1);
    buf[len] = 0;
    if(ctx->focus == id) {
        // One byte stays reserved for the zero: with a buffer of 8 holding 5 characters, 2 more
        // fit and the rest is dropped.
        int n = std::min(bufsz - len - 1, ctx->input_length);
        if(n > 0) {
            memcpy(buf + len, ctx->input_text, (size_t)n);
            len += n;
            buf[len] = 0;
            res |= UI_RES_CHANGE;
        }
        if((ctx->key_pressed & UI_KEY_BACKSPACE) && len > 0) {
            buf[--len] = 0;
            res |= UI_RES_CHANGE;
        }
        // Handled after the text, so characters that arrived in the same frame as Enter are part
        // of what is submitted.
        if(ctx->key_pressed & UI_KEY_RETURN) {
            ctx->focus = 0;
            res |= UI_RES_SUBMIT;
        }
    }
    ui_draw_control_frame(ctx, id, r, UI_COLOR_BASE, opt);
    if(ctx->focus == id) {
        UiColor color = ctx->style.colors[UI_COLOR_TEXT];
        // With a field 100 wide, text of 120 and padding 5, the text is shifted to min(-26, 5) =
        // -26, which puts the caret at 94, just inside the right edge.
        int tw = text_width(ctx, buf, len);
        int th = text_height(ctx);
        // Keep the end of the text, where typing happens, in view.
        int x = r.x + std::min(r.w - tw - ctx->style.padding - 1, ctx->style.padding);
        int y = r.y + (r.h - th) / 2;
        ui_push_clip(ctx, r);
        ui_draw_text(ctx, buf, len, x, y, color);
        ui_draw_rect(ctx, {x + tw, y, 1, th}, color);
        ui_pop_clip(ctx);
    } else {
        ui_draw_control_text(ctx, buf, r, UI_COLOR_TEXT, opt);
    }
    return res;
}

int ui_textbox_ex(UiContext* ctx, char* buf, int bufsz, int opt) {
    UiId id = ui_get_id(ctx, &buf, sizeof(buf));
    UiRect r = ui_layout_next(ctx);
    return ui_textbox_raw(ctx, buf, bufsz, id, r, opt);
}

int ui_slider_ex(UiContext* ctx, float* value, float low, float high, float step, const char* fmt, int opt) {
    int res = 0;
    float last = *value, v = last;
    UiId id = ui_get_id(ctx, &value, sizeof(value));
    UiRect base = ui_layout_next(ctx);
    if(number_textbox(ctx, value, base, id, &res))
        return res;
    // An edit was accepted in this frame. The text field is already drawn, so the typed value just
    // has to be brought into range; it is not rounded to a step.
    if(res) {
        *value = std::clamp(*value, std::min(low, high), std::max(low, high));
        return res;
    }
    ui_update_control(ctx, id, base, opt);
    if(ctx->focus == id && ((ctx->mouse_down | ctx->mouse_pressed) & UI_MOUSE_LEFT) && base.w > 0) {
        // Maps the mouse position onto the range, then rounds to the nearest step: 53 pixels into
        // a bar of 200 for 0 to 10 gives 2.65, and a step of 0.5 makes it 2.5.
        v = low + (float)(ctx->mouse_x - base.x) * (high - low) / (float)base.w;
        if(step > 0)
            v = std::floor((v + step / 2) / step) * step;
    }
    // Limits after rounding, which can overshoot the end. It runs without a drag too, so a value
    // that came in out of range is corrected and reported as changed. Taking min and max lets low
    // be above high.
    v = std::clamp(v, std::min(low, high), std::max(low, high));
    *value = v;
    if(last != v)
        res |= UI_RES_CHANGE;

    ui_draw_control_frame(ctx, id, base, UI_COLOR_BASE, opt);
    int w = ctx->style.thumb_size;
    // The thumb travels over the width minus its own, so it stays inside the bar. An empty range
    // would divide by zero.
    int x = high != low ? (int)((v - low) * (float)(base.w - w) / (high - low)) : 0;
    ui_draw_control_frame(ctx, id, {base.x + x, base.y, w, base.h}, UI_COLOR_BUTTON, opt);
    if(fmt) {
        char text[64];
        snprintf(text, sizeof(text), fmt, (double)v);
        ui_draw_control_text(ctx, text, base, UI_COLOR_TEXT, UI_OPT_ALIGN_CENTER);
    }
    return res;
}

int ui_number_ex(UiContext* ctx, float* value, float step, const char* fmt, int opt) {
    int res = 0;
    UiId id = ui_get_id(ctx, &value, sizeof(value));
    UiRect base = ui_layout_next(ctx);
    float last = *value;
    if(number_textbox(ctx, value, base, id, &res))
        return res;
    if(res)
        return res;
    ui_update_control(ctx, id, base, opt);
    // Dragging is relative: 10 pixels to the right with a step of 0.1 add 1.0, wherever the drag
    // began.
    if(ctx->focus == id && (ctx->mouse_down & UI_MOUSE_LEFT))
        *value += (float)ctx->mouse_delta_x * step;
    if(*value != last)
        res |= UI_RES_CHANGE;
    ui_draw_control_frame(ctx, id, base, UI_COLOR_BASE, opt);
    char text[64];
    snprintf(text, sizeof(text), fmt ? fmt : "%.2f", (double)*value);
    ui_draw_control_text(ctx, text, base, UI_COLOR_TEXT, opt);
    return res;
}

int ui_header_ex(UiContext* ctx, const char* label, int opt) {
    return header(ctx, label, false, opt);
}

int ui_begin_treenode_ex(UiContext* ctx, const char* label, int opt) {
    int res = header(ctx, label, true, opt);
    if(res & UI_RES_ACTIVE) {
        // Shows from the next row on, because ui_layout_row is what reads the indent.
        layout(ctx).indent += ctx->style.indent;
        // header computes no other id after the label's, so last_id is still the node's.
        ctx->id_stack.push_back(ctx->last_id);
    }
    return res;
}

// Call it just for a node that returned UI_RES_ACTIVE; a collapsed one has pushed neither indent
// nor id.
void ui_end_treenode(UiContext* ctx) {
    layout(ctx).indent -= ctx->style.indent;
    ui_pop_id(ctx);
}

bool ui_begin_window_ex(UiContext* ctx, const char* title, UiRect rect, int opt) {
    if(ctx->containers.size() != (size_t)UI_CONTAINER_POOL)
        ui_init(ctx);
    UiId id = ui_get_id_text(ctx, title);
    UiContainer* cnt = container_for(ctx, id, opt);
    // Nothing has been pushed yet, so ui_end_window must not follow a false result.
    if(!cnt || !cnt->open)
        return false;
    ctx->id_stack.push_back(id);
    // The given rectangle counts the first time; afterwards the container keeps where the user
    // moved and sized it.
    if(cnt->rect.w == 0 && cnt->rect.h == 0)
        cnt->rect = rect;

    // A root container: it gets its own command list and may become the hover root.
    ctx->container_stack.push_back(cnt);
    ctx->root_list.push_back(cnt);
    cnt->commands.clear();
    if(contains(cnt->rect, ctx->mouse_x, ctx->mouse_y) &&
       (!ctx->next_hover_root || cnt->zindex > ctx->next_hover_root->zindex))
        ctx->next_hover_root = cnt;
    // Pushed directly instead of through ui_push_clip, so a window begun inside another is not cut
    // to the outer one.
    ctx->clip_stack.push_back(UNCLIPPED);

    // Copies from before dragging and resizing, so those changes show in the next frame.
    UiRect body = cnt->rect;
    UiRect r = cnt->rect;
    if(!(opt & UI_OPT_NO_FRAME)) {
        ui_draw_rect(ctx, r, ctx->style.colors[UI_COLOR_WINDOW_BG]);
        UiColor border = ctx->style.colors[UI_COLOR_BORDER];
        if(border.a)
            ui_draw_box(ctx, expand(r, 1), border);
    }
    if(!(opt & UI_OPT_NO_TITLE)) {
        UiRect tr{r.x, r.y, r.w, ctx->style.title_height};
        ui_draw_rect(ctx, tr, ctx->style.colors[UI_COLOR_TITLE_BG]);
        UiId tid = ui_get_id(ctx, "!title", 6);
        ui_update_control(ctx, tid, tr, opt);
        ui_draw_control_text(ctx, title, tr, UI_COLOR_TITLE_TEXT, opt);
        if(ctx->focus == tid && (ctx->mouse_down & UI_MOUSE_LEFT)) {
            cnt->rect.x += ctx->mouse_delta_x;
            cnt->rect.y += ctx->mouse_delta_y;
        }
        body.y += tr.h;
        body.h -= tr.h;
        if(!(opt & UI_OPT_NO_CLOSE)) {
            UiId cid = ui_get_id(ctx, "!close", 6);
            UiRect cr{tr.x + tr.w - tr.h, tr.y, tr.h, tr.h};
            tr.w -= cr.w;
            ui_draw_icon(ctx, UI_ICON_CLOSE, cr, ctx->style.colors[UI_COLOR_TITLE_TEXT]);
            // Comes after the title bar it lies on, so it takes over the hover and a press here
            // closes the window instead of dragging it.
            ui_update_control(ctx, cid, cr, opt);
            if((ctx->mouse_pressed & UI_MOUSE_LEFT) && cid == ctx->focus)
                cnt->open = false;
        }
    }

    push_container_body(ctx, cnt, body, opt);

    if(!(opt & UI_OPT_NO_RESIZE)) {
        int sz = ctx->style.title_height;
        UiId rid = ui_get_id(ctx, "!resize", 7);
        UiRect rr{r.x + r.w - sz, r.y + r.h - sz, sz, sz};
        ui_update_control(ctx, rid, rr, opt);
        if(ctx->focus == rid && (ctx->mouse_down & UI_MOUSE_LEFT)) {
            cnt->rect.w = std::max(96, cnt->rect.w + ctx->mouse_delta_x);
            cnt->rect.h = std::max(64, cnt->rect.h + ctx->mouse_delta_y);
        }
    }
    if(opt & UI_OPT_AUTO_SIZE) {
        // The difference between window and layout body is the frame around the content. A height
        // of 124 with a title of 24 and padding 5 leaves 90, so content of 60 needs 60 + 34 = 94.
        UiRect lb = ctx->layout_stack.back().body;
        cnt->rect.w = cnt->content_w + (cnt->rect.w - lb.w);
        cnt->rect.h = cnt->content_h + (cnt->rect.h - lb.h);
    }
    // A popup closes on a click anywhere else.
    if((opt & UI_OPT_POPUP) && ctx->mouse_pressed && ctx->hover_root != cnt)
        cnt->open = false;

    ui_push_clip(ctx, cnt->body);
    return true;
}

void ui_end_window(UiContext* ctx) {
    // The body's clip, the window's place in the stacks, then the clip the root pushed.
    ui_pop_clip(ctx);
    pop_container(ctx);
    ui_pop_clip(ctx);
}

// Has to be called at the same id level as ui_begin_popup, or the two would mean different
// containers.
void ui_open_popup(UiContext* ctx, const char* name) {
    UiContainer* cnt = ui_get_container(ctx, name);
    if(!cnt)
        return;
    // Makes the popup count as hovered already, or the click that opens it would also close it in
    // ui_begin_window_ex.
    ctx->hover_root = ctx->next_hover_root = cnt;
    // The size must not be 0, or the window would take its rectangle from the empty one
    // ui_begin_popup passes. Automatic sizing then grows it from 1 x 1.
    cnt->rect = {ctx->mouse_x, ctx->mouse_y, 1, 1};
    cnt->open = true;
    ui_bring_to_front(ctx, cnt);
}

bool ui_begin_popup(UiContext* ctx, const char* name) {
    int opt = UI_OPT_POPUP | UI_OPT_AUTO_SIZE | UI_OPT_NO_RESIZE | UI_OPT_NO_SCROLL | UI_OPT_NO_TITLE | UI_OPT_CLOSED;
    return ui_begin_window_ex(ctx, name, {}, opt);
}

void ui_end_popup(UiContext* ctx) {
    ui_end_window(ctx);
}

void ui_begin_panel_ex(UiContext* ctx, const char* name, int opt) {
    ui_push_id(ctx, name, (int)strlen(name));
    UiContainer* cnt = container_for(ctx, ctx->last_id, opt);
    UiRect r = ui_layout_next(ctx);
    if(!cnt) {
        // No slot left: still balance the stacks so the matching end works.
        static UiContainer spare;
        // Wiped on each use, so a panel that ends up here forgets its scroll offset.
        spare = UiContainer{};
        cnt = &spare;
    }
    cnt->rect = r;
    if(!(opt & UI_OPT_NO_FRAME))
        ui_draw_rect(ctx, r, ctx->style.colors[UI_COLOR_PANEL_BG]);
    // Not entered in root_list, which is what makes it a panel: its commands and hit tests belong
    // to the enclosing window.
    ctx->container_stack.push_back(cnt);
    push_container_body(ctx, cnt, r, opt);
    ui_push_clip(ctx, cnt->body);
}

void ui_end_panel(UiContext* ctx) {
    // One clip to pop, where a window has two, as a panel pushes no clip of its own beneath the
    // body's.
    ui_pop_clip(ctx);
    pop_container(ctx);
}
