// Demo recording and seeking on a game the practice server really serves: sixteen bots walk,
// build, dig and chat for a few seconds of real time while one of them keeps every packet with its
// arrival time. That stream, tiled to ten minutes, is the demo the figures are taken on.
//   BM_demo_record_frame  the recorder's cost for one 60 Hz frame's packets (the file written on
//                         its thread)
// Argument 0 is a generated map, 1 the shared real map.
//   BM_demo_seek_middle   from the start of the ten-minute demo to its middle, through the real
//                         handlers, map download included
// The counters give the demo's size.
#include "core/log.h"
#include "game/player.h"
#include "net/demo_session.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/network.h"
#include "net/session.h"
#include "practice.h"
#include "practice_bot.h"
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BOTS = 16;
constexpr double LIVE_SECONDS = 12;
constexpr double DEMO_SECONDS = 600;

struct Timed {
    uint32_t ms;
    std::vector<uint8_t> packet;
};

struct Stream {
    std::vector<Timed> prologue; // map start to the end of the joins
    std::vector<Timed> play;     // the steady game, LIVE_SECONDS long
    double play_seconds = 0;
};

// The shared real map beside the repository, when it is there.
std::string shared_map() {
    std::string path = __FILE__;
    path = path.substr(0, path.rfind('/')) + "/../../shared/maps/hallway.vxl";
    FILE* f = fopen(path.c_str(), "rb");
    if(!f)
        return "";
    fclose(f);
    return path;
}

