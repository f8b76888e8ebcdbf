// The in-game input without a window: keys on release, the chat line and its completion, team and
// weapon selection ending in the join request or the change packets, tools by keys and wheel, the
// palette, volume; sends captured where ENet would take them.
#include "core/config.h"
#include "core/input.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/network.h"
#include "net/packets.h"
#include "net/session.h"
#include "ui/chat_line.h"
#include "ui/hud.h"
#include "ui/ingame_input.h"

#include "sound_recorder.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// These go in as the second argument of ingame_keyboard, and the bare 0 and 1 in the mouse click
// calls have the same meaning.
constexpr int RELEASE = 0, PRESS = 1, REPEAT = 2;

// One captured send. The packet id is kept apart from the bytes, so payload[0] is the first byte
// after the id, and a size on the wire is payload.size() + 1.
struct Sent {
    int id;
    std::vector<uint8_t> payload;
};
// Lives at file scope because the capture lambda below captures nothing and so cannot reach a
// member of the fixture. The InGame constructor empties it, so each test counts from zero.
std::vector<Sent> sent;

// A client in the game screen: the state data has come (local id 3), the network either connected
// with sends captured, or not connected at all.
struct InGame {
    // As a member, the recorder is ready before the constructor's body runs and goes away only
    // after the destructor's body, so it covers the whole life of the fixture.
    SoundRecorder sounds;
    // The defaults give a client that is connected but has not joined yet. Pass logged_in = true
    // to get the change packets instead of the join request, or connected = false for offline
    // play.
    explicit InGame(bool connected = true, bool logged_in = false) {
        settings_defaults();
        players_reset();
        // Replaces the whole session, chat log and login flag included, so logged_in has to be set
        // after this line, as it is further down.
        network_session = NetworkSession{};
        sent.clear();
        // Must come before the player lookup below, which uses it as the index. The 3 comes back
        // as the first byte of the expected payloads.
        local_player.id = 3;
        camera = Camera{};
        camera.camera_mode = CAMERA_FIRST_PERSON;
        Player& p = game_map.players[local_player.id];
        p.connected = 1;
        p.alive = 1;
        p.team = 0;
        p.tool = TOOL_GUN;
        // The held tool and the last tool start out equal, so a test sees last_tool change only
        // after two different tools have been held.
        local_player.last_tool = TOOL_GUN;
        local_player.blocks = 50;
        local_player.grenades = 3;
        local_player.ammo = 10;
        local_player.ammo_reserve = 50;
        chat_open = 0;
        chat_line_set("");
        exit_prompt = false;
        selection_menu = SELECTION_NONE;
        hud_active = &hud_ingame;
        network_connected = connected;
        network_session.logged_in = logged_in;
        // Copies the n bytes into a vector of its own, so a payload can still be inspected after
        // the sender's buffer has gone or been reused.
        network_send_capture = [](int id, const uint8_t* data, size_t n) { sent.push_back({id, {data, data + n}}); };
    }
    // The network and HUD state is global and would outlive the fixture, so the capture is taken
    // off and the client put back to disconnected for whatever test runs next.
    ~InGame() {
        network_send_capture = nullptr;
        network_connected = false;
        network_session.logged_in = false;
        hud_active = &hud_serverlist;
    }
};

// A key pressed and released, as the window reports it.
void tap(int action, int mods = 0) {
    // The press comes first because the input code pairs it with the release. The key code is 0
    // for every tap; tests where two actions share a key call ingame_keyboard themselves with a
    // real code.
    ingame_keyboard(action, PRESS, mods, 0);
    ingame_keyboard(action, RELEASE, mods, 0);
}

// Picks the captured packets with this id, in the order they were sent. The result is a fresh
// copy, so a caller that keeps a payload must copy it out, not hold a reference into the temporary
// vector.
std::vector<Sent> of(int id) {
    std::vector<Sent> out;
    for(const Sent& s : sent)
        if(s.id == id)
            out.push_back(s);
    return out;
}

