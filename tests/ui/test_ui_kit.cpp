// The UI kit on its own: layout, widgets driven through the input calls, and its fixed buffers.
#include "ui/ui_kit.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A context measured in 8 x 16 cells (the kit's fallback), with a frame helper.
struct Kit {
    UiContext ctx;
    Kit() { ui_init(&ctx); }
    // The same frame wrapper as the tests of the pages use, but the body takes no argument because
    // the tests capture the Kit. Input queued before the call is handled in this frame.
    template <class F> void frame(F&& body) {
        ui_begin(&ctx);
        if(ui_begin_window_ex(&ctx, "W", {0, 0, 400, 300}, UI_OPT_NO_TITLE | UI_OPT_NO_RESIZE)) {
            body();
            ui_end_window(&ctx);
        }
        ui_end(&ctx);
    }
    // Returns copies, so they outlive the frame. The text of a copied command is still looked up
    // in the context, so read it before the next frame.
    std::vector<UiCommand> of(int type) const {
        std::vector<UiCommand> out;
        for(const UiCommand& c : ctx.commands)
            if(c.type == type)
                out.push_back(c);
        return out;
    }
};

} // namespace

TEST_CASE("layout rows: fixed widths, negative widths reach short of the edge, rows wrap") {
    Kit k;
    std::vector<UiRect> cells;
    k.frame([&] {
        // A negative width sets the cell's right edge, counted back from the body's: -1 is the
        // edge itself at 395, and -100 is 99 pixels short of it, at 296. The second cell starts at
        // 59 and is therefore 237 wide.
        int widths[3] = {50, -100, -1};
        ui_layout_row(&k.ctx, 3, widths, 20);
        for(int i = 0; i < 4; i++)
            cells.push_back(ui_layout_next(&k.ctx));
    });
    REQUIRE(cells.size() == 4);
    // Body: window 400 wide, padding 5 each side -> x 5 .. 395.
    CHECK(cells[0].x == 5);
    CHECK(cells[0].w == 50);
    // Left edge, first width, and the 4 pixels of spacing between cells.
    CHECK(cells[1].x == 5 + 50 + 4);
    CHECK(cells[1].x + cells[1].w == 395 - 99);
    CHECK(cells[2].x + cells[2].w == 395);
    CHECK(cells[0].h == 20);
    // The fourth cell starts the next row with the first width.
    CHECK(cells[3].x == 5);
    // One row height and one spacing further down.
    CHECK(cells[3].y == cells[0].y + 20 + 4);
    CHECK(cells[3].w == 50);
}

TEST_CASE("a row without fixed columns puts every cell on its own row") {
    Kit k;
    std::vector<UiRect> cells;
    k.frame([&] {
        // Zero columns, with a row height of 30. Each column opened below counts as one cell, and
        // the row inside it sets that cell's own width of 120.
        ui_layout_row(&k.ctx, 0, nullptr, 30);
        for(int i = 0; i < 3; i++) {
            ui_layout_begin_column(&k.ctx);
            int w = 120;
            ui_layout_row(&k.ctx, 1, &w, 10);
            cells.push_back(ui_layout_next(&k.ctx));
            ui_layout_end_column(&k.ctx);
        }
    });
    REQUIRE(cells.size() == 3);
    CHECK(cells[0].x == cells[1].x);
    CHECK(cells[1].y > cells[0].y);
    CHECK(cells[2].y > cells[1].y);
    CHECK(cells[1].w == 120);
}

