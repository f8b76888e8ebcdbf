// The optional exchanges: the handshake echo, the version answer, the extension list and the
// player properties.
#include "core/log.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/handlers.h"
#include "net/network.h"

#include <cstdio>

void handle_PacketHandshakeInit(const PacketHandshakeInit& p) {
    // Whatever its length, the challenge goes back unchanged; the packet is sized to it.
    network_send_packet(PacketHandshakeReturn{p.challenge});
}

void handle_PacketVersionGet(const PacketVersionGet&) {
    network_send_packet(packet_version_answer());
}

void handle_PacketExtInfo(const PacketExtInfo& p) {
    // A server sends its list once per connection; one that repeats it, or sends hundreds of
    // entries, gets one list per interval and the first entries of it into the log.
    constexpr int LOGGED_ENTRIES = 32;
    static LogLimit limit;
    if(log_limit_pass(limit, LOG_INFO, __FILE_NAME__, __LINE__, 2)) {
        if(p.count > 0) {
            log_info("Server supports the following extensions:");
            for(int i = 0; i < p.count && i < LOGGED_ENTRIES; i++) {
                log_info("Extension 0x%02X of version %i", p.entries[i].id, p.entries[i].version);
                if(p.entries[i].id >= 0xC0)
                    log_info("(which is packetless)");
            }
            if(p.count > LOGGED_ENTRIES)
                log_info("(and %d more)", p.count - LOGGED_ENTRIES);
        } else {
            log_info("Server does not support extensions");
        }
    }
    // Our own list, whatever the server offered.
    network_send_packet(packet_ext_info_answer());
}

void handle_PacketPlayerProperties(const PacketPlayerProperties& p) {
    Player& pl = game_map.players[p.player_id];
    pl.ammo = p.ammo;
    pl.ammo_reserve = p.reserve;
    pl.score = (int)(p.score > 0x7FFFFFFF ? 0x7FFFFFFF : p.score);
    if(p.player_id == local_player.id) {
        local_player.health = p.hp;
        local_player.blocks = p.blocks;
        local_player.grenades = p.grenades;
        local_player.ammo = p.ammo;
        local_player.ammo_reserve = p.reserve;
    }
}