// Feeds characters straight to the chat line, not through ingame_keyboard, so it adds text even
// when no chat is open. Open the chat with tap first if the text is to be sent.
void type(const char* text) {
    for(const char* c = text; *c; c++)
        chat_line_type(*c);
}

// Turns a colour into text such as "255,31,31", so that one CHECK compares all three channels and
// a failure prints both colours readably.
std::string rgb(const uint8_t c[3]) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

} // namespace

TEST_CASE("palette rows: brightness by row, hue by column, as the table gives them") {
    struct Case {
        int row, column;
        const char* rgb;
    };
    // Column 0 is grey, 15 plus 32 per row: row 3 gives 111, row 7 gives 239. In column 1, red
    // climbs by 64 through rows 0 to 3, from 31 to 223; from row 4 on it stays at 255 while the
    // other two channels climb from 31 to 223.
    const Case cases[] = {
        {0, 0, "15,15,15"},    {0, 1, "31,0,0"},      {3, 0, "111,111,111"}, {3, 1, "223,0,0"},
        {3, 2, "223,111,0"},   {4, 0, "143,143,143"}, {4, 1, "255,31,31"},   {4, 2, "255,143,31"},
        {7, 0, "239,239,239"}, {7, 1, "255,223,223"}, {5, 6, "95,95,255"},   {0, 7, "31,0,31"},
    };
    for(const Case& k : cases) {
        CAPTURE(k.row);
        CAPTURE(k.column);
        uint8_t c[3];
        ingame_palette_entry(k.row, k.column, c);
        CHECK(rgb(c) == k.rgb);
    }
}

TEST_CASE("palette keys move through the rows and columns and wrap; a foreign colour becomes grey") {
    struct Case {
        int from_row, from_column, action, to_row, to_column;
    };
    // Right and left change the row, so the brightness; down and up change the column, so the hue.
    // Both run from 0 to 7 and wrap: row 7 goes right to row 0, and column 0 goes up to column 7.
    const Case cases[] = {
        {3, 1, ACTION_COLOR_RIGHT, 4, 1}, {7, 1, ACTION_COLOR_RIGHT, 0, 1}, {0, 2, ACTION_COLOR_LEFT, 7, 2},
        {2, 3, ACTION_COLOR_DOWN, 2, 4},  {2, 7, ACTION_COLOR_DOWN, 2, 0},  {2, 0, ACTION_COLOR_UP, 2, 7},
    };
    for(const Case& k : cases) {
        CAPTURE(k.action);
        uint8_t c[3], want[3];
        ingame_palette_entry(k.from_row, k.from_column, c);
        ingame_palette_entry(k.to_row, k.to_column, want);
        ingame_palette_step(k.action, c);
        CHECK(rgb(c) == rgb(want));
    }
    // This triple is no palette entry, so there is no row or column to step from. The expected
    // 111,111,111 is the grey of row 3, column 0.
    uint8_t odd[3] = {1, 2, 3};
    ingame_palette_step(ACTION_COLOR_RIGHT, odd);
    CHECK(rgb(odd) == "111,111,111");

    // With the block tool in hand the key sends the new colour; with the gun it does nothing.
    InGame game;
    Player& p = game_map.players[local_player.id];
    // Row 3 is 223,0,0, and one step right gives row 4, 255,31,31. If the key pressed with the gun
    // had also moved the colour, the packet would carry row 5, and the bytes checked below would
    // differ.
    ingame_palette_entry(3, 1, p.color);
    tap(ACTION_COLOR_RIGHT);
    CHECK(of(PACKET_SET_COLOR).empty());
    // Set directly, not by a key, so no tool change is mixed into what is being tested.
    p.tool = TOOL_BLOCK;
    tap(ACTION_COLOR_RIGHT);
    REQUIRE(of(PACKET_SET_COLOR).size() == 1);
    std::vector<uint8_t> m = of(PACKET_SET_COLOR)[0].payload;
    REQUIRE(m.size() == 4);
    CHECK(m[0] == local_player.id);
    CHECK(m[1] == 31); // blue, green, red
    CHECK(m[2] == 31);
    CHECK(m[3] == 255);
}