TEST_CASE("a button submits on a click inside it and not outside") {
    Kit k;
    int submits = 0;
    UiRect where;
    // Draws the button once and adds to `submits` if it fired, so the count runs over the whole
    // test.
    auto run = [&] {
        k.frame([&] {
            int w = 100;
            ui_layout_row(&k.ctx, 1, &w, 30);
            if(ui_button(&k.ctx, "Go") & UI_RES_SUBMIT)
                submits++;
            where = k.ctx.last_rect;
        });
    };
    run();
    // A click far away.
    ui_input_mousemove(&k.ctx, 350, 250);
    // The point 350, 250 lies within the window but outside the 100 by 30 button, so the press
    // reaches the window without firing it.
    run();
    run();
    ui_input_mousedown(&k.ctx, 350, 250, UI_MOUSE_LEFT);
    run();
    ui_input_mouseup(&k.ctx, 350, 250, UI_MOUSE_LEFT);
    run();
    CHECK(submits == 0);
    // Hover first, then press.
    ui_input_mousemove(&k.ctx, where.x + 10, where.y + 10);
    // Frames pass with the pointer over the button before the press, since it must be hovered by
    // then.
    run();
    run();
    ui_input_mousedown(&k.ctx, where.x + 10, where.y + 10, UI_MOUSE_LEFT);
    run();
    // The button fires in the frame of the press. Holding and releasing add nothing, as the next
    // checks show.
    CHECK(submits == 1);
    // Holding does not repeat.
    run();
    CHECK(submits == 1);
    ui_input_mouseup(&k.ctx, where.x + 10, where.y + 10, UI_MOUSE_LEFT);
    run();
    CHECK(submits == 1);
    // Its text is centred in its rectangle.
    auto texts = k.of(UI_COMMAND_TEXT);
    REQUIRE(texts.size() == 1);
    // "Go" is two 8-pixel cells, 16 wide, so in a button 100 wide it starts 42 pixels in.
    CHECK(texts[0].rect.x == where.x + (where.w - 16) / 2);
    CHECK(std::string(ui_command_text(&k.ctx, texts[0])) == "Go");
}

TEST_CASE("a checkbox toggles on click and draws the check icon only when set") {
    Kit k;
    int state = 0;
    UiRect where;
    auto run = [&] {
        k.frame([&] {
            ui_checkbox(&k.ctx, "Sound", &state);
            where = k.ctx.last_rect;
        });
    };
    run();
    CHECK(k.of(UI_COMMAND_ICON).empty());
    ui_input_mousemove(&k.ctx, where.x + 3, where.y + 3);
    run();
    run();
    ui_input_mousedown(&k.ctx, where.x + 3, where.y + 3, UI_MOUSE_LEFT);
    run();
    // The state flips on the press and not on the release.
    CHECK(state == 1);
    ui_input_mouseup(&k.ctx, where.x + 3, where.y + 3, UI_MOUSE_LEFT);
    run();
    auto icons = k.of(UI_COMMAND_ICON);
    REQUIRE(icons.size() == 1);
    CHECK(icons[0].icon == UI_ICON_CHECK);
    CHECK(icons[0].rect.w == icons[0].rect.h);
}

TEST_CASE("a text box takes typed text up to its capacity, backspace and Enter") {
    Kit k;
    // Room for 7 characters and the terminating NUL.
    char buf[8] = "ab";
    int res = 0;
    UiRect where;
    auto run = [&] {
        k.frame([&] {
            // Overwritten by every frame, so the checks on `res` see the result of the latest one.
            res = ui_textbox_ex(&k.ctx, buf, sizeof(buf), 0);
            where = k.ctx.last_rect;
        });
    };
    run();
    ui_input_mousemove(&k.ctx, where.x + 2, where.y + 2);
    run();
    ui_input_mousedown(&k.ctx, where.x + 2, where.y + 2, UI_MOUSE_LEFT);
    run();
    ui_input_mouseup(&k.ctx, where.x + 2, where.y + 2, UI_MOUSE_LEFT);
    run();
    ui_input_text(&k.ctx, "cdefghijkl");
    run();
    // The box held "ab", so the first 5 of the 10 typed letters fit and the rest are dropped.
    CHECK(std::string(buf) == "abcdefg");
    CHECK((res & UI_RES_CHANGE));
    ui_input_keydown(&k.ctx, UI_KEY_BACKSPACE);
    run();
    // Released before the next key, so that Backspace is not still down when Enter is tested.
    ui_input_keyup(&k.ctx, UI_KEY_BACKSPACE);
    CHECK(std::string(buf) == "abcdef");
    ui_input_keydown(&k.ctx, UI_KEY_RETURN);
    run();
    CHECK((res & UI_RES_SUBMIT));
}

TEST_CASE("typed input beyond the 32-byte buffer is dropped") {
    UiContext ctx;
    // No frame runs in between, so the text piles up in the input buffer instead of being
    // consumed.
    for(int i = 0; i < 40; i++)
        ui_input_text(&ctx, "x");
    // 31 of the 40 characters are kept, leaving the last byte for the terminating NUL checked
    // next.
    CHECK(ctx.input_length == UI_TEXT_MAX - 1);
    CHECK(ctx.input_text[UI_TEXT_MAX - 1] == 0);
    // A null pointer is accepted and adds nothing.
    ui_input_text(&ctx, nullptr);
    CHECK(ctx.input_length == UI_TEXT_MAX - 1);
}

