#pragma once
// Human-readable key names for the controls page.
#include <cstddef>

constexpr size_t KEY_NAME_MAX = 32; // bytes with the terminator

// Our own name for a key code of the window library: named keys (function keys, Escape, keypad,
// arrows, modifiers) and the US-layout caption of printable keys; null for codes we do not know.
const char* key_name_builtin(int key);

// The caption of `key`: the system's name for its scan code where there is one, else the window
// system's layout name for a printable key when it has a plain ASCII one (letters upper-cased),
// else our own name, else "Key <code>". Never empty.
void key_name(int key, char* out, size_t size);

// Used by key_name: the window system's layout name of a printable key, or null; keys_layout_name
// unless a test replaces it. Null asks nobody.
extern const char* (*key_name_layout)(int key);
// Asked first, for every key: the system's own name for the key's scan code where the system names
// keys that way (Windows), else null; keys_system_name unless a test replaces it.
extern const char* (*key_name_system)(int key);