TEST_CASE("completion takes the best-scoring name, team or command; exact case outranks") {
    InGame game;
    // Marks the slot as connected as well as naming it, since completion passes over names in
    // slots that are not connected.
    auto name = [](int slot, const char* n) {
        game_map.players[slot].connected = 1;
        snprintf(game_map.players[slot].name, sizeof(game_map.players[slot].name), "%s", n);
    };
    name(5, "Bob");
    name(6, "bob");
    name(7, "xyz");
    snprintf(game_map.players[8].name, sizeof(game_map.players[8].name), "Ghost"); // not connected
    snprintf(network_session.gamestate.team_1_name, sizeof(network_session.gamestate.team_1_name), "Blue");
    struct Case {
        const char* word;
        const char* expected; // null: none
    };
    // "bob" must find slot 6 although "Bob" sits in the earlier slot 5, so the score decides and
    // not the order. "BOB" goes to "Bob", which shares its capital B. "x*z" still finds "xyz" with
    // one character that differs. An empty word completes to nothing.
    const Case cases[] = {
        {"/ti", "/time"}, {"bob", "bob"}, {"BOB", "Bob"}, {"x*z", "xyz"}, {"/vote", "/votekick"},
        {"blu", "Blue"},  {"Gho", nullptr}, {"qqq", nullptr}, {"", nullptr},
    };
    for(const Case& k : cases) {
        CAPTURE(k.word);
        const char* got = chat_complete(k.word);
        if(k.expected) {
            // Has to stop the test here on null, because building a std::string from a null
            // pointer in the next line is undefined.
            REQUIRE(got);
            CHECK(std::string(got) == k.expected);
        } else {
            CHECK(got == nullptr);
        }
    }

    // Tab completes the last word of the open line, on release.
    tap(ACTION_CHAT);
    type("hello bo");
    // The score key doubles as the completion key while the chat is open.
    ingame_keyboard(ACTION_SCORE, PRESS, 0, 0);
    CHECK(std::string(chat_text) == "hello bo");
    ingame_keyboard(ACTION_SCORE, RELEASE, 0, 0);
    CHECK(std::string(chat_text) == "hello bob");
    // A completion that would run past the line's end is not made.
    chat_line_set(std::string(120, 'a').append(" /vot").c_str());
    // The line holds 120 + 5 = 125 characters. Completing "/vot" to "/votekick" would make it 130,
    // over the limit of 127, so the text stays as it was.
    tap(ACTION_SCORE);
    CHECK(chat_length == 125);
    // Five characters fewer leave room: 115 letters, a space and the nine of "/votekick" make 125.
    // The command therefore starts at index 116.
    chat_line_set(std::string(115, 'a').append(" /vot").c_str());
    tap(ACTION_SCORE);
    CHECK(std::string(chat_text).substr(116) == "/votekick");
}

TEST_CASE("the chat line never holds more than 127 characters, nor control characters") {
    InGame game;
    chat_line_set("");
    std::string long_text(300, 'x');
    CHECK(chat_line_append(long_text.c_str()) == CHAT_LINE_MAX);
    CHECK(chat_length == 127);
    CHECK(strlen(chat_text) == 127);
    chat_line_type('y');
    CHECK(chat_length == 127);
    // With 127 characters at indices 0 to 126, the terminating zero sits at index 127, so the
    // buffer needs at least 128 bytes.
    CHECK(chat_text[127] == 0);
    chat_line_backspace();
    chat_line_type('y');
    CHECK(chat_text[126] == 'y');

    // The literal is split after each hex escape because an escape takes in every hex digit that
    // follows: "\x01b" would be a single character. Tab and newline turn into spaces, while 0x01
    // and 0x7f are dropped.
    chat_line_set("a\x01" "b\tc\nd\x7f" "e");
    CHECK(std::string(chat_text) == "ab c de");
    // Ten strokes on seven characters: the last three meet an empty line and must not take the
    // length below zero.
    for(int i = 0; i < 10; i++)
        chat_line_backspace();
    CHECK(chat_length == 0);
    CHECK(chat_text[0] == 0);
    // Null is accepted and adds nothing.
    chat_line_append(nullptr);
    CHECK(chat_length == 0);
}