TEST_CASE("the command list keeps to its capacity") {
    Kit k;
    std::string long_text(2000, 'w');
    k.frame([&] {
        // Asks for 40 million bytes of text in one frame, so the drawing calls have to cope with a
        // full list by dropping commands.
        for(int i = 0; i < 20000; i++) {
            ui_draw_rect(&k.ctx, {10, 10, 5, 5}, {1, 2, 3, 255});
            ui_draw_text(&k.ctx, long_text.c_str(), -1, 10, 10, {1, 2, 3, 255});
        }
    });
    size_t bytes = k.ctx.commands.size() * sizeof(UiCommand) + k.ctx.text_bytes.size();
    // Commands and text are stored apart, so the bound for the two together is twice the capacity.
    CHECK(bytes <= (size_t)UI_COMMAND_BYTES * 2);
    CHECK(k.ctx.text_bytes.size() <= (size_t)UI_COMMAND_BYTES);
    CHECK(!k.ctx.commands.empty());
}

TEST_CASE("clip commands precede what they clip; drawing outside a clip is dropped") {
    Kit k;
    k.frame([&] {
        ui_push_clip(&k.ctx, {100, 100, 50, 50});
        ui_draw_rect(&k.ctx, {0, 0, 10, 10}, {255, 0, 0, 255}); // entirely outside
        // The square reaches from 120 to 220 while the clip ends at 150, so 30 pixels of its width
        // remain.
        ui_draw_rect(&k.ctx, {120, 120, 100, 100}, {0, 255, 0, 255});
        ui_pop_clip(&k.ctx);
    });
    const UiCommand* clip = nullptr;
    const UiCommand* green = nullptr;
    // Stops at the green rectangle, so `clip` ends up as the last clip command before it. Had the
    // clip come later, it would still be null and the REQUIRE would fail.
    for(const UiCommand& c : k.ctx.commands) {
        if(c.type == UI_COMMAND_CLIP)
            clip = &c;
        if(c.type == UI_COMMAND_RECT && c.color.g == 255) {
            green = &c;
            break;
        }
        CHECK_FALSE((c.type == UI_COMMAND_RECT && c.color.r == 255 && c.color.g == 0));
    }
    REQUIRE(green);
    REQUIRE(clip);
    CHECK(clip->rect.x == 100);
    CHECK(clip->rect.w == 50);
    // Rectangles are cut to their clip.
    CHECK(green->rect.x == 120);
    CHECK(green->rect.w == 30);
}

TEST_CASE("an unbalanced frame is unwound and the next frame works") {
    Kit k;
    ui_begin(&k.ctx);
    ui_begin_window_ex(&k.ctx, "Open", {0, 0, 100, 100}, 0);
    ui_push_id(&k.ctx, "x", 1);
    // Ending the frame has to empty the window and id stacks that were left open, or the next
    // frame would start inside them.
    ui_end(&k.ctx); // the window is never ended
    CHECK(k.ctx.container_stack.empty());
    CHECK(k.ctx.id_stack.empty());
    int state = 0;
    k.frame([&] { ui_checkbox(&k.ctx, "", &state); });
    CHECK(k.ctx.layout_stack.empty());
}

TEST_CASE("headers start expanded with the expanded option and toggle on click") {
    Kit k;
    int res = 0;
    UiRect where;
    auto run = [&] {
        k.frame([&] {
            // The active flag in the result tells whether the header is expanded, which a caller
            // uses to decide whether to draw the content.
            res = ui_header_ex(&k.ctx, "All settings", UI_OPT_EXPANDED);
            where = k.ctx.last_rect;
        });
    };
    run();
    CHECK((res & UI_RES_ACTIVE));
    ui_input_mousemove(&k.ctx, where.x + 30, where.y + 5);
    run();
    run();
    ui_input_mousedown(&k.ctx, where.x + 30, where.y + 5, UI_MOUSE_LEFT);
    run();
    ui_input_mouseup(&k.ctx, where.x + 30, where.y + 5, UI_MOUSE_LEFT);
    run();
    CHECK_FALSE((res & UI_RES_ACTIVE));
    bool collapsed_icon = false;
    for(const UiCommand& c : k.of(UI_COMMAND_ICON))
        collapsed_icon |= c.icon == UI_ICON_COLLAPSED;
    CHECK(collapsed_icon);
}

