#pragma once
// The chat line being typed (chat_text of hud.h): bounded appends, backspace, and the completion
// of the last word against the players' names, the team names and the server's commands.
//
// The line holds at most CHAT_LINE_MAX characters, so with its terminator it fits the 128 bytes a
// chat line has; what would go past that is dropped. Control characters are never stored (a
// strict server refuses chat that holds them); tabs and line breaks of pasted text become blanks.
constexpr int CHAT_LINE_MAX = 127;

// Empties the line, or sets it to `text` (cut like an append).
void chat_line_set(const char* text);
// Appends as much of `text` as fits; returns how many characters were taken.
int chat_line_append(const char* text);
// One character typed.
void chat_line_type(char c);
void chat_line_backspace();

// The best candidate for `word`, or null: each candidate scores 2 per identical character and 1 per
// character equal but for case (or matched by '*' in the word) over the length both have; the first
// other character ends its score at 0. The highest score above 0 wins.
[[nodiscard]] const char* chat_complete(const char* word);
// Replaces the word after the line's last blank (the whole line if there is none) by its best
// candidate, when the line stays within CHAT_LINE_MAX. True when the line changed.
bool chat_line_complete();

// The twelve commands completion offers besides names.
extern const char* const CHAT_COMMANDS[12];
