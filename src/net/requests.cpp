// The game's requests as packets.
#include "game/requests.h"
#include "net/network.h"

// Picks one packet type per request kind and converts game axes to the wire's here, so callers
// stay in game coordinates. Send results are deliberately dropped, and a kind with no case sends
// nothing.
void network_send_request(const GameRequest& r) {
    switch(r.kind) {
    case GAME_REQUEST_WEAPON_INPUT: (void)network_send_weapon_input(r.player_id, r.value); break;
    case GAME_REQUEST_ORIENTATION:
        (void)network_send_packet(PacketOrientationData{axes_direction_to_wire(r.vector)});
        break;
    case GAME_REQUEST_HIT: (void)network_send_packet(PacketHit{r.target, r.value}); break;
    case GAME_REQUEST_BLOCK_ACTION:
        (void)network_send_packet(PacketBlockAction{r.player_id, r.value, axes_block_to_wire(r.block)});
        break;
    // Both ends are converted separately, as the packet carries only the two end cells.
    case GAME_REQUEST_BLOCK_LINE:
        (void)network_send_packet(
            PacketBlockLine{r.player_id, axes_block_to_wire(r.block), axes_block_to_wire(r.block_end)});
        break;
    // Position and direction go through different conversions, so the two must not be swapped.
    case GAME_REQUEST_GRENADE:
        (void)network_send_packet(PacketGrenade{r.player_id, r.fuse, axes_position_to_wire(r.position),
                                                axes_direction_to_wire(r.vector)});
        break;
    case GAME_REQUEST_RELOAD: (void)network_send_packet(PacketWeaponReload{r.player_id, r.value, r.reserve}); break;
    }
}