TEST_CASE("keys act on release: T opens the chat, Enter sends it, Escape closes it unsent") {
    InGame game;
    ingame_keyboard(ACTION_CHAT, PRESS, 0, 0);
    CHECK(chat_open == 0);
    ingame_keyboard(ACTION_CHAT, RELEASE, 0, 0);
    CHECK(chat_open == 1);
    type("hi all");
    ingame_keyboard(ACTION_ENTER, PRESS, 0, 0);
    CHECK(sent.empty());
    ingame_keyboard(ACTION_ENTER, RELEASE, 0, 0);
    CHECK(chat_open == 0);
    REQUIRE(of(PACKET_CHAT_MESSAGE).size() == 1);
    // The sender's id, the chat type (0 here, 1 for team chat), then the text with its terminating
    // zero.
    std::vector<uint8_t> want = {3, 0, 'h', 'i', ' ', 'a', 'l', 'l', 0};
    CHECK(of(PACKET_CHAT_MESSAGE)[0].payload == want);

    // Y opens team chat without a prompt; its message goes as type 1.
    tap(ACTION_YES);
    // chat_open holds the kind of chat and not just a flag: 0 closed, 1 for everyone, 2 for the
    // team.
    CHECK(chat_open == 2);
    type("mates");
    tap(ACTION_ENTER);
    REQUIRE(of(PACKET_CHAT_MESSAGE).size() == 2);
    CHECK(of(PACKET_CHAT_MESSAGE)[1].payload[1] == 1);

    // Slash opens it with the command's slash; Escape drops the line.
    tap(ACTION_COMMAND);
    CHECK(chat_open == 1);
    CHECK(std::string(chat_text) == "/");
    type("help");
    tap(ACTION_QUIT);
    CHECK(chat_open == 0);
    CHECK(of(PACKET_CHAT_MESSAGE).size() == 2);
    CHECK_FALSE(exit_prompt); // the Escape was the chat's
    // Enter on an empty line sends nothing; Backspace repeats while held.
    tap(ACTION_CHAT);
    tap(ACTION_ENTER);
    CHECK(of(PACKET_CHAT_MESSAGE).size() == 2);
    tap(ACTION_CHAT);
    type("abc");
    // Backspace also waits for the release, but each repeat deletes too. The press leaves "abc",
    // the repeat makes it "ab" and the release "a".
    ingame_keyboard(ACTION_BACKSPACE, PRESS, 0, 0);
    CHECK(chat_length == 3);
    ingame_keyboard(ACTION_BACKSPACE, REPEAT, 0, 0);
    ingame_keyboard(ACTION_BACKSPACE, RELEASE, 0, 0);
    CHECK(std::string(chat_text) == "a");
    // Keys of the game do nothing while typing.
    tap(ACTION_TOOL_SPADE);
    // The chat opened for the backspace check is still open here, which is why the spade key is
    // ignored.
    CHECK(game_map.players[local_player.id].tool == TOOL_GUN);
}

TEST_CASE("the exit prompt: Escape shows it, N takes it back, Y leaves for the server list") {
    InGame game;
    tap(ACTION_QUIT);
    CHECK(exit_prompt);
    tap(ACTION_NO);
    CHECK_FALSE(exit_prompt);
    tap(ACTION_QUIT);
    // A second Escape while the prompt is up takes it back, just as N does.
    tap(ACTION_QUIT);
    CHECK_FALSE(exit_prompt);
    tap(ACTION_QUIT);
    tap(ACTION_YES);
    CHECK(hud_active == &hud_serverlist);
    // The same action opens team chat when no prompt is showing, so the prompt has to use up the
    // key before the chat sees it.
    CHECK(chat_open == 0);
}

