#pragma once
// Demo files: every packet a server sent, with its arrival time, from the map start on, and the
// recording player's own actions in the form the server passes them on to the other players (the
// server never sends a player its own shots, tool or movement keys).
//
// Layout (little-endian):
//   "GMDEMO\r\n"                      8 bytes of magic
//   u8  format version                DEMO_FORMAT_VERSION; readers take every version up to theirs
//   u32 header length                 bytes of the fields below; later versions may append fields,
//                                     which older readers skip
//   u8  protocol version              of the recorded connection (3 or 4)
//   i64 start time                    seconds since 1970 (UTC) when the recording began
//   str client version, server address, map name     each u16 length + bytes, no terminator
// then records until the end of the file:
//   u32 time                          milliseconds since the start, never decreasing
//   u32 length                        1 .. DEMO_RECORD_MAX
//   u8  origin                        DemoOrigin (from format version 2 on; version 1 has none:
//                                     every record came from the server)
//   length bytes                      the packet, id byte first
//
// A file cut anywhere (a crash, a killed process) reads up to its last whole record.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr uint8_t DEMO_FORMAT_VERSION = 2;
constexpr size_t DEMO_MAGIC_SIZE = 8;
extern const uint8_t DEMO_MAGIC[DEMO_MAGIC_SIZE];
// ENet packets of this game stay far below; a larger length is taken as corruption.
constexpr uint32_t DEMO_RECORD_MAX = 1u << 24;
constexpr size_t DEMO_TEXT_MAX = 255;
// time, length and origin before each packet
constexpr size_t DEMO_RECORD_HEADER_SIZE = 9;

struct DemoHeader {
    uint8_t format_version = DEMO_FORMAT_VERSION;
    uint8_t protocol_version = 3;
    int64_t start_time = 0;
    std::string client_version;
    std::string server_address;
    std::string map_name;
};

enum DemoOrigin : uint8_t {
    DEMO_FROM_SERVER = 0,
    DEMO_FROM_RECORDER = 1, // sent by the recording player, as the others receive it
};

void demo_write_header(std::vector<uint8_t>& out, const DemoHeader& header);
// A record of the current format version.
void demo_write_record(std::vector<uint8_t>& out, uint32_t time_ms, const uint8_t* packet, size_t length,
                       DemoOrigin origin = DEMO_FROM_SERVER);

struct DemoRecord {
    uint32_t time_ms = 0;
    size_t offset = 0; // of the packet bytes within the file
    uint32_t length = 0;
    DemoOrigin origin = DEMO_FROM_SERVER;
};

enum DemoReadStatus {
    DEMO_OK,        // every byte was read
    DEMO_TRUNCATED, // the file ends inside a record; the records before it are kept
    DEMO_CORRUPT,   // a record breaks the format; the records before it are kept
    DEMO_BAD_MAGIC,
    DEMO_TOO_NEW,
    DEMO_BAD_HEADER,
};

struct DemoFile {
    std::vector<uint8_t> bytes;
    DemoHeader header;
    std::vector<DemoRecord> records;
    DemoReadStatus status = DEMO_BAD_HEADER;
    // A line for the player when status is not DEMO_OK.
    std::string message;

    [[nodiscard]] bool playable() const { return status <= DEMO_CORRUPT; }
    uint32_t duration_ms() const { return records.empty() ? 0 : records.back().time_ms; }
    const uint8_t* packet(const DemoRecord& r) const { return bytes.data() + r.offset; }
};

// Parses a whole file's bytes (taken over). Never fails outright: status and message say what was
// wrong, and records holds what could be read before it.
DemoFile demo_parse(std::vector<uint8_t> bytes);
const char* demo_status_text(DemoReadStatus status);

// Appends records on the calling thread into a buffer and writes full buffers on a thread of its
// own, so that a slow disk never stalls a frame. A write failure stops the recording; the owner
// polls failed() and says why.
class DemoWriter {
public:
    DemoWriter() = default;
    DemoWriter(const DemoWriter&) = delete;
    DemoWriter& operator=(const DemoWriter&) = delete;
    ~DemoWriter();

    // Creates the file and queues the header; false (with error()) when the file cannot be made.
    [[nodiscard]] bool open(const char* path, const DemoHeader& header);
    // Queues one packet. Does nothing once closed or failed.
    void add(uint32_t time_ms, const uint8_t* packet, size_t length, DemoOrigin origin = DEMO_FROM_SERVER);
    // Hands what is buffered to the writing thread.
    void flush();
    // Writes everything queued, closes the file and joins the thread.
    void close();

    [[nodiscard]] bool is_open() const { return file != nullptr; }
    [[nodiscard]] bool failed() const { return write_failed.load(); }
    std::string error() const;
    const std::string& path() const { return file_path; }
    uint64_t bytes_written() const { return written.load(); }

    // Buffered bytes that make the main thread hand a block to the writer.
    static constexpr size_t BLOCK = 64 * 1024;

private:
    void run();

    FILE* file = nullptr;
    std::string file_path;
    std::vector<uint8_t> buffer;
    std::thread thread;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::vector<std::vector<uint8_t>> queue;
    bool closing = false;
    std::atomic<bool> write_failed{false};
    std::atomic<uint64_t> written{0};
    std::string failure;
};
