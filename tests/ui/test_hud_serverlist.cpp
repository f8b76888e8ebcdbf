// The server browser's row colours: dimmed empty and full servers, ping colour bands.
#include "online/serverlist.h"
#include "ui/hud_serverlist.h"

#include <doctest/doctest.h>

TEST_CASE("server rows: brightness and ping colours") {
    // Text is 230, or half of that for an empty or full server; a maximum below zero counts as
    // full, but -1 players does not count as empty. Ping is green below 110, yellow below 200 and
    // red from there, with 255 halved to 127 on dimmed rows. A negative ping takes the text's
    // colour.
    struct Case {
        int players, max, ping;
        int text;
        int r, g, b;
    } cases[] = {
        {5, 32, 109, 230, 0, 255, 0},    {5, 32, 110, 230, 255, 255, 0}, {5, 32, 199, 230, 255, 255, 0},
        {5, 32, 200, 230, 255, 0, 0},    {0, 32, 50, 115, 0, 127, 0},    {32, 32, 250, 115, 127, 0, 0},
        {40, 32, 150, 115, 127, 127, 0}, {-1, 32, 50, 230, 0, 255, 0},   {3, -5, 50, 115, 0, 127, 0},
        {5, 32, -1, 230, 230, 230, 230}, {0, 32, -1, 115, 115, 115, 115},
    };
    for(const Case& c : cases) {
        CAPTURE(c.players);
        CAPTURE(c.max);
        CAPTURE(c.ping);
        ServerEntry e;
        e.players_current = c.players;
        e.players_max = c.max;
        e.ping = c.ping;
        ServerRowColors colors = serverlist_row_colors(e);
        CHECK(colors.text == c.text);
        CHECK(colors.ping[0] == c.r);
        CHECK(colors.ping[1] == c.g);
        CHECK(colors.ping[2] == c.b);
    }
}
