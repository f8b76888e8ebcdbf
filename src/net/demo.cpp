/*
 * Encodes and decodes demo files field by field and writes them to disk from a background thread.
 * demo_write_header and demo_write_record append to a byte vector, and demo_parse walks the same
 * layout back, keeping offsets into the bytes it took over instead of copying packets. In
 * DemoWriter, open starts the worker, add fills a buffer that belongs to the calling thread, flush
 * moves that buffer into the shared queue, and close lets the worker drain the queue before
 * joining it. While the worker runs, the mutex covers the queue, the closing flag and the failure
 * text.
 */
#include "net/demo.h"

#include "core/byte_cursor.h"
#include "core/platform.h"

#include <cerrno>
#include <cstring>

const uint8_t DEMO_MAGIC[DEMO_MAGIC_SIZE] = {'G', 'M', 'D', 'E', 'M', 'O', '\r', '\n'};

namespace {

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for(int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

// Text is cut to DEMO_TEXT_MAX bytes before its length is written, so a header made here stays
// within the limit get_text enforces.
void put_text(std::vector<uint8_t>& out, const std::string& text) {
    size_t n = text.size() < DEMO_TEXT_MAX ? text.size() : DEMO_TEXT_MAX;
    put_u16(out, (uint16_t)n);
    out.insert(out.end(), text.begin(), text.begin() + (ptrdiff_t)n);
}

bool get_text(ByteCursor& c, std::string& out) {
    uint16_t n = (uint16_t)(c.u8() | c.u8() << 8);
    if(n > DEMO_TEXT_MAX)
        return false;
    // Null when the header has fewer than n bytes left; out is then unchanged and demo_parse
    // reports a bad header.
    const uint8_t* p = c.take(n);
    if(!p)
        return false;
    out.assign((const char*)p, n);
    return true;
}

} // namespace

void demo_write_header(std::vector<uint8_t>& out, const DemoHeader& h) {
    out.insert(out.end(), DEMO_MAGIC, DEMO_MAGIC + DEMO_MAGIC_SIZE);
    out.push_back(DEMO_FORMAT_VERSION);
    // Built apart because their total size goes in front of them. With three empty strings that is
    // 1 + 8 + 3 * 2 = 15 bytes.
    std::vector<uint8_t> fields;
    fields.push_back(h.protocol_version);
    uint64_t t = (uint64_t)h.start_time;
    put_u32(fields, (uint32_t)t);
    put_u32(fields, (uint32_t)(t >> 32));
    put_text(fields, h.client_version);
    put_text(fields, h.server_address);
    put_text(fields, h.map_name);
    put_u32(out, (uint32_t)fields.size());
    out.insert(out.end(), fields.begin(), fields.end());
}

void demo_write_record(std::vector<uint8_t>& out, uint32_t time_ms, const uint8_t* packet, size_t length,
                       DemoOrigin origin) {
    // Time, length and origin take 4 + 4 + 1 = 9 bytes, the DEMO_RECORD_HEADER_SIZE that readers
    // step over; a 5-byte packet takes 14 in all.
    put_u32(out, time_ms);
    put_u32(out, (uint32_t)length);
    out.push_back(origin);
    out.insert(out.end(), packet, packet + length);
}

const char* demo_status_text(DemoReadStatus status) {
    switch(status) {
    case DEMO_OK: return "complete";
    case DEMO_TRUNCATED: return "the file is cut short; it plays up to its last whole packet";
    case DEMO_CORRUPT: return "a damaged record; it plays up to the packet before it";
    case DEMO_BAD_MAGIC: return "not a demo file";
    case DEMO_TOO_NEW: return "made by a newer version of the game";
    case DEMO_BAD_HEADER: return "its header is damaged";
    }
    return "unknown";
}

DemoFile demo_parse(std::vector<uint8_t> bytes) {
    DemoFile f;
    f.bytes = std::move(bytes);
    // Moves f out as the result, so every use has to return at once; f holds nothing useful
    // afterwards.
    auto fail = [&](DemoReadStatus s) {
        f.status = s;
        f.message = demo_status_text(s);
        return std::move(f);
    };
    ByteCursor c(f.bytes.data(), f.bytes.size());
    const uint8_t* magic = c.take(DEMO_MAGIC_SIZE);
    if(!magic || memcmp(magic, DEMO_MAGIC, DEMO_MAGIC_SIZE) != 0)
        return fail(DEMO_BAD_MAGIC);
    f.header.format_version = c.u8();
    if(!c.ok() || f.header.format_version == 0)
        return fail(DEMO_BAD_HEADER);
    // Checked before the header length is read, so nothing after the version byte of a newer file
    // is interpreted.
    if(f.header.format_version > DEMO_FORMAT_VERSION)
        return fail(DEMO_TOO_NEW);
    uint32_t header_length = c.u32();
    const uint8_t* fields = c.take(header_length);
    if(!fields)
        return fail(DEMO_BAD_HEADER);
    // A second cursor confined to the header fields. The outer one already stands at the first
    // record, so fields appended by a later version are skipped unread.
    ByteCursor h(fields, header_length);
    f.header.protocol_version = h.u8();
    uint64_t lo = h.u32(), hi = h.u32();
    f.header.start_time = (int64_t)(lo | hi << 32);
    if(!h.ok() || !get_text(h, f.header.client_version) || !get_text(h, f.header.server_address) ||
       !get_text(h, f.header.map_name))
        return fail(DEMO_BAD_HEADER);

    f.status = DEMO_OK;
    uint32_t last_time = 0;
    const bool has_origin = f.header.format_version >= 2;
    const size_t record_header = has_origin ? DEMO_RECORD_HEADER_SIZE : 8;
    while(!c.at_end()) {
        if(c.remaining() < record_header) {
            f.status = DEMO_TRUNCATED;
            break;
        }
        uint32_t time_ms = c.u32();
        uint32_t length = c.u32();
        uint8_t origin = has_origin ? c.u8() : (uint8_t)DEMO_FROM_SERVER;
        // Tested before the skip below, so an absurd length counts as damage and not as a cut
        // file. Equal times are allowed; only a step backwards is refused.
        if(length == 0 || length > DEMO_RECORD_MAX || time_ms < last_time || origin > DEMO_FROM_RECORDER) {
            f.status = DEMO_CORRUPT;
            break;
        }
        // An index into f.bytes rather than a pointer, so it stays valid when the DemoFile is
        // moved.
        size_t offset = c.pos;
        if(!c.skip(length)) {
            f.status = DEMO_TRUNCATED;
            break;
        }
        f.records.push_back({time_ms, offset, length, (DemoOrigin)origin});
        last_time = time_ms;
    }
    if(f.status != DEMO_OK)
        f.message = demo_status_text(f.status);
    return f;
}

DemoWriter::~DemoWriter() { close(); }

bool DemoWriter::open(const char* path, const DemoHeader& header) {
    close();
    write_failed = false;
    written = 0;
    failure.clear();
    file = platform_fopen(path, "wb");
    if(!file) {
        failure = strerror(errno);
        write_failed = true;
        return false;
    }
    file_path = path;
    closing = false;
    buffer.clear();
    demo_write_header(buffer, header);
    // Started only once file and closing are set, because run reads both.
    thread = std::thread([this] { run(); });
    // Sends the header off at once instead of waiting for a full block.
    flush();
    return true;
}

void DemoWriter::add(uint32_t time_ms, const uint8_t* packet, size_t length, DemoOrigin origin) {
    if(!file || write_failed || length == 0 || length > DEMO_RECORD_MAX)
        return;
    demo_write_record(buffer, time_ms, packet, length, origin);
    if(buffer.size() >= BLOCK)
        flush();
}

void DemoWriter::flush() {
    if(!file || buffer.empty())
        return;
    {
        std::lock_guard<std::mutex> g(lock);
        queue.push_back(std::move(buffer));
    }
    // A moved-from vector has an unspecified state; clearing makes it a known empty buffer for the
    // next add.
    buffer.clear();
    wake.notify_one();
}

void DemoWriter::close() {
    if(!file)
        return;
    // Has to come before closing is set: run leaves only when closing is set and the queue is
    // empty, so this last block is still written.
    flush();
    {
        std::lock_guard<std::mutex> g(lock);
        closing = true;
    }
    wake.notify_one();
    if(thread.joinable())
        thread.join();
    // Closed after the join, since the worker writes to the same handle. Closing can itself report
    // an error, which is kept only if no earlier one was.
    if(fclose(file) != 0 && !write_failed) {
        std::lock_guard<std::mutex> g(lock);
        failure = strerror(errno);
        write_failed = true;
    }
    file = nullptr;
    queue.clear();
}

std::string DemoWriter::error() const {
    std::lock_guard<std::mutex> g(lock);
    return failure;
}

void DemoWriter::run() {
    std::unique_lock<std::mutex> g(lock);
    for(;;) {
        wake.wait(g, [this] { return closing || !queue.empty(); });
        if(queue.empty() && closing)
            return;
        std::vector<std::vector<uint8_t>> blocks;
        // Takes all waiting blocks in one go and then releases the lock, so flush never waits for
        // the disk.
        blocks.swap(queue);
        g.unlock();
        // After a failure later blocks are still taken but dropped, so the queue empties and close
        // can finish.
        bool ok = !write_failed;
        int err = 0;
        for(const auto& b : blocks) {
            if(!ok)
                break;
            // Flushed after each block, so a crash of the game loses no block already counted in
            // written.
            if(fwrite(b.data(), 1, b.size(), file) != b.size() || fflush(file) != 0) {
                err = errno;
                ok = false;
            } else {
                written += b.size();
            }
        }
        g.lock();
        if(!ok && !write_failed) {
            // The first reason is the one kept; EIO stands in when the failed write left errno at
            // zero.
            failure = strerror(err ? err : EIO);
            write_failed = true;
        }
    }
}
