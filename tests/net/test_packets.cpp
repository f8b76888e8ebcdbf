/*
 * Checks the byte cursor and the packet readers and writers against payloads spelled out as hex
 * text. A payload goes through decode, which hands a reader a private heap copy, or a record goes
 * through encode, which returns the bytes the writer appended. The later tables combine the two:
 * one cuts a byte off each payload and expects a refusal, another reads and rewrites each payload
 * and expects the same bytes. The packet id is not part of these payloads, so a size here is one
 * less than with the id. Some records hold views into the payload instead of copies, so they may
 * be used only while that buffer lives.
 */
#include "bytes.h"
#include "core/platform.h"
#include "net/packets.h"

#include <doctest/doctest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Reads from a heap copy of exactly the payload, so that any read past it trips the sanitizer.
template <class P, class Read>
bool decode(const std::vector<uint8_t>& bytes, P& out, Read read) {
    // An empty payload still gets a one-byte allocation, while the reader is told a length of 0.
    // The copy is freed when decode returns, so a record that keeps a view into the payload must
    // not have that view read afterwards; such records are tested on a buffer that the test itself
    // owns, or are used inside the read callback.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    // An empty vector may return a null data pointer, which memcpy must not be given even for a
    // length of 0.
    if(!bytes.empty())
        memcpy(copy.get(), bytes.data(), bytes.size());
    return read(copy.get(), bytes.size(), out);
}

// Collects what the writer appends for one record. The id is not among the bytes, which is why the
// join request test adds 1 to the size.
template <class P>
std::vector<uint8_t> encode(const P& p) {
    ByteWriter w;
    write_packet(w, p);
    return w.bytes;
}