// doctest runs the test case again for each subcase, so every one of them builds its own InGame
// and starts without packets from the others.
TEST_CASE("team and weapon selection: the join request, or the change packets once logged in") {
    SUBCASE("spectator joins at once, with the configured name cut to 15 characters") {
        InGame game;
        snprintf(settings.name, sizeof(settings.name), "ABCDEFGHIJKLMNO");
        ingame_open_team_selection();
        CHECK(selection_menu == SELECTION_TEAM);
        tap(ACTION_MENU_3);
        CHECK(selection_menu == SELECTION_NONE);
        REQUIRE(of(PACKET_EXISTING_PLAYER).size() == 1);
        std::vector<uint8_t> j = of(PACKET_EXISTING_PLAYER)[0].payload;
        // The name starts at payload offset 11 and takes 16 bytes, 15 characters and a zero, so
        // the payload ends at offset 26 and is 27 bytes long.
        REQUIRE(j.size() + 1 == 28); // 28 bytes with the id
        CHECK(j[0] == 3);   // own id
        CHECK(j[1] == 255); // spectators
        CHECK(j[2] == 0);   // weapon
        CHECK(j[3] == 2);   // tool
        CHECK(j[4] == 0);   // kills
        CHECK(std::string((const char*)&j[11]) == "ABCDEFGHIJKLMNO");
        CHECK(j[26] == 0); // the name's last byte ends it
    }
    SUBCASE("a team, then a weapon") {
        InGame game;
        ingame_open_team_selection();
        tap(ACTION_MENU_2);
        CHECK(selection_menu == SELECTION_WEAPON);
        // The team choice is only remembered at this point; it goes out together with the weapon
        // in a single join request.
        CHECK(sent.empty());
        tap(ACTION_MENU_3);
        CHECK(selection_menu == SELECTION_NONE);
        REQUIRE(of(PACKET_EXISTING_PLAYER).size() == 1);
        // Menu keys count from 1 and the packet from 0: the second team is sent as 1 and the third
        // weapon as 2.
        CHECK(of(PACKET_EXISTING_PLAYER)[0].payload[1] == 1);
        CHECK(of(PACKET_EXISTING_PLAYER)[0].payload[2] == 2);
    }
    SUBCASE("before the first join the menu cannot be left; Escape asks about leaving") {
        InGame game;
        ingame_open_team_selection();
        // Without a login, the key that would otherwise close the menu has no effect, so the
        // player cannot end up in the game without a team.
        tap(ACTION_CHANGE_TEAM);
        CHECK(selection_menu == SELECTION_TEAM);
        tap(ACTION_QUIT);
        CHECK(selection_menu == SELECTION_TEAM);
        CHECK(exit_prompt);
        tap(ACTION_NO);
        CHECK_FALSE(exit_prompt);
        CHECK(selection_menu == SELECTION_TEAM);
        tap(ACTION_TOOL_SPADE); // 1 is a tool key too, but not inside a menu
        CHECK(game_map.players[local_player.id].tool == TOOL_GUN);
    }
    SUBCASE("logged in: team and weapon changes, and the menus close by their own key") {
        InGame game(true, true);
        tap(ACTION_CHANGE_TEAM);
        CHECK(selection_menu == SELECTION_TEAM);
        tap(ACTION_CHANGE_TEAM);
        CHECK(selection_menu == SELECTION_NONE);
        tap(ACTION_CHANGE_TEAM);
        tap(ACTION_MENU_2);
        // Once logged in, a team choice is complete by itself: no weapon menu follows, and a
        // change packet goes out at once.
        CHECK(selection_menu == SELECTION_NONE);
        REQUIRE(of(PACKET_CHANGE_TEAM).size() == 1);
        CHECK(of(PACKET_CHANGE_TEAM)[0].payload == std::vector<uint8_t>{3, 1});
        tap(ACTION_CHANGE_WEAPON);
        CHECK(selection_menu == SELECTION_WEAPON);
        tap(ACTION_MENU_3);
        REQUIRE(of(PACKET_CHANGE_WEAPON).size() == 1);
        CHECK(of(PACKET_CHANGE_WEAPON)[0].payload == std::vector<uint8_t>{3, 2});
        tap(ACTION_CHANGE_WEAPON);
        tap(ACTION_QUIT);
        CHECK(selection_menu == SELECTION_NONE);
        // Escape closes an open menu first, and only without one would it raise the prompt. Before
        // the first join it is the other way round, as the subcase above shows.
        CHECK_FALSE(exit_prompt);
        CHECK(of(PACKET_EXISTING_PLAYER).empty());
    }
    SUBCASE("offline: nothing is sent, but menus and tools still change") {
        // The capture is installed offline as well, so an empty list at the end means that no
        // packet was handed over at all.
        InGame game(false);
        ingame_open_team_selection();
        // The first tap picks a team and the second, with the same key, a weapon in the menu that
        // follows.
        tap(ACTION_MENU_1);
        tap(ACTION_MENU_1);
        CHECK(selection_menu == SELECTION_NONE);
        tap(ACTION_TOOL_SPADE);
        CHECK(game_map.players[local_player.id].tool == TOOL_SPADE);
        tap(ACTION_CHAT);
        type("nobody hears");
        tap(ACTION_ENTER);
        CHECK(chat_open == 0);
        CHECK(sent.empty());
    }
}