TEST_CASE("a panel whose content is taller than it scrolls with the wheel") {
    Kit k;
    UiContainer* panel = nullptr;
    auto run = [&] {
        k.frame([&] {
            int w = -1;
            ui_layout_row(&k.ctx, 1, &w, 100);
            ui_begin_panel_ex(&k.ctx, "List", 0);
            // Fetched while the panel is open, because the current container is the window again
            // once it ends.
            panel = ui_get_current_container(&k.ctx);
            // Thirty rows need far more than the panel's 100 pixels, so there is something to
            // scroll.
            for(int i = 0; i < 30; i++)
                ui_label(&k.ctx, "row");
            ui_end_panel(&k.ctx);
        });
    };
    run();
    // The wheel goes to the panel under the pointer, so the pointer is put over it first.
    ui_input_mousemove(&k.ctx, 50, 50);
    run();
    run();
    ui_input_scroll(&k.ctx, 0, 60);
    // The second frame lets the new position settle before it is read.
    run();
    run();
    REQUIRE(panel);
    CHECK(panel->scroll_y == 60);
    ui_input_scroll(&k.ctx, 0, 100000);
    run();
    run();
    // The furthest position shows the end of the content: its height with the padding above and
    // below, less the visible height of the panel.
    CHECK(panel->scroll_y == panel->content_h + 2 * k.ctx.style.padding - panel->body.h);
}

TEST_CASE("a slider follows the mouse and clamps to its range") {
    Kit k;
    float value = 10;
    UiRect where;
    auto run = [&] {
        k.frame([&] {
            int w = 200;
            ui_layout_row(&k.ctx, 1, &w, 20);
            ui_slider_ex(&k.ctx, &value, 0, 100, 1, "%.0f", 0);
            where = k.ctx.last_rect;
        });
    };
    run();
    ui_input_mousemove(&k.ctx, where.x + where.w / 2, where.y + 5);
    run();
    run();
    ui_input_mousedown(&k.ctx, where.x + where.w / 2, where.y + 5, UI_MOUSE_LEFT);
    run();
    CHECK(value == doctest::Approx(50));
    // With the button held the slider keeps following a pointer far outside it, and the value
    // stops at 100.
    ui_input_mousemove(&k.ctx, where.x + 5000, where.y + 5);
    run();
    CHECK(value == doctest::Approx(100));
    ui_input_mouseup(&k.ctx, where.x + 5000, where.y + 5, UI_MOUSE_LEFT);
    run();
}

TEST_CASE("Shift + click types a slider's value: the value shown whole, the first key replaces it") {
    Kit k;
    float value = 3840;
    UiRect where;
    auto run = [&] {
        k.frame([&] {
            int w = 200;
            ui_layout_row(&k.ctx, 1, &w, 20);
            ui_slider_ex(&k.ctx, &value, 320, 7680, 1, "%.0f", 0);
            where = k.ctx.last_rect;
        });
    };
    run();
    ui_input_mousemove(&k.ctx, where.x + 5, where.y + 5);
    run();
    // Held down before the press, so the click opens the field. An ordinary click here would move
    // the value close to the lower end of the range.
    ui_input_keydown(&k.ctx, UI_KEY_SHIFT);
    ui_input_mousedown(&k.ctx, where.x + 5, where.y + 5, UI_MOUSE_LEFT);
    run();
    ui_input_mouseup(&k.ctx, where.x + 5, where.y + 5, UI_MOUSE_LEFT);
    ui_input_keyup(&k.ctx, UI_KEY_SHIFT);
    run();
    CHECK(std::string(k.ctx.number_edit_buf) == "3840");
    ui_input_text(&k.ctx, "1920");
    run();
    // Replaced and not appended. Otherwise the buffer would read 38401920.
    CHECK(std::string(k.ctx.number_edit_buf) == "1920");
    ui_input_keydown(&k.ctx, UI_KEY_RETURN);
    run();
    CHECK(value == 1920);
    // Zero means no field is being edited, so the slider is back to following the mouse.
    CHECK(k.ctx.number_edit == 0);
}