// Exact comparison is sound here because the floats in these tests, such as 0.5, 63 and 256, have
// exact binary forms and pass through as raw bits without any arithmetic.
void check_vec(WireVec3 v, float x, float y, float z) {
    CHECK(v.x == x);
    CHECK(v.y == y);
    CHECK(v.z == z);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The cursor

TEST_CASE("ByteCursor reads little-endian fields and fails for good at its end") {
    // Fourteen bytes: two single bytes, a 32-bit integer, a 32-bit float, the text with its
    // terminator, and one byte left over. FE is 254 unsigned, so reading it as -2 proves the
    // signed read, and 78 56 34 12 gives 0x12345678 only when the lowest byte comes first.
    const std::vector<uint8_t> b = hex("01 FE 78 56 34 12 " F_M1 " 'ab' 00 'c'");
    ByteCursor c(b.data(), b.size());
    CHECK(c.u8() == 1);
    CHECK(c.i8() == -2);
    CHECK(c.u32() == 0x12345678u);
    CHECK(c.f32() == -1.0f);
    char text[8];
    // The result is the length of the text without its terminator, yet the cursor moves past the
    // terminator too: two characters are reported, three bytes are consumed and one remains.
    CHECK(c.text(text, sizeof(text)) == 2);
    CHECK(std::string(text) == "ab");
    CHECK(c.remaining() == 1);
    CHECK(c.u32() == 0); // three bytes short
    CHECK_FALSE(c.ok());
    CHECK(c.u8() == 0); // still failed, although one byte is left
    // A failed cursor reports nothing left, so a loop that runs while bytes remain ends instead of
    // spinning on the byte that was never read.
    CHECK(c.remaining() == 0);
}

TEST_CASE("ByteCursor texts stop at the terminator, the data's end and the field") {
    struct Case {
        const char* bytes;
        size_t out_size;
        const char* expected;
        size_t consumed;
    };
    // The consumed count matters as much as the text, since the next field is read from there. In
    // the third row a field of 4 keeps three characters and a terminator, but the cursor skips all
    // eight letters and the 00, which makes 9. Had it stopped at the cut, the rest of the name
    // would be taken for the following field.
    const Case cases[] = {
        {"'abc' 00 'x'", 20, "abc", 4},      // terminator inside
        {"'abc'", 20, "abc", 3},             // no terminator: the data ends the text
        {"'abcdefgh' 00", 4, "abc", 9},      // field shorter than the text: cut, all consumed
        {"00", 4, "", 1},
        {"", 4, "", 0},
    };
    for(const Case& k : cases) {
        CAPTURE(k.bytes);
        std::vector<uint8_t> b = hex(k.bytes);
        ByteCursor c(b.data(), b.size());
        char out[32];
        // The fill makes a missing terminator visible: without one, the string would run on into
        // the Z characters and differ from the expected text.
        memset(out, 'Z', sizeof(out));
        c.text(out, k.out_size);
        CHECK(std::string(out) == k.expected);
        CHECK(c.pos == k.consumed);
        // Neither a missing terminator, a cut text nor an empty payload counts as a failure,
        // unlike a number that runs out of bytes.
        CHECK(c.ok());
    }
    // A fixed text has a set width on the wire and no terminator of its own, so the buffer needs
    // one byte more than the width: 11 for 10 characters. Reading X next proves that exactly ten
    // bytes were consumed.
    std::vector<uint8_t> b = hex("'0123456789' 'X'");
    ByteCursor c(b.data(), b.size());
    char fixed[11];
    CHECK(c.fixed_text(fixed, 10));
    CHECK(std::string(fixed) == "0123456789");
    CHECK(c.u8() == 'X');
    // Nothing is left for a second text of ten. The buffer still holds the digits from the first
    // read, so finding it empty shows that a failed read clears the field instead of leaving old
    // text behind.
    CHECK_FALSE(c.fixed_text(fixed, 10));
    CHECK(std::string(fixed).empty());
}

// ---------------------------------------------------------------------------------------------
// Every id the client receives, from hand-written bytes

TEST_CASE("Position and orientation data decode to wire vectors") {
    PacketPositionData pos;
    REQUIRE(decode(hex(F_1 F_2 F_3), pos, read_PacketPositionData));
    check_vec(pos.position, 1, 2, 3);
    PacketOrientationData o;
    REQUIRE(decode(hex(F_0 F_M1 F_HALF), o, read_PacketOrientationData));
    check_vec(o.orientation, 0, -1, 0.5f);
}

TEST_CASE("World update: the 24-byte form numbers the players, the 25-byte form names them") {
    // One record is six floats, 24 bytes: position 1, 2, 3 and then orientation 0, 1, 0. The named
    // form puts a one-byte player id in front, which makes 25.
    const std::vector<uint8_t> rec = hex(F_1 F_2 F_3 F_0 F_1 F_0);
    SUBCASE("48 bytes: players 0 and 1") {
        PacketWorldUpdate w;
        // The form is chosen by length alone. 48 is two times 24 and no multiple of 25, so the ids
        // come from the order of the records: 0 and 1.
        REQUIRE(decode(rec + hex(F_10 F_63 F_100 F_M1 F_0 F_0), w, read_PacketWorldUpdate));
        CHECK_FALSE(w.with_ids);
        REQUIRE(w.count == 2);
        CHECK(w.players[0].player_id == 0);
        check_vec(w.players[0].position, 1, 2, 3);
        check_vec(w.players[0].orientation, 0, 1, 0);
        CHECK(w.players[1].player_id == 1);
        check_vec(w.players[1].position, 10, 63, 100);
        check_vec(w.players[1].orientation, -1, 0, 0);
    }
    SUBCASE("50 bytes: the two players named") {
        PacketWorldUpdate w;
        // 50 is two times 25 and no multiple of 24, so each record begins with its id. C8 is 200,
        // which would come out negative if ids were read as signed bytes.
        REQUIRE(decode(hex("07") + rec + hex("C8") + rec, w, read_PacketWorldUpdate));
        CHECK(w.with_ids);
        REQUIRE(w.count == 2);
        CHECK(w.players[0].player_id == 7);
        CHECK(w.players[1].player_id == 200);
        check_vec(w.players[1].position, 1, 2, 3);
    }
    SUBCASE("a length that fits neither form is refused") {
        // These lengths sit around the multiples: 23 is one short of a record, 49 is two numbered
        // records and a byte, 51 is two named records and a byte. Zero is refused as well,
        // although it divides evenly by both sizes. The count must stay 0 so that a refused update
        // names no players.
        for(size_t n : {0, 1, 23, 49, 51}) {
            CAPTURE(n);
            PacketWorldUpdate w;
            CHECK_FALSE(decode(std::vector<uint8_t>(n, 0), w, read_PacketWorldUpdate));
            CHECK(w.count == 0);
        }
    }
    SUBCASE("600 bytes fit both forms and are read as 25 numbered records") {
        // 600 is 25 times 24 and also 24 times 25, so the length cannot settle the form. The
        // numbered one wins, which gives 25 players with ids 0 to 24 rather than 24 named ones.
        PacketWorldUpdate w;
        REQUIRE(decode(repeat(rec, 25), w, read_PacketWorldUpdate));
        CHECK_FALSE(w.with_ids);
        CHECK(w.count == 25);
        CHECK(w.players[24].player_id == 24);
    }
    SUBCASE("records after the 256th are dropped in both forms") {
        PacketWorldUpdate w;
        // 300 records make 7200 bytes, which is also 288 times 25, so the preference for the
        // numbered form decides here too. The surplus is dropped without refusing the packet, and
        // the last id kept is 255, the highest a byte can hold.
        REQUIRE(decode(repeat(rec, 300), w, read_PacketWorldUpdate));
        CHECK(w.count == 256);
        CHECK(w.players[255].player_id == 255);
        PacketWorldUpdate v;
        // 257 named records make 6425 bytes, which is no multiple of 24, so the form is
        // unambiguous and just one record lies beyond the limit.
        REQUIRE(decode(repeat(hex("05") + rec, 257), v, read_PacketWorldUpdate));
        CHECK(v.with_ids);
        CHECK(v.count == 256);
    }
}

TEST_CASE("Small fixed packets decode field by field") {
    // Each payload gives neighbouring fields different values where it can, so that two swapped
    // fields or a wrong width show up as a failed check.
    PacketInputData in;
    REQUIRE(decode(hex("03 91"), in, read_PacketInputData));
    CHECK(in.player_id == 3);
    CHECK(in.keys == 0x91);

    PacketWeaponInput wi;
    REQUIRE(decode(hex("04 02"), wi, read_PacketWeaponInput));
    CHECK(wi.player_id == 4);
    CHECK(wi.input == 2);

    PacketSetHP hp;
    REQUIRE(decode(hex("4B 01" F_10 F_256 "FF"), hp, read_PacketSetHP)); // trailing byte unread
    CHECK(hp.hp == 75);
    CHECK(hp.type == 1);
    CHECK(hp.source_x == 10);
    CHECK(hp.source_y == 256);

    PacketGrenade g;
    REQUIRE(decode(hex("09" F_3 F_1 F_2 F_10 F_HALF F_0 F_M1), g, read_PacketGrenade));
    CHECK(g.player_id == 9);
    CHECK(g.fuse == 3);
    check_vec(g.position, 1, 2, 10);
    check_vec(g.velocity, 0.5f, 0, -1);

    PacketSetTool tool;
    REQUIRE(decode(hex("0C 03"), tool, read_PacketSetTool));
    CHECK(tool.player_id == 12);
    CHECK(tool.tool == 3);

    PacketSetColor col;
    // Colours travel as blue, green, red. Three different values are needed to catch a reader that
    // assumes red comes first.
    REQUIRE(decode(hex("05 11 22 33"), col, read_PacketSetColor));
    CHECK(col.player_id == 5);
    CHECK(col.color.blue == 0x11);
    CHECK(col.color.green == 0x22);
    CHECK(col.color.red == 0x33);

    PacketMoveObject mo;
    REQUIRE(decode(hex("02 01" F_256 F_100 F_63), mo, read_PacketMoveObject));
    CHECK(mo.object_id == 2);
    CHECK(mo.team == 1);
    check_vec(mo.position, 256, 100, 63);

    PacketBlockAction ba;
    // Block coordinates are 32-bit little-endian integers, unlike the float positions of the other
    // packets: 00 01 00 00 is 256 and FF 01 00 00 is 511. Both exceed a byte, so a reader that
    // took just the lowest byte would fail.
    REQUIRE(decode(hex("06 03 00 01 00 00 FF 01 00 00 3F 00 00 00"), ba, read_PacketBlockAction));
    CHECK(ba.player_id == 6);
    CHECK(ba.action == 3);
    CHECK(ba.block.x == 256);
    CHECK(ba.block.y == 511);
    CHECK(ba.block.z == 63);

    PacketBlockLine bl;
    // FF FF FF FF must come out as -1, so the coordinates are signed. The reader lets a negative
    // coordinate through, which leaves any bounds check against the map to the code that uses the
    // line.
    REQUIRE(decode(hex("08 01 00 00 00 02 00 00 00 03 00 00 00 FF FF FF FF 10 00 00 00 3E 00 00 00"), bl,
                   read_PacketBlockLine));
    CHECK(bl.player_id == 8);
    CHECK((bl.start.x == 1 && bl.start.y == 2 && bl.start.z == 3));
    CHECK((bl.end.x == -1 && bl.end.y == 16 && bl.end.z == 62));

    PacketKillAction ka;
    REQUIRE(decode(hex("01 02 03 05"), ka, read_PacketKillAction));
    CHECK(ka.victim_id == 1);
    CHECK(ka.killer_id == 2);
    CHECK(ka.kill_type == 3);
    CHECK(ka.respawn_time == 5);

    PacketPlayerLeft pl;
    REQUIRE(decode(hex("21"), pl, read_PacketPlayerLeft));
    CHECK(pl.player_id == 0x21);

    PacketTerritoryCapture tc;
    REQUIRE(decode(hex("04 01 00"), tc, read_PacketTerritoryCapture));
    CHECK(tc.territory == 4);
    CHECK(tc.winning == 1);
    CHECK(tc.team == 0);

    PacketProgressBar pb;
    // The rate is a signed byte: FE means -2, not 254.
    REQUIRE(decode(hex("03 01 FE" F_HALF), pb, read_PacketProgressBar));
    CHECK(pb.territory == 3);
    CHECK(pb.team == 1);
    CHECK(pb.rate == -2);
    CHECK(pb.progress == 0.5f);

    PacketIntelCapture ic;
    REQUIRE(decode(hex("0A 01"), ic, read_PacketIntelCapture));
    CHECK(ic.player_id == 10);
    CHECK(ic.winning == 1);

    PacketIntelPickup ip;
    REQUIRE(decode(hex("0B"), ip, read_PacketIntelPickup));
    CHECK(ip.player_id == 11);

    PacketIntelDrop id;
    REQUIRE(decode(hex("0D" F_100 F_10 F_63), id, read_PacketIntelDrop));
    CHECK(id.player_id == 13);
    check_vec(id.position, 100, 10, 63);

    PacketFogColor fog;
    // The first byte is skipped and not kept in the record; blue, green and red follow it. The
    // round-trip table therefore has 00 in that place, since 99 could not be given back.
    REQUIRE(decode(hex("99 80 90 A0"), fog, read_PacketFogColor));
    CHECK(fog.color.blue == 0x80);
    CHECK(fog.color.green == 0x90);
    CHECK(fog.color.red == 0xA0);

    PacketWeaponReload wr;
    REQUIRE(decode(hex("0E 0A 32"), wr, read_PacketWeaponReload));
    CHECK(wr.player_id == 14);
    CHECK(wr.ammo == 10);
    CHECK(wr.reserve == 50);

    PacketChangeWeapon cw;
    REQUIRE(decode(hex("0F 02"), cw, read_PacketChangeWeapon));
    CHECK(cw.player_id == 15);
    CHECK(cw.weapon == 2);
}

TEST_CASE("Packets whose payload is not read accept any payload") {
    const std::vector<uint8_t> any = hex("01 02 03");
    PacketShortPlayerData spd;
    CHECK(decode(any, spd, read_PacketShortPlayerData));
    PacketRestock r;
    // The empty payload passes too, so these readers place no lower bound on the length.
    CHECK(decode({}, r, read_PacketRestock));
    PacketVersionGet vg;
    CHECK(decode(any, vg, read_PacketVersionGet));

    PacketMapChunk chunk;
    std::vector<uint8_t> z = hex("78 9C 01 02");
    // The reader is called directly because the record keeps a view, not a copy. The pointer
    // comparison proves that the view starts at the caller's own buffer, which must outlive the
    // record; through decode it would point into freed memory.
    REQUIRE(read_PacketMapChunk(z.data(), z.size(), chunk));
    CHECK(chunk.data.data() == z.data());
    CHECK(chunk.data.size() == 4);
    PacketHandshakeInit hs;
    // The length passed is 3 although the buffer holds 4 bytes: the view must follow the length
    // given.
    REQUIRE(read_PacketHandshakeInit(z.data(), 3, hs));
    CHECK(hs.challenge.size() == 3);
    CHECK(hs.challenge.data() == z.data());
}

TEST_CASE("Existing and created players carry their names, bounded by payload and field") {
    PacketExistingPlayer ep;
    // The fixed part is 11 bytes: id, team, weapon and tool in one byte each, kills in four with
    // the lowest first, then blue, green and red. The name takes the rest.
    REQUIRE(decode(hex("05 01 02 03 0A 00 00 00 10 20 30 'Deuce' 00"), ep, read_PacketExistingPlayer));
    CHECK(ep.player_id == 5);
    CHECK(ep.team == 1);
    CHECK(ep.weapon == 2);
    CHECK(ep.tool == 3);
    CHECK(ep.kills == 10);
    CHECK(ep.color.blue == 0x10);
    CHECK(ep.color.green == 0x20);
    CHECK(ep.color.red == 0x30);
    CHECK(std::string(ep.name) == "Deuce");

    // Unterminated names end with the payload; long ones are cut to 19 characters.
    PacketExistingPlayer unterminated;
    REQUIRE(decode(hex("05 FF 00 02 00 00 00 00 00 00 00 'Ab'"), unterminated, read_PacketExistingPlayer));
    CHECK(unterminated.team == PACKET_TEAM_SPECTATOR);
    CHECK(std::string(unterminated.name) == "Ab");
    PacketExistingPlayer long_name;
    REQUIRE(decode(hex("05 00 00 02 00 00 00 00 00 00 00 'abcdefghijklmnopqrstuvwxyz' 00"), long_name,
                   read_PacketExistingPlayer));
    CHECK(std::string(long_name.name) == "abcdefghijklmnopqrs");

    PacketCreatePlayer cp;
    // Weapon comes before team here, the reverse of the existing-player layout. The values 1 and 0
    // differ so that a swap would be noticed.
    REQUIRE(decode(hex("07 01 00" F_256 F_100 F_10 "'Hero' 00"), cp, read_PacketCreatePlayer));
    CHECK(cp.player_id == 7);
    CHECK(cp.weapon == 1);
    CHECK(cp.team == 0);
    check_vec(cp.position, 256, 100, 10);
    CHECK(std::string(cp.name) == "Hero");
}

TEST_CASE("Values that index tables are range-checked") {
    // base: id, team, weapon, tool, kills, colour
    struct Case {
        const char* bytes;
        bool accepted;
    };
    // Teams 0, 1 and FF pass, while 2 and FE do not. Weapons run from 0 to 2 and tools from 0 to
    // 3. The accepted rows hold the highest allowed values and each refused row breaks a single
    // field, so a failure points to one limit.
    const Case existing[] = {
        {"01 00 00 00 00 00 00 00 00 00 00 00", true},  {"01 01 02 03 00 00 00 00 00 00 00 00", true},
        {"01 FF 00 02 00 00 00 00 00 00 00 00", true},  {"01 02 00 00 00 00 00 00 00 00 00 00", false},
        {"01 FE 00 00 00 00 00 00 00 00 00 00", false}, {"01 00 03 00 00 00 00 00 00 00 00 00", false},
        {"01 00 00 04 00 00 00 00 00 00 00 00", false},
    };
    for(const Case& k : existing) {
        CAPTURE(k.bytes);
        PacketExistingPlayer p;
        CHECK(decode(hex(k.bytes), p, read_PacketExistingPlayer) == k.accepted);
    }
    // In this layout the second byte is the weapon and the third is the team: 02 FF is the highest
    // weapon with the spectator team, 03 is one weapon too many, and 02 in the third byte is no
    // valid team.
    const Case created[] = {
        {"01 02 FF" F_0 F_0 F_0 "00", true},
        {"01 03 00" F_0 F_0 F_0 "00", false},
        {"01 00 02" F_0 F_0 F_0 "00", false},
    };
    for(const Case& k : created) {
        CAPTURE(k.bytes);
        PacketCreatePlayer p;
        CHECK(decode(hex(k.bytes), p, read_PacketCreatePlayer) == k.accepted);
    }
    PacketSetTool t;
    CHECK_FALSE(decode(hex("01 04"), t, read_PacketSetTool));
    PacketChangeWeapon w;
    CHECK_FALSE(decode(hex("01 03"), w, read_PacketChangeWeapon));
    // Kill type 6 is the last one accepted and 7 the first one refused.
    PacketKillAction k6, k7;
    CHECK(decode(hex("01 01 06 00"), k6, read_PacketKillAction));
    CHECK_FALSE(decode(hex("01 01 07 00"), k7, read_PacketKillAction));
}

namespace {

// The common part of the state data, 30 bytes without the mode byte that each test appends: player
// id, three colours of three bytes, and two names of exactly ten bytes. The first name is padded
// with zeros; the second fills its field, so its terminator must come from the reader.
const std::string STATE_HEAD = "03 0A 0B 0C FF 00 00 00 FF 00 'Blue' 00 00 00 00 00 00 'Greengreen'";

} // namespace

TEST_CASE("State data in capture-the-intel mode") {
    // First intel lies on the ground, the second is carried by player 9 (the rest of its field is junk).
    const std::vector<uint8_t> b =
        hex(STATE_HEAD + " 00  02 03 0A 02 " F_10 F_100 F_63 "09 EE EE EE EE EE EE EE EE EE EE EE" F_1 F_2
            F_3 F_256 F_100 F_10);
    REQUIRE(b.size() == 83);
    PacketStateData s;
    REQUIRE(decode(b, s, read_PacketStateData));
    CHECK(s.player_id == 3);
    CHECK((s.fog_color.blue == 0x0A && s.fog_color.green == 0x0B && s.fog_color.red == 0x0C));
    CHECK(s.team_1_color.blue == 0xFF);
    CHECK(s.team_2_color.green == 0xFF);
    CHECK(std::string(s.team_1_name) == "Blue");
    CHECK(std::string(s.team_2_name) == "Greengreen"); // ten characters, no terminator on the wire
    CHECK(s.gamemode == GAMEMODE_CTF);
    CHECK(s.ctf.team_1_score == 2);
    CHECK(s.ctf.team_2_score == 3);
    CHECK(s.ctf.capture_limit == 10);
    CHECK(s.ctf.intel_flags == 2);
    check_vec(s.ctf.team_1_intel.position, 10, 100, 63);
    CHECK(s.ctf.team_2_intel.carrier == 9);
    check_vec(s.ctf.team_1_base, 1, 2, 3);
    check_vec(s.ctf.team_2_base, 256, 100, 10);
}

TEST_CASE("State data in territory mode keeps all 16 slots and at most 16 territories") {
    std::vector<uint8_t> territories;
    // Sixteen slots of 13 bytes: three floats and a team byte that cycles through 0, 1 and 2. Team
    // 2 passes here, although the player packets refuse it.
    for(int i = 0; i < 16; i++)
        territories = territories + hex(F_10 F_100 F_63) + std::vector<uint8_t>{(uint8_t)(i % 3)};
    // The count byte does not change the length, which stays 30 + 1 + 1 + 16 * 13 = 240. With 5
    // the slots beyond the count are still read, as the check of slot 15 shows; 200 is lowered to
    // 16, so that a loop up to the count stays inside the array.
    for(uint8_t count : {(uint8_t)5, (uint8_t)16, (uint8_t)200}) {
        CAPTURE((int)count);
        const std::vector<uint8_t> b = hex(STATE_HEAD + " 01") + std::vector<uint8_t>{count} + territories;
        REQUIRE(b.size() == 240);
        PacketStateData s;
        REQUIRE(decode(b, s, read_PacketStateData));
        CHECK(s.gamemode == GAMEMODE_TC);
        CHECK(s.tc.territory_count == (count > 16 ? 16 : count));
        check_vec(s.tc.territories[15].position, 10, 100, 63);
        // The teams follow from the cycle: 15 % 3 is 0 and 4 % 3 is 1.
        CHECK(s.tc.territories[15].team == 0);
        CHECK(s.tc.territories[4].team == 1);
    }
}

TEST_CASE("State data of an unknown mode keeps its common part") {
    PacketStateData s;
    // Nothing follows the mode byte. The packet is accepted and the unknown number is kept, so
    // code that uses the record must look at the mode before it touches either mode's data.
    REQUIRE(decode(hex(STATE_HEAD + " 02"), s, read_PacketStateData));
    CHECK(s.gamemode == 2);
    CHECK(s.player_id == 3);
    CHECK(std::string(s.team_1_name) == "Blue");
}

TEST_CASE("Chat messages end at their terminator or the payload") {
    PacketChatMessage c;
    // The bytes after the terminator are ignored, not refused. Player id 255 is passed on
    // unchanged, so the receiver must not use it as a table index without a check.
    REQUIRE(decode(hex("FF 02 'Server restart' 00 'junk'"), c, read_PacketChatMessage));
    CHECK(c.player_id == 255);
    CHECK(c.chat_type == 2);
    CHECK(std::string(c.message) == "Server restart");
    PacketChatMessage open;
    REQUIRE(decode(hex("04 00 'hi'"), open, read_PacketChatMessage));
    CHECK(std::string(open.message) == "hi");
    PacketChatMessage empty;
    // The two leading bytes alone are enough: a missing text is an empty message.
    REQUIRE(decode(hex("04 01"), empty, read_PacketChatMessage));
    CHECK(std::string(empty.message).empty());
    PacketChatMessage huge;
    // An overlong message is cut to the field, with its last byte kept for the terminator, and the
    // packet is still accepted.
    REQUIRE(decode(hex("04 00") + std::vector<uint8_t>(1000, 'x'), huge, read_PacketChatMessage));
    CHECK(strlen(huge.message) == PACKET_CHAT_SIZE - 1);
}

TEST_CASE("Map start with and without the CRC and name") {
    PacketMapStart old_form;
    // Four bytes are the map size alone: 00 10 02 00 is 0x21000. The length of the payload tells
    // this form from the longer one, so has_crc must be checked before the checksum is used.
    REQUIRE(decode(hex("00 10 02 00"), old_form, read_PacketMapStart));
    CHECK(old_form.map_size == 0x21000);
    CHECK_FALSE(old_form.has_crc);
    PacketMapStart m;
    // 40 E2 01 00 is 0x1E240, or 123456. The checksum and the name follow the size.
    REQUIRE(decode(hex("40 E2 01 00 78 56 34 12 'hallway' 00"), m, read_PacketMapStart));
    CHECK(m.map_size == 123456);
    CHECK(m.has_crc);
    CHECK(m.crc32 == 0x12345678u);
    CHECK(std::string(m.map_name) == "hallway");
    // A CRC cut short is not a CRC.
    PacketMapStart cut;
    CHECK_FALSE(decode(hex("40 E2 01 00 78 56"), cut, read_PacketMapStart));
}

TEST_CASE("Extension info and player properties") {
    PacketExtInfo e;
    // A count byte leads, followed by pairs of id and version.
    REQUIRE(decode(hex("02 C0 01 00 03"), e, read_PacketExtInfo));
    REQUIRE(e.count == 2);
    CHECK((e.entries[0].id == 0xC0 && e.entries[0].version == 1));
    CHECK((e.entries[1].id == 0x00 && e.entries[1].version == 3));
    PacketExtInfo none;
    REQUIRE(decode(hex("00"), none, read_PacketExtInfo));
    CHECK(none.count == 0);
    PacketExtInfo short_list;
    // The list announces two entries but carries one. It is refused as a whole instead of being
    // shortened to what arrived.
    CHECK_FALSE(decode(hex("02 C0 01 00"), short_list, read_PacketExtInfo));

    PacketPlayerProperties p;
    // The leading 00 is no player field; the id 7 comes after it. The score is four bytes with the
    // lowest first: 39 30 00 00 is 0x3039, or 12345.
    REQUIRE(decode(hex("00 07 64 32 03 0A 78 39 30 00 00"), p, read_PacketPlayerProperties));
    CHECK(p.player_id == 7);
    CHECK(p.hp == 100);
    CHECK(p.blocks == 50);
    CHECK(p.grenades == 3);
    CHECK(p.ammo == 10);
    CHECK(p.reserve == 120);
    CHECK(p.score == 12345);
    PacketPlayerProperties other;
    // The length is right and only the leading byte differs, so this refusal comes from a check of
    // the value, not from the layout.
    CHECK_FALSE(decode(hex("01 07 64 32 03 0A 78 39 30 00 00"), other, read_PacketPlayerProperties));
}

// ---------------------------------------------------------------------------------------------
// Short payloads

TEST_CASE("Every fixed layout one byte short is refused") {
    using Reader = std::function<bool(const std::vector<uint8_t>&)>;
// Each reader takes its own record type, so the macro builds a lambda that declares the record,
// decodes into it and drops it. That gives the readers one common signature, which a single table
// can hold. The reader's name is pasted from the record's name, so the two must match.
#define GM_READER(P) \
    [](const std::vector<uint8_t>& b) { \
        P p;                            \
        return decode(b, p, read_##P);  \
    }
    struct Case {
        const char* name;
        Reader read;
        std::vector<uint8_t> full; // the shortest payload the layout allows
    };
    // The payloads must also pass the value checks, or the full form would be refused for the
    // wrong reason; a new row needs tools, weapons, teams and kill types in range. Names may be
    // missing, so the two player layouts end after 11 and 15 bytes. The territory row has 209
    // bytes after the mode: a count and 16 slots of 13.
    const std::vector<Case> cases = {
        {"PositionData", GM_READER(PacketPositionData), std::vector<uint8_t>(12, 0)},
        {"OrientationData", GM_READER(PacketOrientationData), std::vector<uint8_t>(12, 0)},
        {"WorldUpdate", GM_READER(PacketWorldUpdate), std::vector<uint8_t>(24, 0)},
        {"InputData", GM_READER(PacketInputData), hex("01 02")},
        {"WeaponInput", GM_READER(PacketWeaponInput), hex("01 02")},
        {"SetHP", GM_READER(PacketSetHP), std::vector<uint8_t>(10, 1)},
        {"Grenade", GM_READER(PacketGrenade), std::vector<uint8_t>(29, 0)},
        {"SetTool", GM_READER(PacketSetTool), hex("01 02")},
        {"SetColor", GM_READER(PacketSetColor), hex("01 02 03 04")},
        {"ExistingPlayer", GM_READER(PacketExistingPlayer), std::vector<uint8_t>(11, 0)},
        {"MoveObject", GM_READER(PacketMoveObject), std::vector<uint8_t>(14, 0)},
        {"CreatePlayer", GM_READER(PacketCreatePlayer), std::vector<uint8_t>(15, 0)},
        {"BlockAction", GM_READER(PacketBlockAction), std::vector<uint8_t>(14, 0)},
        {"BlockLine", GM_READER(PacketBlockLine), std::vector<uint8_t>(25, 0)},
        {"StateData common part", GM_READER(PacketStateData), hex(STATE_HEAD + " 05")},
        {"StateData CTF", GM_READER(PacketStateData), hex(STATE_HEAD + " 00") + std::vector<uint8_t>(52, 0)},
        {"StateData TC", GM_READER(PacketStateData), hex(STATE_HEAD + " 01") + std::vector<uint8_t>(209, 0)},
        {"KillAction", GM_READER(PacketKillAction), hex("01 02 03 04")},
        {"ChatMessage", GM_READER(PacketChatMessage), hex("01 02")},
        {"MapStart", GM_READER(PacketMapStart), hex("01 02 03 04")},
        {"MapStart with CRC", GM_READER(PacketMapStart), hex("01 02 03 04 05 06 07 08")},
        {"PlayerLeft", GM_READER(PacketPlayerLeft), hex("01")},
        {"TerritoryCapture", GM_READER(PacketTerritoryCapture), hex("01 02 03")},
        {"ProgressBar", GM_READER(PacketProgressBar), std::vector<uint8_t>(7, 0)},
        {"IntelCapture", GM_READER(PacketIntelCapture), hex("01 02")},
        {"IntelPickup", GM_READER(PacketIntelPickup), hex("01")},
        {"IntelDrop", GM_READER(PacketIntelDrop), std::vector<uint8_t>(13, 0)},
        {"FogColor", GM_READER(PacketFogColor), hex("01 02 03 04")},
        {"WeaponReload", GM_READER(PacketWeaponReload), hex("01 02 03")},
        {"ChangeWeapon", GM_READER(PacketChangeWeapon), hex("01 02")},
        {"ExtInfo", GM_READER(PacketExtInfo), hex("02 01 01 02 02")},
        {"PlayerProperties", GM_READER(PacketPlayerProperties), std::vector<uint8_t>(11, 0)},
    };
#undef GM_READER
    for(const Case& k : cases) {
        CAPTURE(k.name);
        // The full payload must pass first, otherwise the refusal of the shorter one would prove
        // nothing about the length.
        CHECK(k.read(k.full));
        // Every row has at least one byte, so stepping back from the end is valid. For a one-byte
        // layout this is already the empty payload.
        std::vector<uint8_t> shorter(k.full.begin(), k.full.end() - 1);
        CHECK_FALSE(k.read(shorter));
        CHECK_FALSE(k.read({}));
    }
}

// ---------------------------------------------------------------------------------------------
// Everything the client sends, to its exact bytes

TEST_CASE("Every packet the client sends is encoded to its exact bytes") {
    // The records are filled by position, so a reordered struct member changes what these lines
    // mean and shows up as different bytes.
    CHECK(encode(PacketPositionData{{1, 2, 3}}) == hex(F_1 F_2 F_3));
    CHECK(encode(PacketOrientationData{{0, -1, 0.5f}}) == hex(F_0 F_M1 F_HALF));
    CHECK(encode(PacketInputData{3, 0x81}) == hex("03 81"));
    CHECK(encode(PacketWeaponInput{3, 1}) == hex("03 01"));
    CHECK(encode(PacketHit{17, 1}) == hex("11 01"));
    CHECK(encode(PacketGrenade{2, 3, {1, 2, 10}, {0.5f, 0, -1}}) == hex("02" F_3 F_1 F_2 F_10 F_HALF F_0 F_M1));
    CHECK(encode(PacketSetTool{3, 2}) == hex("03 02"));
    CHECK(encode(PacketSetColor{3, {0x11, 0x22, 0x33}}) == hex("03 11 22 33"));
    CHECK(encode(PacketBlockAction{3, 0, {256, 511, 63}}) == hex("03 00 00 01 00 00 FF 01 00 00 3F 00 00 00"));
    CHECK(encode(PacketBlockLine{3, {1, 2, 3}, {-1, 16, 62}}) ==
          hex("03 01 00 00 00 02 00 00 00 03 00 00 00 FF FF FF FF 10 00 00 00 3E 00 00 00"));
    CHECK(encode(PacketWeaponReload{3, 10, 50}) == hex("03 0A 32"));
    // A team change to spectator goes out as FF, the same value the player packets accept for that
    // team.
    CHECK(encode(PacketChangeTeam{3, PACKET_TEAM_SPECTATOR}) == hex("03 FF"));
    CHECK(encode(PacketChangeWeapon{3, 1}) == hex("03 01"));
    CHECK(encode(PacketMapCached{1}) == hex("01"));
    CHECK(encode(PacketMapCached{0}) == hex("00"));

    PacketChatMessage chat;
    chat.player_id = 3;
    chat.chat_type = 1;
    // The text is sent up to its terminator, which goes along, and not as the whole message field:
    // two leading bytes, two letters and a zero.
    strcpy(chat.message, "gg");
    CHECK(encode(chat) == hex("03 01 'gg' 00")); // 3 + text length
}

TEST_CASE("The join request with a 15-character name is 28 bytes with its id") {
    // The payload is 11 fixed bytes, 15 letters and a terminator, 27 in all; the id makes it 28.
    PacketExistingPlayer join;
    join.player_id = 4;
    join.team = 1;
    join.weapon = 2;
    join.tool = 2;
    join.kills = 0;
    join.color = {0x70, 0x80, 0x90};
    strcpy(join.name, "Fifteen_Letters");
    REQUIRE(strlen(join.name) == 15);
    std::vector<uint8_t> bytes = encode(join);
    CHECK(1 + bytes.size() == 28);
    CHECK(bytes == hex("04 01 02 02 00 00 00 00 70 80 90 'Fifteen_Letters' 00"));
    // A longer name never widens the packet.
    strcpy(join.name, "SixteenLetters!!!!");
    // These 18 characters fit the record, whose name takes up to 19, but the writer leaves just 16
    // bytes for the name and its terminator. So a sent name can be shorter than one that is
    // received.
    CHECK(encode(join).size() == 27);

    // Weapon, kills and colour are left unset on purpose of the check: the expected bytes are
    // zeros there, so a new record must start with zeros in these fields.
    PacketExistingPlayer spectator;
    spectator.player_id = 4;
    spectator.team = PACKET_TEAM_SPECTATOR;
    spectator.tool = 2;
    strcpy(spectator.name, "x");
    CHECK(encode(spectator) == hex("04 FF 00 02 00 00 00 00 00 00 00 'x' 00"));
}

TEST_CASE("The version answer, the extension list and the handshake echo") {
    std::vector<uint8_t> version = encode(packet_version_answer());
#if defined(__linux__)
    CHECK(version == hex("47 00 01 05 'Glintmoor (Linux) release'"));
    CHECK(version.size() == 4 + 18 + 7); // no terminator
#endif
    // The text starts after four fixed bytes and runs to the end of the payload. This check builds
    // the platform's name in, so it holds on systems where the literal above is not compiled.
    std::string text(version.begin() + 4, version.end());
    CHECK(text == "Glintmoor (" + std::string(PLATFORM_NAME) + ") release");

    // Four entries, each an id followed by version 1. An extension added to the answer changes
    // both the count and the pairs.
    CHECK(encode(packet_ext_info_answer()) == hex("04 00 01 C0 01 C1 01 C2 01"));

    const std::vector<uint8_t> challenge = hex("DE AD BE EF 00 01");
    PacketHandshakeInit in;
    REQUIRE(read_PacketHandshakeInit(challenge.data(), challenge.size(), in));
    // The answer holds the same view as the received record, so the challenge buffer has to live
    // until the answer is encoded.
    CHECK(encode(PacketHandshakeReturn{in.challenge}) == challenge);
    // An answer without a challenge encodes to no bytes at all instead of failing.
    CHECK(encode(PacketHandshakeReturn{}).empty());
}

TEST_CASE("Received bytes survive a decode and re-encode unchanged") {
    // The layouts the client both reads and writes must agree.
    const std::vector<uint8_t> grenade = hex("02" F_3 F_1 F_2 F_10 F_HALF F_0 F_M1);
    PacketGrenade g;
    REQUIRE(decode(grenade, g, read_PacketGrenade));
    CHECK(encode(g) == grenade);
    // The -1 in the end point checks that the sign survives both directions.
    const std::vector<uint8_t> line = hex("03 01 00 00 00 02 00 00 00 03 00 00 00 FF FF FF FF 10 00 00 00 3E 00 00 00");
    PacketBlockLine l;
    REQUIRE(decode(line, l, read_PacketBlockLine));
    CHECK(encode(l) == line);
    const std::vector<uint8_t> ext = hex("04 00 01 C0 01 C1 01 C2 01");
    PacketExtInfo e;
    REQUIRE(decode(ext, e, read_PacketExtInfo));
    CHECK(encode(e) == ext);
}

// ---------------------------------------------------------------------------------------------
// One description per record: what the reader takes, the writer gives back byte for byte

TEST_CASE("Every record's layout reads and writes the same bytes") {
    using RoundTrip = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, bool&)>;
// The writer runs inside the read callback because decode frees its copy on return, and map chunks
// and handshakes still point into it. Each use of the macro is a lambda of its own with its own
// static record, so two rows of one type do not share state. It calls read_packet, which takes the
// layout without the value checks, and passes its result out through ok.
#define GM_ROUND_TRIP(P)                                                                                               \
    [](const std::vector<uint8_t>& b, bool& ok) {                                                                      \
        static P p; /* the largest are 7 KiB */                                                                        \
        std::vector<uint8_t> again; /* written while the views into the payload are valid */                           \
        ok = decode(b, p, [&](const uint8_t* d, size_t n, P& out) {                                                    \
            bool read = read_packet(d, n, out);                                                                        \
            again = encode(out);                                                                                       \
            return read;                                                                                               \
        });                                                                                                            \
        return again;                                                                                                  \
    }
    struct Case {
        std::string name;
        RoundTrip round_trip;
        std::vector<uint8_t> bytes; // the canonical form: what the writer makes of the record
    };
    // Numbered world updates repeat this 24-byte record three times: 72 bytes, no multiple of 25,
    // so the form is clear from the length.
    const std::vector<uint8_t> rec = hex(F_1 F_2 F_3 F_0 F_1 F_0);
    // Flag value 1 marks the first intel as carried by player 9. The other 11 bytes of its field
    // must be zeros, because the carrier is all the record keeps of them; junk there would not
    // come back.
    const std::vector<uint8_t> ctf = hex(STATE_HEAD + " 00 03 04 0A 01 09 00 00 00 00 00 00 00 00 00 00 00" F_10 F_63
                                         F_100 F_1 F_2 F_3 F_256 F_10 F_0);
    // The count is 2, but all 16 slots are present and must be written back whole, including those
    // beyond the count.
    const std::vector<uint8_t> tc = hex(STATE_HEAD + " 01 02") + repeat(hex(F_1 F_2 F_3 "01"), 16);
    // A row works only if the record keeps everything in its payload. So names and messages end in
    // a terminator, nothing trails the layout, and packets whose payload is not read have an empty
    // one. Records that the client only sends are listed too, because the server side has to read
    // them.
    const std::vector<Case> cases = {
        {"PositionData", GM_ROUND_TRIP(PacketPositionData), hex(F_1 F_2 F_3)},
        {"OrientationData", GM_ROUND_TRIP(PacketOrientationData), hex(F_0 F_M1 F_HALF)},
        {"WorldUpdate numbered", GM_ROUND_TRIP(PacketWorldUpdate), repeat(rec, 3)},
        {"WorldUpdate named", GM_ROUND_TRIP(PacketWorldUpdate), hex("07") + rec + hex("C8") + rec},
        {"InputData", GM_ROUND_TRIP(PacketInputData), hex("03 91")},
        {"WeaponInput", GM_ROUND_TRIP(PacketWeaponInput), hex("04 02")},
        {"SetHP", GM_ROUND_TRIP(PacketSetHP), hex("4B 01" F_10 F_256)},
        {"Hit", GM_ROUND_TRIP(PacketHit), hex("11 04")},
        {"Grenade", GM_ROUND_TRIP(PacketGrenade), hex("09" F_3 F_1 F_2 F_10 F_HALF F_0 F_M1)},
        {"SetTool", GM_ROUND_TRIP(PacketSetTool), hex("0C 03")},
        {"SetColor", GM_ROUND_TRIP(PacketSetColor), hex("05 11 22 33")},
        {"ExistingPlayer", GM_ROUND_TRIP(PacketExistingPlayer), hex("05 01 02 03 0A 00 00 00 10 20 30 'Deuce' 00")},
        {"ShortPlayerData", GM_ROUND_TRIP(PacketShortPlayerData), {}},
        {"MoveObject", GM_ROUND_TRIP(PacketMoveObject), hex("02 01" F_256 F_100 F_63)},
        {"CreatePlayer", GM_ROUND_TRIP(PacketCreatePlayer), hex("07 01 00" F_256 F_100 F_10 "'Hero' 00")},
        {"BlockAction", GM_ROUND_TRIP(PacketBlockAction), hex("06 03 00 01 00 00 FF 01 00 00 3F 00 00 00")},
        {"BlockLine", GM_ROUND_TRIP(PacketBlockLine),
         hex("03 01 00 00 00 02 00 00 00 03 00 00 00 FF FF FF FF 10 00 00 00 3E 00 00 00")},
        {"StateData CTF, first intel carried", GM_ROUND_TRIP(PacketStateData), ctf},
        {"StateData TC", GM_ROUND_TRIP(PacketStateData), tc},
        {"StateData of another mode", GM_ROUND_TRIP(PacketStateData), hex(STATE_HEAD + " 02")},
        {"KillAction", GM_ROUND_TRIP(PacketKillAction), hex("01 02 03 05")},
        {"ChatMessage", GM_ROUND_TRIP(PacketChatMessage), hex("FF 02 'Server restart' 00")},
        {"MapStart", GM_ROUND_TRIP(PacketMapStart), hex("00 10 02 00")},
        {"MapStart with CRC", GM_ROUND_TRIP(PacketMapStart), hex("40 E2 01 00 78 56 34 12 'hallway' 00")},
        {"MapChunk", GM_ROUND_TRIP(PacketMapChunk), hex("78 9C 01 02")},
        {"PlayerLeft", GM_ROUND_TRIP(PacketPlayerLeft), hex("21")},
        {"TerritoryCapture", GM_ROUND_TRIP(PacketTerritoryCapture), hex("04 01 00")},
        {"ProgressBar", GM_ROUND_TRIP(PacketProgressBar), hex("03 01 FE" F_HALF)},
        {"IntelCapture", GM_ROUND_TRIP(PacketIntelCapture), hex("0A 01")},
        {"IntelPickup", GM_ROUND_TRIP(PacketIntelPickup), hex("0B")},
        {"IntelDrop", GM_ROUND_TRIP(PacketIntelDrop), hex("0D" F_100 F_10 F_63)},
        {"Restock", GM_ROUND_TRIP(PacketRestock), {}},
        {"FogColor", GM_ROUND_TRIP(PacketFogColor), hex("00 80 90 A0")},
        {"WeaponReload", GM_ROUND_TRIP(PacketWeaponReload), hex("0E 0A 32")},
        {"ChangeTeam", GM_ROUND_TRIP(PacketChangeTeam), hex("03 FF")},
        {"ChangeWeapon", GM_ROUND_TRIP(PacketChangeWeapon), hex("0F 02")},
        {"HandshakeInit", GM_ROUND_TRIP(PacketHandshakeInit), hex("DE AD BE EF")},
        {"MapCached", GM_ROUND_TRIP(PacketMapCached), hex("01")},
        {"HandshakeReturn", GM_ROUND_TRIP(PacketHandshakeReturn), hex("DE AD BE EF 00 01")},
        {"VersionGet", GM_ROUND_TRIP(PacketVersionGet), {}},
        {"VersionSend", GM_ROUND_TRIP(PacketVersionSend), hex("47 00 01 05 'Glintmoor (Linux) release'")},
        {"ExtInfo", GM_ROUND_TRIP(PacketExtInfo), hex("02 C0 01 00 03")},
        {"PlayerProperties", GM_ROUND_TRIP(PacketPlayerProperties), hex("00 07 64 32 03 0A 78 39 30 00 00")},
    };
#undef GM_ROUND_TRIP
    for(const Case& k : cases) {
        CAPTURE(k.name);
        // It starts as false, so a row passes only when the reader itself reports success.
        bool ok = false;
        std::vector<uint8_t> again = k.round_trip(k.bytes, ok);
        CHECK(ok);
        CHECK(again == k.bytes);
    }
}

TEST_CASE("The server's reading takes the layout alone; the client's also checks the values") {
    // A tool the client would refuse still decodes, so that the practice server can record it.
    PacketSetTool t;
    // Tool 9 lies above the highest valid tool, 3, but the payload has the right length.
    // read_packet therefore fills the record, and packet_valid and the client's reader refuse it.
    const std::vector<uint8_t> bytes = hex("01 09");
    CHECK(read_packet(bytes.data(), bytes.size(), t));
    CHECK(t.tool == 9);
    CHECK_FALSE(packet_valid(t));
    CHECK_FALSE(read_PacketSetTool(bytes.data(), bytes.size(), t));
    PacketPlayerProperties other;
    // The leading 01 is the value the client refuses. The bytes still match the layout, so the
    // plain read succeeds and read_valid_packet does not.
    const std::vector<uint8_t> props = hex("01 07 64 32 03 0A 78 39 30 00 00");
    CHECK(read_packet(props.data(), props.size(), other));
    CHECK_FALSE(read_valid_packet(props.data(), props.size(), other));
}