TEST_CASE("tool keys: the tool, the last tool, the switch sound, and the server told at once") {
    InGame game(true, true);
    Player& p = game_map.players[local_player.id];
    // Zeroed so that the check for a later time below can only pass if the switch itself set it.
    p.tool_time = 0;
    ingame_keyboard(ACTION_TOOL_SPADE, PRESS, 0, 0);
    CHECK(p.tool == TOOL_GUN);
    ingame_keyboard(ACTION_TOOL_SPADE, RELEASE, 0, 0);
    CHECK(p.tool == TOOL_SPADE);
    CHECK(local_player.last_tool == TOOL_GUN);
    CHECK(p.switching == 1);
    CHECK(p.tool_time > 0);
    REQUIRE(SoundRecorder::played.size() == 1);
    CHECK(SoundRecorder::played[0].effect == SOUND_SWITCH);
    CHECK_FALSE(SoundRecorder::played[0].positional());
    REQUIRE(of(PACKET_SET_TOOL).size() == 1);
    CHECK(of(PACKET_SET_TOOL)[0].payload == std::vector<uint8_t>{3, TOOL_SPADE});
    // Again the same tool: nothing.
    tap(ACTION_TOOL_SPADE);
    CHECK(SoundRecorder::played.size() == 1);
    // Q swaps with the last tool.
    tap(ACTION_LAST_TOOL);
    CHECK(p.tool == TOOL_GUN);
    // The two tools trade places, so pressing the key again would bring the spade back.
    CHECK(local_player.last_tool == TOOL_SPADE);
    CHECK(of(PACKET_SET_TOOL).size() == 2);
    // Not in first person, the tool keys do nothing.
    camera.camera_mode = CAMERA_FREE;
    tap(ACTION_TOOL_BLOCK);
    CHECK(p.tool == TOOL_GUN);
}

