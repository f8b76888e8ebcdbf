#pragma once
// The in-game screen's reaction to keys, buttons and the wheel: the chat line, team and weapon
// selection (which join the game), tools, reloading, the palette and colour sampling, grenade pin
// and throw, the aim toggle, the block-line drag, the exit prompt, volume, the follow camera's
// player cycling and the offline debugging keys. Every key acts on its release, except inside the
// chat line, where repeats count too. Sends go through the network's one checked path, so nothing
// leaves the client while it is not connected; the local effects happen all the same.
//
// The state the HUD draws from lives in hud.h (chat_open, chat_text, selection_menu, exit_prompt),
// the block-line drag in game_map.line_drag (the outline follows it); the rest is here.
#include <cstdint>

// The team picked in team selection before joining (0, 1, or 255 for the spectators).
extern uint8_t chosen_team;

// The slots of hud_ingame. `event` of the keyboard is the window library's code (release 0, press
// 1, repeat 2); that of the buttons is 0 press, 1 release; buttons are 0 left, 1 middle, 2 right.
void ingame_keyboard(int action, int event, int mods, int keycode);
void ingame_mouseclick(double x, double y, int button, int event, int mods);
void ingame_mousescroll(double yoffset);

// The state data arrived: the selection menu opens at team selection.
void ingame_open_team_selection();

// The tool the wheel selects from `held`, given what is left: down is an offset below 0.
[[nodiscard]] int ingame_wheel_tool(int held, bool down, bool blocks, bool ammunition, bool grenades);
// The palette step of an arrow action (9 up, 10 down, 11 left, 12 right) from colour r, g, b: the
// neighbouring entry, wrapping; a colour not in the palette becomes (111, 111, 111).
void ingame_palette_step(int action, uint8_t rgb[3]);
// Palette entry (row = brightness 0..7, column = hue 0..7) as red, green, blue.
void ingame_palette_entry(int row, int column, uint8_t rgb[3]);
