/*
 * Edits the shared line in chat_text and chat_length and completes its last word. Setting, typing
 * and completing all go through chat_line_append, which filters characters, enforces the limit and
 * writes the terminator. Completion scores the word against connected players, both team names and
 * the fixed commands, then replaces it with the winner.
 */
#include "ui/chat_line.h"

#include "game/game_map.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/session.h"
#include "ui/hud.h"

#include <cctype>
#include <cstring>
#include <string>

static_assert(CHAT_LINE_MAX < CHAT_MAX + 1 && CHAT_LINE_MAX + 1 <= (int)sizeof(chat_text), "the line and its terminator fit");

const char* const CHAT_COMMANDS[12] = {"/help", "/medkit", "/squad", "/votekick", "/login", "/airstrike",
                                       "/streak", "/ratio", "/intel", "/time", "/admin", "/ping"};

namespace {

// Compares only up to the shorter end, so a prefix can win: "/AD" against "/admin" scores 2 + 1 +
// 1 = 4. An empty word scores 0 and matches nothing.
int score(const char* word, const char* candidate) {
    int s = 0;
    for(size_t i = 0; word[i] && candidate[i]; i++) {
        // std::tolower is defined only for unsigned char values and EOF, so a negative char must
        // not reach it.
        unsigned char w = (unsigned char)word[i], c = (unsigned char)candidate[i];
        if(w == c)
            s += 2;
        else if(w == '*' || std::tolower(w) == std::tolower(c))
            s += 1;
        else
            return 0;
    }
    return s;
}

} // namespace

void chat_line_set(const char* text) {
    chat_length = 0;
    chat_text[0] = 0;
    if(text)
        chat_line_append(text);
}

int chat_line_append(const char* text) {
    // The length is a global; one out of range restarts the line empty instead of indexing outside
    // the buffer.
    if(chat_length < 0 || chat_length > CHAT_LINE_MAX) {
        chat_length = 0;
        chat_text[0] = 0;
    }
    int taken = 0;
    for(const char* p = text ? text : ""; *p && chat_length < CHAT_LINE_MAX; p++) {
        unsigned char c = (unsigned char)*p;
        if(c == '\t' || c == '\n' || c == '\r')
            c = ' ';
        else if(c < 0x20 || c == 0x7f)
            continue;
        chat_text[chat_length++] = (char)c;
        taken++;
    }
    chat_text[chat_length] = 0;
    return taken;
}

void chat_line_type(char c) {
    char text[2] = {c, 0};
    chat_line_append(text);
}

void chat_line_backspace() {
    if(chat_length > 0)
        chat_text[--chat_length] = 0;
}

const char* chat_complete(const char* word) {
    if(!word)
        return nullptr;
    const char* best = nullptr;
    int best_score = 0;
    auto consider = [&](const char* candidate) {
        if(!candidate[0])
            return;
        int s = score(word, candidate);
        // Strictly greater, so on a tie the earlier candidate stays: players in slot order, then
        // team names, then commands.
        if(s > best_score) {
            best_score = s;
            best = candidate;
        }
    };
    for(const Player& p : game_map.players)
        if(p.connected)
            consider(p.name);
    consider(network_session.gamestate.team_1_name);
    consider(network_session.gamestate.team_2_name);
    for(const char* c : CHAT_COMMANDS)
        consider(c);
    return best;
}

bool chat_line_complete() {
    if(chat_length <= 0)
        return false;
    const char* space = strrchr(chat_text, ' ');
    int start = space ? (int)(space - chat_text) + 1 : 0;
    const char* candidate = chat_complete(chat_text + start);
    if(!candidate)
        return false;
    std::string copy = candidate; // a name may change under us no more than the line does
    // Checked before the line is touched, so a candidate that is too long leaves it as typed
    // rather than cut.
    if(start + (int)copy.size() > CHAT_LINE_MAX)
        return false;
    chat_length = start;
    chat_text[chat_length] = 0;
    chat_line_append(copy.c_str());
    return true;
}