// Map 0: a generated one; map 1: the shared real map.
Stream record_stream(int map) {
    Stream out;
    log_level = LOG_WARN;
    PracticeConfig config;
    config.port = 0;
    config.seed = 3;
    if(map == 1) {
        config.map_path = shared_map();
        if(config.map_path.empty())
            return out;
    }
    PracticeServerHandle server = practice_start(config);
    if(!server)
        return out;
    uint16_t port = practice_port(*server);
    std::vector<std::unique_ptr<PracticeBot>> bots;
    for(int i = 0; i < BOTS; i++) {
        auto bot = std::make_unique<PracticeBot>();
        if(!bot_connect(*bot, port))
            return out;
        bot->keep_received = i == 0;
        char name[16];
        snprintf(name, sizeof(name), "Bot%d", i);
        if(!bot_join(*bot, (uint8_t)(i % 2), (uint8_t)(i % 3), name))
            return out;
        bots.push_back(std::move(bot));
    }
    PracticeBot& watcher = *bots[0];
    auto start = Clock::now();
    size_t seen = 0;
    auto take = [&](std::vector<Timed>& into) {
        uint32_t ms = (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        for(; seen < watcher.received.size(); seen++)
            into.push_back({ms, watcher.received[seen]});
    };
    take(out.prologue);
    for(auto& t : out.prologue)
        t.ms = 0;
    std::mt19937 rng(7);
    auto play_start = Clock::now();
    auto next_move = play_start;
    int step = 0;
    while(Clock::now() - play_start < std::chrono::duration<double>(LIVE_SECONDS)) {
        for(auto& b : bots)
            bot_update(*b);
        if(Clock::now() >= next_move) {
            next_move += std::chrono::milliseconds(100);
            step++;
            for(int i = 0; i < BOTS; i++) {
                PracticeBot& b = *bots[i];
                WireVec3 p = b.position;
                p.x += (float)((int)(rng() % 3) - 1) * 0.2f;
                p.y += (float)((int)(rng() % 3) - 1) * 0.2f;
                bot_move(b, p);
                // Every bot builds or digs about every three seconds and chats every twenty.
                if((step + i * 7) % 30 == 0) {
                    WireBlock c = bot_cell(b);
                    bot_block_action(b, (uint8_t)(step / 30 % 2), {c.x + 1, c.y, c.z - 3});
                }
                if((step + i * 13) % 200 == 0)
                    bot_chat(b, "holding the middle, who has the intel?");
            }
        }
        take(out.play);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    take(out.play);
    uint32_t base = out.play.empty() ? 0 : out.play.front().ms;
    for(auto& t : out.play)
        t.ms -= base;
    out.play_seconds = out.play.empty() ? 0 : out.play.back().ms / 1000.0;
    return out;
}

const Stream& live_stream(int map) {
    static Stream s[2] = {record_stream(0), record_stream(1)};
    return s[map];
}

// The live stream's steady part repeated until the demo is ten minutes long.
std::string make_ten_minute_demo(int map) {
    const Stream& s = live_stream(map);
    std::vector<uint8_t> bytes;
    DemoHeader h;
    h.map_name = "generated";
    demo_write_header(bytes, h);
    for(const Timed& t : s.prologue)
        demo_write_record(bytes, 0, t.packet.data(), t.packet.size());
    uint32_t period = (uint32_t)(s.play_seconds * 1000) + 100;
    for(uint32_t offset = 0; !s.play.empty() && offset < DEMO_SECONDS * 1000; offset += period)
        for(const Timed& t : s.play)
            demo_write_record(bytes, offset + t.ms, t.packet.data(), t.packet.size());
    std::string p = (std::filesystem::temp_directory_path() /
                     ("gm-bench-ten-minutes-" + std::to_string(map) + ".gmdemo")).string();
    FILE* f = fopen(p.c_str(), "wb");
    if(f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return p;
}

const std::string& ten_minute_demo(int map) {
    static std::string paths[2] = {make_ten_minute_demo(0), make_ten_minute_demo(1)};
    return paths[map];
}

void BM_demo_record_frame(benchmark::State& state) {
    const Stream& s = live_stream((int)state.range(0));
    if(s.play.empty()) {
        state.SkipWithError("the practice game did not start");
        return;
    }
    auto old = std::filesystem::current_path();
    auto dir = std::filesystem::temp_directory_path() / "gm-bench-demo";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    demo_record_connection("qbl://127.0.0.1:32887", 3);
    demo_record_armed = true;
    for(const Timed& t : s.prologue)
        demo_record_packet(t.packet.data(), t.packet.size(), 0);
    // Frames of 1/60 s; each takes the packets that arrived in it.
    std::vector<std::pair<size_t, size_t>> frames;
    size_t at = 0;
    for(double end = 1 / 60.0; at < s.play.size(); end += 1 / 60.0) {
        size_t first = at;
        while(at < s.play.size() && s.play[at].ms <= end * 1000)
            at++;
        frames.push_back({first, at});
    }
    size_t frame = 0;
    double now = 0;
    size_t packets = 0;
    for(auto _ : state) {
        auto [first, last] = frames[frame];
        for(size_t i = first; i < last; i++)
            demo_record_packet(s.play[i].packet.data(), s.play[i].packet.size(), now + s.play[i].ms / 1000.0);
        packets += last - first;
        demo_record_update();
        if(++frame == frames.size()) {
            frame = 0;
            now += s.play_seconds + 0.1;
        }
    }
    state.counters["packets_per_frame"] = (double)packets / (double)state.iterations();
    demo_record_disconnect();
    demo_record_armed = false;
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_demo_record_frame)->Arg(0)->Arg(1);

void BM_demo_seek_middle(benchmark::State& state) {
    const std::string& path = ten_minute_demo((int)state.range(0));
    if(live_stream((int)state.range(0)).play.empty()) {
        state.SkipWithError("no such map here");
        return;
    }
    log_level = LOG_WARN;
    network_handlers_init();
    world_init();
    demo_play_reset = [] {
        world_init();
        players_reset();
        network_session = NetworkSession{};
    };
    std::string error, warning;
    if(!demo_play_open(path.c_str(), error, warning)) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t dispatched = 0;
    for(auto _ : state) {
        demo_play_seek(0);
        dispatched = demo_play_seek(demo_play_duration() / 2);
    }
    state.counters["demo_seconds"] = demo_play_duration();
    state.counters["demo_MB"] = (double)demo_playback.file.bytes.size() / 1e6;
    state.counters["packets_to_middle"] = (double)dispatched;
    const Stream& s = live_stream((int)state.range(0));
    size_t prologue = 0, play = 0;
    for(const Timed& t : s.prologue)
        prologue += t.packet.size() + 8;
    for(const Timed& t : s.play)
        play += t.packet.size() + 8;
    state.counters["map_and_joins_kB"] = (double)prologue / 1e3;
    state.counters["game_kB_per_minute"] = s.play_seconds > 0 ? (double)play / 1e3 / s.play_seconds * 60 : 0;
    demo_play_close();
    demo_play_reset = nullptr;
}
BENCHMARK(BM_demo_seek_middle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
