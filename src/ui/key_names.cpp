/*
 * Finds a caption for a key code by asking a chain of sources and taking the first usable answer.
 * Two replaceable function pointers are asked before the built-in tables, and their answers pass a
 * character check, so a null, empty or non-ASCII name falls through to the next source. The last
 * resort is made from the code itself, so the caller gets some text for any code.
 */
#include "ui/key_names.h"

#include "ui/keys.h"

#include <cstdio>

const char* (*key_name_layout)(int key) = keys_layout_name;
const char* (*key_name_system)(int key) = keys_system_name;

namespace {

struct Named {
    int key;
    const char* name;
};

// Key codes of the window library (GLFW's numbering).
constexpr Named NAMES[] = {
    {32, "Space"},        {39, "'"},           {44, ","},             {45, "-"},
    {46, "."},            {47, "/"},           {59, ";"},             {61, "="},
    {91, "["},            {92, "\\"},          {93, "]"},             {96, "`"},
    {161, "World 1"},     {162, "World 2"},    {256, "Escape"},       {257, "Enter"},
    {258, "Tab"},         {259, "Backspace"},  {260, "Insert"},       {261, "Delete"},
    {262, "Right"},       {263, "Left"},       {264, "Down"},         {265, "Up"},
    {266, "Page Up"},     {267, "Page Down"},  {268, "Home"},         {269, "End"},
    {280, "Caps Lock"},   {281, "Scroll Lock"}, {282, "Num Lock"},    {283, "Print Screen"},
    {284, "Pause"},       {330, "Keypad ."},   {331, "Keypad /"},     {332, "Keypad *"},
    {333, "Keypad -"},    {334, "Keypad +"},   {335, "Keypad Enter"}, {336, "Keypad ="},
    {340, "Left Shift"},  {341, "Left Ctrl"},  {342, "Left Alt"},     {343, "Left Super"},
    {344, "Right Shift"}, {345, "Right Ctrl"}, {346, "Right Alt"},    {347, "Right Super"},
    {348, "Menu"},
};

// Stricter than caption_text by one character: a blank (32) is refused here, so a layout name that
// is just a space does not become an invisible caption.
bool plain_ascii(const char* s) {
    if(!s || !*s)
        return false;
    for(; *s; s++)
        if((unsigned char)*s < 33 || (unsigned char)*s > 126)
            return false;
    return true;
}

// Text a caption can show as it stands: ASCII letters, digits, marks and blanks.
bool caption_text(const char* s) {
    if(!s || !*s)
        return false;
    for(; *s; s++)
        if((unsigned char)*s < 32 || (unsigned char)*s > 126)
            return false;
    return true;
}

} // namespace

// The code ranges map straight to array positions: 65 gives index 0, "A", and 314 gives index 24,
// "F25". Other codes are searched for in NAMES. The strings are static, so callers may keep the
// pointer and must not free it.
const char* key_name_builtin(int key) {
    static const char* const DIGITS[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* const LETTERS[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                            "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const FKEYS[25] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",
                                          "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18",
                                          "F19", "F20", "F21", "F22", "F23", "F24", "F25"};
    static const char* const KEYPAD[10] = {"Keypad 0", "Keypad 1", "Keypad 2", "Keypad 3", "Keypad 4",
                                           "Keypad 5", "Keypad 6", "Keypad 7", "Keypad 8", "Keypad 9"};
    if(key >= 48 && key <= 57)
        return DIGITS[key - 48];
    if(key >= 65 && key <= 90)
        return LETTERS[key - 65];
    if(key >= 290 && key <= 314)
        return FKEYS[key - 290];
    if(key >= 320 && key <= 329)
        return KEYPAD[key - 320];
    for(const Named& n : NAMES)
        if(n.key == key)
            return n.name;
    return nullptr;
}

// A null buffer or a size of 0 leaves everything untouched. Otherwise the result is terminated,
// and cut short if size is too small.
void key_name(int key, char* out, size_t size) {
    if(!out || size == 0)
        return;
    const char* system = key_name_system ? key_name_system(key) : nullptr;
    if(caption_text(system)) {
        // At most 31 characters are copied, which with the terminator fill a buffer of
        // KEY_NAME_MAX bytes.
        snprintf(out, size, "%.31s", system);
        return;
    }
    // Keypad keys have layout names too ("1"), which would read like the number row.
    bool printable = (key >= 39 && key <= 96) || key == 161 || key == 162;
    const char* layout = printable && key_name_layout ? key_name_layout(key) : nullptr;
    if(plain_ascii(layout)) {
        // Layouts name letters in lower case; captions show them as printed on the keys.
        char c = layout[0];
        // Only a name of a single letter is changed: "q" becomes "Q", while a longer name is
        // copied as it is.
        if(!layout[1] && c >= 'a' && c <= 'z')
            snprintf(out, size, "%c", c - 'a' + 'A');
        else
            snprintf(out, size, "%.31s", layout);
        return;
    }
    if(const char* own = key_name_builtin(key)) {
        snprintf(out, size, "%s", own);
        return;
    }
    // Negative codes stand for no key, so they get a fixed text instead of a number.
    if(key < 0)
        snprintf(out, size, "Unknown key");
    else
        snprintf(out, size, "Key %d", key);
}
