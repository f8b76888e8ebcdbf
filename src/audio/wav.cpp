/*
 * Turns the bytes of a sound file into interleaved signed 16-bit samples. wav_decode_s16 has
 * read_layout check the container and note in a Layout where the format, fact and data chunks lie.
 * Very wide PCM and floats of unusual size then go to decode_by_hand; the rest is rebuilt by
 * canonical_riff as a minimal RIFF image, which libsndfile reads through the mem_ callbacks. A
 * failure comes back as an empty optional with a reason, which wav_read_s16 logs with the path.
 * Mixing to mono is a separate step left to the caller.
 */
#include "audio/wav.h"

#include "core/file.h"
#include "core/log.h"

#include <sndfile.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace {

enum : uint16_t {
    TAG_PCM = 1,
    TAG_MS_ADPCM = 2,
    TAG_FLOAT = 3,
    TAG_ALAW = 6,
    TAG_MULAW = 7,
    TAG_IMA_ADPCM = 0x11,
    TAG_EXTENSIBLE = 0xFFFE,
};

// An OpenAL buffer's length is an int of bytes; a mono buffer of this many samples still fits.
constexpr uint64_t SAMPLES_MAX = (uint64_t)INT_MAX / 2;

const uint8_t W64_RIFF[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
// Every other Wave64 identifier is its four-character code followed by these twelve bytes.
const uint8_t W64_TAIL[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// Built byte by byte, so neither alignment nor the host's byte order matters: 0x22 0x56 gives
// 0x5622, or 22050.
uint16_t le16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t le64(const uint8_t* p) {
    return (uint64_t)le32(p) | (uint64_t)le32(p + 4) << 32;
}

// What the container says, as far as the game's rules need it.
struct Layout {
    uint16_t tag = 0; // the sub-format's tag for an extensible file
    // Offsets count from the start of the file, and read_layout records a chunk only once it is
    // known to lie inside it.
    uint64_t format_offset = 0, format_size = 0;
    uint64_t fact_offset = 0, fact_size = 0; // fact_size 0: none
    int channels = 0;
    int sample_rate = 0;
    int block_align = 0;
    int bits = 0;
    uint64_t data_offset = 0;
    uint64_t data_size = 0;
};

// Returns false so that a caller can report and refuse in one statement; error may be null.
bool fail(std::string* error, const char* reason) {
    if(error)
        *error = reason;
    return false;
}

// The caller has made sure that length bytes are readable at p. The tag is stored last, after all
// the other tests have passed.
bool read_format(const uint8_t* p, uint64_t length, Layout& out, std::string* error) {
    if(length < 16)
        return fail(error, "format chunk shorter than 16 bytes");
    uint16_t tag = le16(p);
    out.channels = le16(p + 2);
    // Held to INT_MAX, since a larger rate would turn negative as an int.
    out.sample_rate = (int)std::min<uint32_t>(le32(p + 4), INT_MAX);
    out.block_align = le16(p + 12);
    out.bits = le16(p + 14);
    if(out.channels == 0 || out.sample_rate == 0 || out.block_align == 0 || out.bits == 0)
        return fail(error, "zero channel count, sample rate, block align or sample size");
    // Keeps block_align / channels at 1 or more; 1 byte for 2 channels would give samples of 0
    // bytes.
    if(out.block_align < out.channels)
        return fail(error, "block align below the channel count");
    if(tag == TAG_EXTENSIBLE) {
        // The extension size at offset 16 needs 18 bytes to be read at all, and 18 + 22 gives the
        // full 40.
        if(length < 18 || le16(p + 16) != 22 || length < 40)
            return fail(error, "extensible format whose extension is not 22 bytes");
        // The sub-format identifier starts at offset 24 and its first two bytes are the real tag.
        // A second extensible tag here falls to the default case and is refused.
        tag = le16(p + 24);
    }
    switch(tag) {
        case TAG_PCM:
        case TAG_FLOAT:
        case TAG_ALAW:
        case TAG_MULAW: break;
        case TAG_MS_ADPCM:
        case TAG_IMA_ADPCM:
            if(out.channels > 2)
                return fail(error, "ADPCM with more than two channels");
            break;
        default: return fail(error, "unsupported format tag");
    }
    out.tag = tag;
    return true;
}

// Walks the chunks of a RIFF/WAVE or Wave64 file to the data chunk, checking every size that is
// read against the file.
bool read_layout(const uint8_t* data, size_t size, Layout& out, std::string* error) {
    bool wave64;
    uint64_t pos;
    if(size >= 12 && memcmp(data, "RIFF", 4) == 0) {
        // The stated size only has to reach a minimum; the walk below is bounded by the real size
        // of the data.
        if(le32(data + 4) < 36)
            return fail(error, "RIFF size below 36");
        if(memcmp(data + 8, "WAVE", 4) != 0)
            return fail(error, "RIFF file that is not WAVE");
        wave64 = false;
        pos = 12;
    } else if(size >= 40 && memcmp(data, W64_RIFF, 16) == 0) {
        if(le64(data + 16) < 80)
            return fail(error, "Wave64 size below 80");
        if(memcmp(data + 24, "wave", 4) != 0 || memcmp(data + 28, W64_TAIL, 12) != 0)
            return fail(error, "Wave64 file that is not wave");
        wave64 = true;
        pos = 40;
    } else {
        return fail(error, "not a RIFF/WAVE or Wave64 file");
    }

    // A Wave64 chunk header is a 16-byte identifier and an 8-byte size, a RIFF one 4 and 4.
    const uint64_t header = wave64 ? 24 : 8;
    bool have_format = false;
    while(pos + header <= size) {
        const uint8_t* id = data + pos;
        uint64_t length;
        if(wave64) {
            // A Wave64 size counts its own header, unlike a RIFF one: 40 here means 16 bytes of
            // content.
            uint64_t whole = le64(data + pos + 16);
            if(whole < 24)
                return fail(error, "Wave64 chunk shorter than its header");
            length = whole - 24;
            // A chunk that shares only the first four letters gets a name that matches nothing
            // below, so it is skipped.
            if(memcmp(id + 4, W64_TAIL, 12) != 0)
                id = (const uint8_t*)"????";
        } else {
            length = le32(data + pos + 4);
        }
        const uint64_t body = pos + header;
        // Written as a subtraction because body + length could wrap with a 64-bit length; the loop
        // condition guarantees body <= size.
        const bool fits = length <= size - body;
        if(memcmp(id, "fmt ", 4) == 0) {
            if(!fits)
                return fail(error, "format chunk runs past the end of the file");
            if(!read_format(data + body, length, out, error))
                return false;
            out.format_offset = body;
            out.format_size = length;
            have_format = true;
        } else if(have_format && memcmp(id, "fact", 4) == 0 && fits && length >= 4) {
            // Only the first four bytes are kept, whatever the chunk's length, and the nonzero
            // size marks it as present.
            out.fact_offset = body;
            out.fact_size = 4;
        } else if(have_format && memcmp(id, "data", 4) == 0) {
            if(!fits)
                return fail(error, "data chunk runs past the end of the file");
            out.data_offset = body;
            out.data_size = length;
            // The first data chunk after a format chunk ends the walk; one that comes before the
            // format is passed over.
            return true;
        }
        // Ends in the error below, and also keeps length small enough that the rounding cannot
        // overflow.
        if(!fits)
            break;
        // Chunk data is padded to an even length (RIFF) or a multiple of 8 (Wave64).
        uint64_t padded = wave64 ? (length + 7) / 8 * 8 : length + (length & 1);
        // A length of 13 moves on by 14 bytes in RIFF and by 16 in Wave64. pos may end up past
        // size, which the loop condition catches.
        pos = body + padded;
    }
    return fail(error, have_format ? "no data chunk" : "no format chunk");
}

using Bytes = std::vector<uint8_t>;

// The size field holds the length without the padding byte, as RIFF asks.
void put_chunk(Bytes& b, const char* id, const uint8_t* body, uint64_t length) {
    b.insert(b.end(), id, id + 4);
    for(int i = 0; i < 4; i++)
        b.push_back((uint8_t)(length >> (8 * i)));
    b.insert(b.end(), body, body + length);
    if(length & 1)
        b.push_back(0);
}

Bytes canonical_riff(const uint8_t* data, const Layout& l) {
    Bytes b;
    // The 64 covers what is added around the contents: 12 for the file header, 24 for three chunk
    // headers, 4 for fact and up to 2 for padding, 42 in all.
    b.reserve((size_t)(l.format_size + l.data_size + 64));
    const char head[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    b.insert(b.end(), head, head + 12);
    put_chunk(b, "fmt ", data + l.format_offset, l.format_size);
    if(l.fact_size)
        put_chunk(b, "fact", data + l.fact_offset, l.fact_size);
    put_chunk(b, "data", data + l.data_offset, l.data_size);
    // The size leaves out the identifier and the size field itself, and is filled in once the
    // total is known. A 16-byte format and 100 bytes of data make 12 + 24 + 108 = 144 bytes, so
    // 136 is stored.
    const uint32_t riff = (uint32_t)(b.size() - 8);
    for(int i = 0; i < 4; i++)
        b[4 + (size_t)i] = (uint8_t)(riff >> (8 * i));
    return b;
}

// libsndfile reading from our buffer.
struct Memory {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos;
};

sf_count_t mem_length(void* user) {
    return ((Memory*)user)->size;
}
// Refuses any target outside 0 to size and leaves pos alone then. With size 100, -30 from the end
// lands on 70, and +1 from the end returns -1.
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    Memory* m = (Memory*)user;
    sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
    if(offset < -base || offset > m->size - base)
        return -1;
    m->pos = base + offset;
    return m->pos;
}
sf_count_t mem_read(void* out, sf_count_t count, void* user) {
    Memory* m = (Memory*)user;
    if(count < 0)
        return 0;
    // mem_seek and this function keep pos at or below size, so n is never negative; at the end it
    // is 0.
    sf_count_t n = std::min(count, m->size - m->pos);
    memcpy(out, m->data + m->pos, (size_t)n);
    m->pos += n;
    return n;
}
// The file is opened for reading only, but the callback table still has a slot for writing.
sf_count_t mem_write(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t mem_tell(void* user) {
    return ((Memory*)user)->pos;
}

// PCM wider than libsndfile reads (5 to 8 bytes a sample) keeps the upper 16 bits; wider PCM
// and float of other sizes decode as silence.
WavSamples decode_by_hand(const uint8_t* data, const Layout& l, int bytes_per_sample) {
    WavSamples out;
    out.channels = l.channels;
    out.sample_rate = l.sample_rate;
    // Only whole frames count: 100 bytes of stereo with 6-byte samples make 100 / 12 = 8 frames,
    // and the last 4 bytes are dropped.
    const uint64_t frames = l.data_size / (uint64_t)l.block_align;
    out.samples.assign((size_t)(frames * (uint64_t)l.channels), 0);
    if(l.tag != TAG_PCM || bytes_per_sample > 8)
        return out;
    for(uint64_t f = 0; f < frames; f++) {
        const uint8_t* frame = data + l.data_offset + f * (uint64_t)l.block_align;
        for(int c = 0; c < l.channels; c++) {
            const uint8_t* s = frame + (size_t)c * (size_t)bytes_per_sample;
            // Little-endian samples keep their highest bytes last, so a 6-byte sample gives bytes
            // 4 and 5. The caller sends PCM here only when it is wider than 4 bytes.
            out.samples[(size_t)(f * (uint64_t)l.channels) + (size_t)c] =
                (int16_t)(uint16_t)(s[bytes_per_sample - 2] | s[bytes_per_sample - 1] << 8);
        }
    }
    return out;
}

} // namespace

int16_t wav_float_to_s16(double v) {
    if(std::isnan(v))
        return 0;
    if(v < -1)
        return -32768;
    if(v > 1)
        return 32767;
    // Out-of-range values were dealt with above, since converting them to an integer would be
    // undefined. -1 gives -32768, 0.5 gives 49151 - 32768 = 16383 and 1 gives 32767.
    return (int16_t)((int32_t)std::trunc((v + 1) * 32767.5) - 32768);
}

std::optional<WavSamples> wav_decode_s16(const uint8_t* data, size_t size, std::string* error) {
    Layout l;
    if(!data || size == 0) {
        fail(error, "empty file");
        return std::nullopt;
    }
    if(!read_layout(data, size, l, error))
        return std::nullopt;

    // The width comes from the block align, not the bit count. For ADPCM a block holds many
    // samples and this number means nothing, so only the PCM and float tests use it.
    const int bytes_per_sample = l.block_align / l.channels;
    const bool odd_float = l.tag == TAG_FLOAT && bytes_per_sample != 4 && bytes_per_sample != 8;
    if((l.tag == TAG_PCM && bytes_per_sample > 4) || odd_float) {
        // Tested before decode_by_hand allocates. The product cannot wrap, because channels never
        // exceeds block_align and the result is thus at most data_size.
        if(l.data_size / (uint64_t)l.block_align * (uint64_t)l.channels > SAMPLES_MAX) {
            fail(error, "too long");
            return std::nullopt;
        }
        return decode_by_hand(data, l, bytes_per_sample);
    }

    // libsndfile reads a plain RIFF/WAVE holding only the chunks checked above, so what it
    // decodes is exactly what was checked, whichever container it came in.
    if(l.data_size > UINT32_MAX - 4096) {
        // RIFF sizes are 32 bits wide, so data close to that limit cannot be put into the image.
        fail(error, "too long");
        return std::nullopt;
    }
    const Bytes image = canonical_riff(data, l);
    // The library reads through these pointers while decoding, so image and memory are declared
    // before closer and outlive the open handle.
    Memory memory{image.data(), (sf_count_t)image.size(), 0};
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    SF_INFO info;
    // libsndfile expects the format field to be zero when opening for reading.
    memset(&info, 0, sizeof(info));
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if(!sf) {
        if(error)
            *error = sf_strerror(nullptr);
        return std::nullopt;
    }
    struct Closer {
        SNDFILE* sf;
        ~Closer() { sf_close(sf); }
    } closer{sf};

    // The buffers below are sized with l.channels while the library writes info.channels values
    // per frame, so a difference would overrun them.
    if(info.channels != l.channels || info.samplerate != l.sample_rate) {
        fail(error, "decoder disagrees with the format chunk");
        return std::nullopt;
    }
    // No coding here packs more than two samples into a byte, so the data bounds the length
    // whatever a header claims.
    const uint64_t limit = std::min<uint64_t>(l.data_size * 2 + 4096, SAMPLES_MAX);
    const uint64_t claimed = info.frames > 0 ? (uint64_t)info.frames * (uint64_t)l.channels : 0;
    // With 1000 bytes of data the limit is 6096 samples, so a header claiming 5000 stereo frames,
    // 10000 samples, is refused before anything is allocated.
    if(claimed > limit) {
        fail(error, claimed > SAMPLES_MAX ? "too long" : "frame count larger than the data");
        return std::nullopt;
    }

    WavSamples out;
    out.channels = l.channels;
    out.sample_rate = l.sample_rate;
    out.samples.resize((size_t)claimed);
    sf_count_t frames = (sf_count_t)(claimed / (uint64_t)l.channels);
    sf_count_t got = 0;
    if(l.tag == TAG_FLOAT) {
        // Floats are fetched unconverted so that wav_float_to_s16 decides the rounding and
        // clipping, not the library.
        std::vector<double> values((size_t)claimed);
        got = sf_readf_double(sf, values.data(), frames);
        for(size_t i = 0; i < (size_t)std::max<sf_count_t>(got, 0) * (size_t)l.channels; i++)
            out.samples[i] = wav_float_to_s16(values[i]);
    } else {
        got = sf_readf_short(sf, out.samples.data(), frames);
    }
    // A file cut inside its last block ends where the data ends.
    out.samples.resize((size_t)std::max<sf_count_t>(got, 0) * (size_t)l.channels);
    return out;
}

std::optional<WavSamples> wav_read_s16(const char* path) {
    std::optional<FileBuffer> file = file_try_load(path);
    if(!file) {
        log_error("Sound %s: cannot read the file", path);
        return std::nullopt;
    }
    std::string error;
    std::optional<WavSamples> wav = wav_decode_s16(file->data(), file->size(), &error);
    if(!wav)
        log_error("Sound %s: %s", path, error.c_str());
    return wav;
}

std::vector<int16_t> wav_mix_to_mono(const WavSamples& wav) {
    // Also takes the zero channels of a default WavSamples, which the division below could not.
    if(wav.channels <= 1)
        return wav.samples;
    const size_t frames = wav.frames();
    std::vector<int16_t> mono(frames);
    for(size_t f = 0; f < frames; f++) {
        int64_t sum = 0;
        for(int c = 0; c < wav.channels; c++)
            sum += wav.samples[f * (size_t)wav.channels + (size_t)c];
        // An average always fits 16 bits though the sum may not: 30000 and 30000 add to 60000 and
        // give 30000. -3 and 0 give -1.
        mono[f] = (int16_t)(sum / wav.channels);
    }
    return mono;
}