TEST_CASE("wheel table: every tool both ways, with and without stock") {
    struct Case {
        int held;
        bool down, blocks, ammunition, grenades;
        int expected;
    };
    // Scrolling down goes spade, block, gun, grenade and back to the spade; scrolling up goes the
    // other way. A tool without stock is skipped, but the spade needs none, so the search always
    // ends: with nothing in stock the spade stays in hand.
    const Case cases[] = {
        {TOOL_SPADE, true, true, true, true, TOOL_BLOCK},
        {TOOL_SPADE, true, false, true, true, TOOL_GUN},
        {TOOL_SPADE, true, false, false, true, TOOL_GRENADE},
        {TOOL_SPADE, true, false, false, false, TOOL_SPADE},
        {TOOL_SPADE, false, true, true, true, TOOL_GRENADE},
        {TOOL_SPADE, false, true, true, false, TOOL_GUN},
        {TOOL_BLOCK, true, true, true, true, TOOL_GUN},
        {TOOL_BLOCK, true, true, false, true, TOOL_GRENADE},
        {TOOL_BLOCK, true, true, false, false, TOOL_SPADE},
        {TOOL_BLOCK, false, true, true, true, TOOL_SPADE},
        {TOOL_GUN, true, true, true, true, TOOL_GRENADE},
        {TOOL_GUN, true, true, true, false, TOOL_SPADE},
        {TOOL_GUN, false, true, true, true, TOOL_BLOCK},
        {TOOL_GUN, false, false, true, true, TOOL_SPADE},
        {TOOL_GRENADE, true, true, true, true, TOOL_SPADE},
        {TOOL_GRENADE, false, true, true, true, TOOL_GUN},
        {TOOL_GRENADE, false, true, false, true, TOOL_BLOCK},
    };
    for(const Case& k : cases) {
        CAPTURE(k.held);
        CAPTURE(k.down);
        CAPTURE(k.blocks);
        CAPTURE(k.ammunition);
        CAPTURE(k.grenades);
        CHECK(ingame_wheel_tool(k.held, k.down, k.blocks, k.ammunition, k.grenades) == k.expected);
    }

    InGame game;
    Player& p = game_map.players[local_player.id];
    p.tool = TOOL_SPADE;
    local_player.blocks = 0;
    // Both counts are cleared so that neither loaded nor reserve rounds can make the gun count as
    // stocked.
    local_player.ammo = local_player.ammo_reserve = 0;
    local_player.grenades = 0;
    ingame_mousescroll(-1);
    CHECK(p.tool == TOOL_SPADE);
    local_player.blocks = 5;
    ingame_mousescroll(-1);
    CHECK(p.tool == TOOL_BLOCK);
    CHECK(p.switching == 1);
    ingame_mousescroll(0); // no offset, no change
    CHECK(p.tool == TOOL_BLOCK);
    camera.camera_mode = CAMERA_FREE;
    // From the block tool a scroll would land on the spade, the only other tool available, so an
    // unchanged tool shows that the camera mode blocked it.
    ingame_mousescroll(1);
    CHECK(p.tool == TOOL_BLOCK);
}

TEST_CASE("volume keys: 0 to 10, told to the sound module and in the chat log") {
    InGame game;
    settings.volume = 9;
    tap(ACTION_VOLUME_UP);
    // The first tap goes from 9 to 10, and the second has to stop there.
    tap(ACTION_VOLUME_UP);
    CHECK(settings.volume == 10);
    CHECK(std::string(network_session.chat_log.lines[1].text) == "Volume: 10");
    CHECK(network_session.chat_log.lines[1].color == GAME_COLOR_RED);
    // Ten steps reach 0 and two more must not go below it.
    for(int i = 0; i < 12; i++)
        tap(ACTION_VOLUME_DOWN);
    CHECK(settings.volume == 0);
    REQUIRE_FALSE(SoundRecorder::volumes.empty());
    CHECK(SoundRecorder::volumes.back() == 0);
    // The first value reported is already the new volume, 10, and not the 9 it started from.
    CHECK(SoundRecorder::volumes.front() == 10);
}

