/*
 * Passes requests on to whichever sink is installed, or drops them.
 */
#include "game/requests.h"

GameRequestSink game_request_sink = nullptr;

void game_request(const GameRequest& request) {
    if(game_request_sink)
        game_request_sink(request);
}
