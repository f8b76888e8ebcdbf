// Practice matches of bots only, run faster than real time in-process: they must play whole rounds
// of capture the flag by the server's rules, get unstuck, and the better level must win.
#include "practice.h"
#include "practice_bot.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// team_size is per side: 4 gives the 8 bots checked below. Port 0 leaves the choice to the system,
// and a test that needs the port asks practice_port.
PracticeConfig match_config(int team_size) {
    PracticeConfig c;
    c.port = 0;
    c.match = team_size;
    c.speed = 0; // as fast as it goes
    c.seed = 1;
    return c;
}

// Waits (real time) until `done` holds for the stats or `simulated` game seconds have passed.
PracticeMatchStats run_until(const PracticeServer& server, double simulated,
                             const std::function<bool(const PracticeMatchStats&)>& done) {
    // A real-time cap that holds whatever the simulation does. After it, or after `simulated`
    // seconds, the stats come back with `done` unmet, so callers have to check them.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(280);
    for(;;) {
        // One set of stats per pass is both tested and returned, so the caller gets the very
        // values that ended the wait.
        PracticeMatchStats st = practice_match_stats(server);
        if(done(st) || st.simulated >= simulated || std::chrono::steady_clock::now() >= end)
            return st;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A line counts once, however often the text occurs in it.
int count_lines(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for(const std::string& l : lines)
        n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace

TEST_CASE("practice match: 4 against 4 bots capture within 10 minutes and finish a round within 40") {
    PracticeConfig config = match_config(4);
    config.capture_limit = 5;
    PracticeServerHandle server = practice_start(config);
    REQUIRE(server);
    // 40 minutes are 2400 simulated seconds; the first finished round ends the wait sooner.
    PracticeMatchStats st = run_until(*server, 40 * 60, [](const PracticeMatchStats& s) { return s.rounds >= 1; });
    MESSAGE("simulated " << st.simulated << " s, first capture at " << st.first_capture << " s, first round at "
                         << st.first_round << " s, captures " << st.captures[0] << ":" << st.captures[1]
                         << ", longest stuck " << st.longest_stuck << " s, searches " << st.path_searches);
    CHECK(st.bots == 8);
    // Checked apart from the upper limit, which a negative time would also meet.
    CHECK(st.first_capture >= 0);
    CHECK(st.first_capture <= 10 * 60);
    CHECK(st.rounds >= 1);
    CHECK(st.first_round <= 40 * 60);
    CHECK(st.longest_stuck <= 10);
    std::vector<std::string> record = practice_record(*server);
    CHECK(count_lines(record, "refused") == 0);
    // With a limit of 5, a team needs five captures to win the round waited for.
    CHECK(count_lines(record, "capture team=") >= 5);
    CHECK(count_lines(record, "round_end winner=") >= 1);
    CHECK(count_lines(record, "kill victim=") > 0);
}

TEST_CASE("practice match: hard bots beat easy ones in most of 20 rounds") {
    PracticeConfig config = match_config(4);
    config.capture_limit = 1;
    config.team_level[0] = PRACTICE_LEVEL_HARD;
    config.team_level[1] = PRACTICE_LEVEL_EASY;
    PracticeServerHandle server = practice_start(config);
    REQUIRE(server);
    // Twenty rounds at 40 minutes each are 48000 simulated seconds. With a capture limit of 1 a
    // single capture decides a round.
    PracticeMatchStats st = run_until(*server, 20 * 40 * 60, [](const PracticeMatchStats& s) { return s.rounds >= 20; });
    MESSAGE("rounds " << st.rounds << " in " << st.simulated << " s: hard " << st.round_wins[0] << ", easy "
                      << st.round_wins[1] << ", longest stuck " << st.longest_stuck << " s");
    REQUIRE(st.rounds >= 20);
    // More than twice as many: out of exactly 20 rounds, 14 to 6 passes and 13 to 7 does not.
    CHECK(st.round_wins[0] > st.round_wins[1] * 2);
    // Each round on the next generated map.
    CHECK(count_lines(practice_record(*server), "map name=generated-") >= 19);
    CHECK(st.longest_stuck <= 10);
    CHECK(count_lines(practice_record(*server), "refused") == 0);
}

TEST_CASE("practice match: bots find their way on the shared real map without getting stuck") {
    std::string path = std::string(GM_SHARED_DIR) + "/maps/hallway.vxl";
    // Opening the file is the existence test; without the file the case ends here with no checks
    // made.
    if(FILE* f = fopen(path.c_str(), "rb"))
        fclose(f);
    else
        return; // the map is not on this machine
    PracticeConfig config = match_config(6);
    config.map_path = path;
    PracticeServerHandle server = practice_start(config);
    REQUIRE(server);
    // The predicate never holds, so the match runs the full 1200 simulated seconds, or until the
    // real-time cap.
    PracticeMatchStats st = run_until(*server, 20 * 60, [](const PracticeMatchStats&) { return false; });
    MESSAGE("simulated " << st.simulated << " s, captures " << st.captures[0] << ":" << st.captures[1]
                         << ", longest stuck " << st.longest_stuck << " s, searches " << st.path_searches);
    CHECK(st.bots == 12);
    CHECK(st.longest_stuck <= 10);
    std::vector<std::string> record = practice_record(*server);
    CHECK(count_lines(record, "refused") == 0);
    CHECK(count_lines(record, "kill victim=") > 0);
}

TEST_CASE("practice match: a player joining a team takes a bot's place, and the bot comes back when it leaves") {
    PracticeConfig config = match_config(2);
    // Real time, because a server running faster turns clients away, as the last case checks.
    config.speed = 1;
    PracticeServerHandle server = practice_start(config);
    REQUIRE(server);
    CHECK(practice_player_count(*server) == 4);
    {
        PracticeBot player;
        REQUIRE(bot_connect(player, practice_port(*server)));
        REQUIRE(bot_join(player, 1, 0, "Visitor"));
        // The id is left out, since which of the two bots gives way is up to the server.
        CHECK(practice_wait_record(*server, "bot_leave id="));
        // Two a side: the visitor and one bot in its team.
        CHECK(practice_player_count(*server) == 4);
        bot_disconnect(player);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for up to 5 s, since the bot comes back some time after the visitor has disconnected.
    while(count_lines(practice_record(*server), "join id=") < 6 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CHECK(count_lines(practice_record(*server), "join id=") == 6); // four bots, the visitor, the bot again
    CHECK(practice_player_count(*server) == 4);
}

TEST_CASE("practice match: a server running faster than real time turns clients away") {
    PracticeConfig config = match_config(1);
    config.speed = 20;
    PracticeServerHandle server = practice_start(config);
    REQUIRE(server);
    PracticeBot player;
    // The refusal may come before or after bot_connect reports success; either way the bot must
    // end up unconnected and with the reason set.
    if(bot_connect(player, practice_port(*server)))
        bot_wait(player, [](const PracticeBot& b) { return !b.connected; }, 3);
    CHECK_FALSE(player.connected);
    CHECK(player.disconnect_reason == PRACTICE_REASON_SERVER_FULL);
    CHECK(practice_wait_record(*server, "refuse version=3 reason=4"));
}