TEST_CASE("offline debugging keys pick the camera and toggle life; online they do nothing") {
    {
        InGame game(false);
        tap(ACTION_CAMERA_FREE);
        CHECK(camera.camera_mode == CAMERA_FREE);
        tap(ACTION_CAMERA_OVERVIEW);
        CHECK(camera.camera_mode == CAMERA_OVERVIEW);
        tap(ACTION_CROUCH);
        CHECK(game_map.players[local_player.id].alive == 0);
        tap(ACTION_SNEAK);
        // Offline, this key moves the player to a fixed place on the map.
        CHECK(game_map.players[local_player.id].pos.x == 256);
        CHECK(game_map.players[local_player.id].pos.y == 63);
    }
    {
        // Connected but not logged in: the connection alone is enough to turn the debugging keys
        // off. The fresh fixture has also made the player alive again, so the last check does not
        // see the earlier toggle.
        InGame game(true);
        tap(ACTION_CAMERA_FREE);
        CHECK(camera.camera_mode == CAMERA_FIRST_PERSON);
        tap(ACTION_CROUCH);
        CHECK(game_map.players[local_player.id].alive == 1);
    }
}

TEST_CASE("follow camera: the buttons cycle through the team, the middle one takes the nearest") {
    InGame game;
    camera.camera_mode = CAMERA_FOLLOW;
    for(int slot : {1, 7, 9}) {
        game_map.players[slot].connected = 1;
        game_map.players[slot].alive = 1;
        game_map.players[slot].team = 0;
    }
    game_map.players[8].connected = 1; // another team
    game_map.players[8].team = 1;
    camera.follow_player = 7;
    ingame_mouseclick(0, 0, INPUT_MOUSE_RIGHT, 0, 0);
    // Slot 8 lies between 7 and 9 but belongs to the other team, so it is passed over.
    CHECK(camera.follow_player == 9);
    // The press must do nothing. If it also moved on, the two calls would go from 9 past 1 to 7,
    // not stop at 1.
    ingame_mouseclick(0, 0, INPUT_MOUSE_RIGHT, 1, 0);
    ingame_mouseclick(0, 0, INPUT_MOUSE_RIGHT, 0, 0);
    CHECK(camera.follow_player == 1); // wraps, passing the local player at 3
    ingame_mouseclick(0, 0, INPUT_MOUSE_LEFT, 0, 0);
    CHECK(camera.follow_player == 9);
    camera.x = 100;
    camera.y = 40;
    camera.z = 100;
    // Slot 7 is 1 unit from the camera, slot 9 about 71 and slot 1 about 283. Slot 9 is being
    // followed at this point, so the middle button has to make the change.
    game_map.players[7].pos = {101, 40, 100};
    game_map.players[1].pos = {300, 40, 300};
    game_map.players[9].pos = {50, 40, 50};
    ingame_mouseclick(0, 0, INPUT_MOUSE_MIDDLE, 0, 0);
    CHECK(camera.follow_player == 7);
}

TEST_CASE("a key that answers a menu does not also act as its other action") {
    InGame game(true, true);
    tap(ACTION_CHANGE_WEAPON);
    // Key 1 carries the menu's first choice and the spade, in that order.
    ingame_keyboard(ACTION_MENU_1, PRESS, 0, 49);
    ingame_keyboard(ACTION_TOOL_SPADE, PRESS, 0, 49);
    ingame_keyboard(ACTION_MENU_1, RELEASE, 0, 49);
    // The weapon choice has just closed the menu, so the menu alone would no longer hold this
    // action back. The key must be remembered as used until it is pressed again.
    ingame_keyboard(ACTION_TOOL_SPADE, RELEASE, 0, 49);
    CHECK(selection_menu == SELECTION_NONE);
    CHECK(of(PACKET_CHANGE_WEAPON).size() == 1);
    CHECK(game_map.players[local_player.id].tool == TOOL_GUN);
    // The next press and release of 1 selects the spade.
    ingame_keyboard(ACTION_MENU_1, PRESS, 0, 49);
    ingame_keyboard(ACTION_TOOL_SPADE, PRESS, 0, 49);
    ingame_keyboard(ACTION_MENU_1, RELEASE, 0, 49);
    ingame_keyboard(ACTION_TOOL_SPADE, RELEASE, 0, 49);
    CHECK(game_map.players[local_player.id].tool == TOOL_SPADE);
}
