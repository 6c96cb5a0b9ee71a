// Binary values left in the file a document was loaded from (file_values.h).
#include "file_values.h"

#include "base/base64.h"
#include "base/error.h"
#include "base/file_system.h"
#include "base/memory.h"
#include "fast_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if JOTWICK_HAVE_XXHASH
// Debian's xxHash, compiled into this file alone: its XXH3 digests a value's
// text at memory speed, so checking a value costs next to nothing beside reading it.
#define XXH_INLINE_ALL
#include <xxhash.h>
#endif

namespace jotwick::xml::detail {

#if JOTWICK_XXHASH_AVX2
// file_values_avx2.cpp: XXH3_64bits_update on `state`, an XXH3_state_t, with AVX2.
void AddToDigestAvx2(void* state, const char* data, std::size_t size) noexcept;
#endif

namespace {

#if JOTWICK_HAVE_XXHASH
// The base64 alphabet, without the padding.
constexpr auto kAlphabet = [] {
    std::array<bool, 256> table{};
    for (const char c :
         std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

constexpr std::size_t kPiece = kLeavingPiece;
// The largest piece that a value's text is read again in, for a save, which
// writes it as it comes. The size of those writes decides how the kernel keeps
// the new file, and so how fast it is read back by a mapping. Measured with
// `set` on a log of 1 GB, then a mapping of it: 256 KB pieces took 1.1 to 1.3 s
// and left a file mapped in 0.13 s; 1 MB, 1.1 to 1.2 s and 0.06 to 0.07 s;
// 4 MB, 3.0 to 3.7 s (larger folios are dearer to come by) and 0.02 to 0.03 s.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

class Digest {
public:
    Digest() noexcept { Restart(); }
    void Restart() noexcept { (void)XXH3_64bits_reset(&m_state); }
    void Add(const char* data, std::size_t size) noexcept {
#if JOTWICK_XXHASH_AVX2
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) {
            AddToDigestAvx2(&m_state, data, size);
            return;
        }
#endif
        (void)XXH3_64bits_update(&m_state, data, size);
    }
    std::uint64_t Value() const noexcept { return XXH3_64bits_digest(&m_state); }

private:
    XXH3_state_t m_state{};
};

// A value's text is digested a chunk at a time (kDigestChunk): each chunk,
// then the digests of the chunks in turn.
class ValueDigest {
public:
    ValueDigest() noexcept = default;
    void Restart() noexcept {
        m_chunk.Restart();
        m_inChunk = 0;
        m_chunks.Restart();
    }
    void Add(const char* data, std::size_t size) noexcept {
        while (size > 0) {
            const std::size_t n = std::min(size, kDigestChunk - m_inChunk);
            m_chunk.Add(data, n);
            m_inChunk += n;
            data += n;
            size -= n;
            if (m_inChunk == kDigestChunk) AddChunk(m_chunk.Value());
        }
    }
    // How far the text is into its last chunk: 0 where a whole chunk may be added.
    std::size_t InChunk() const noexcept { return m_inChunk; }
    // The digest of a whole chunk, taken elsewhere.
    void AddChunk(std::uint64_t digest) noexcept {
        m_chunks.Add(Bytes(digest).data(), 8);
        m_chunk.Restart();
        m_inChunk = 0;
    }
    // Goes on in a chunk whose first `length` characters `chunk` has taken.
    void Continue(const Digest& chunk, std::size_t length) noexcept {
        m_chunk = chunk;
        m_inChunk = length;
    }
    std::uint64_t Value() const noexcept {
        if (m_inChunk == 0) return m_chunks.Value();
        Digest all = m_chunks;
        all.Add(Bytes(m_chunk.Value()).data(), 8);
        return all.Value();
    }

private:
    // The digest's bytes, least significant first, on every processor.
    static std::array<char, 8> Bytes(std::uint64_t digest) noexcept {
        std::array<char, 8> bytes{};
        for (std::size_t i = 0; i < 8; ++i)
            bytes[i] = static_cast<char>(digest >> (8 * i));
        return bytes;
    }

    Digest m_chunk;
    std::size_t m_inChunk = 0;
    Digest m_chunks;
};
#endif

} // namespace

ValueFile::ValueFile(std::unique_ptr<fs::InputFile> file) noexcept : m_file(std::move(file)) {}

ValueFile::~ValueFile() = default;

void ValueFile::RaiseChanged() const {
    errors::Raise(errors::kPathFileAccess, u"File changed since it was loaded: " + m_file->Path());
}

#if JOTWICK_HAVE_XXHASH

bool CanLeaveValues() noexcept { return true; }

namespace {

// Reads the pieces of a value's text one ahead of their use, and takes their
// digest, on a thread of its own: a save then reads the old file while it
// writes the new one, and takes little more than the write (`jotwick set` on a
// log of 1 GB holding a 750 MB file, bench_load's median: 0.93 s reading in
// turn, beside 0.64 s for writing and syncing as much; 0.85 s reading ahead,
// beside 0.70 s; 0.79 s with the digest taken here too, beside 0.72 s).
// Pieces come in order; what the read raises comes out of Next.
class ReadAhead {
public:
    // `digest` is the digest that the text must have: where it has not, its
    // last piece comes empty, as a piece of a file cut short comes short.
    ReadAhead(fs::InputFile& file, std::uint64_t offset, std::uint64_t length, std::size_t size,
              std::uint64_t digest)
        : m_file(file), m_offset(offset), m_length(length), m_size(size), m_digest(digest) {
        for (auto& buffer : m_buffers)
            buffer.reset(new char[size]);
        m_thread = std::thread([this] { Run(); });
    }
    ~ReadAhead() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next piece, as read (short when the file was); valid until the next call.
    std::string_view Next() {
        std::unique_lock lock(m_mutex);
        if (m_taken > 0) {
            --m_filled; // the piece handed out last is free again
            m_changed.notify_all();
        }
        m_changed.wait(lock, [this] { return m_filled > 0 || m_failure; });
        if (m_filled == 0) std::rethrow_exception(m_failure);
        const std::size_t slot = m_taken++ % kBuffers;
        return {m_buffers[slot].get(), m_got[slot]};
    }

private:
    static constexpr std::size_t kBuffers = 2;

    void Run() noexcept {
        // The digest is taken here too, so that the user of the pieces only uses them.
        ValueDigest digest;
        for (std::uint64_t done = 0, index = 0; done < m_length; ++index) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || m_filled < kBuffers; });
                if (m_stop) return;
            }
            const std::size_t slot = index % kBuffers;
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_size, m_length - done));
            std::size_t got = 0;
            std::exception_ptr failure;
            try {
                got = m_file.ReadAt(m_offset + done, {m_buffers[slot].get(), wanted});
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure && got == wanted) {
                digest.Add(m_buffers[slot].get(), got);
                if (done + wanted == m_length && digest.Value() != m_digest) got = 0;
            }
            const std::lock_guard lock(m_mutex);
            if (failure) {
                m_failure = failure;
                m_changed.notify_all();
                return;
            }
            m_got[slot] = got;
            ++m_filled;
            m_changed.notify_all();
            if (got < wanted) return; // the text does not hold: Read finds it so
            done += wanted;
        }
    }

    fs::InputFile& m_file; // only ReadAt, which reads at an offset of its own
    const std::uint64_t m_offset;
    const std::uint64_t m_length;
    const std::size_t m_size;
    const std::uint64_t m_digest;
    std::unique_ptr<char[]> m_buffers[kBuffers];
    std::size_t m_got[kBuffers] = {};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_filled = 0; // pieces read and not yet given back
    std::size_t m_taken = 0;  // pieces handed out
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace

void ValueFile::Read(const FileValue& value, std::size_t most,
                     const std::function<void(std::string_view)>& piece) const {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::size_t>(most, 4), std::min<std::uint64_t>(value.length, kCopyPiece)));
    // Each piece is checked as it is read; the last is handed on only once the
    // digest of all has held.
    if (value.length <= size) {
        std::unique_ptr<char[]> buffer(new char[size]);
        const std::size_t wanted = static_cast<std::size_t>(value.length);
        if (m_file->ReadAt(value.offset, {buffer.get(), wanted}) != wanted) RaiseChanged();
        ValueDigest digest;
        digest.Add(buffer.get(), wanted);
        if (digest.Value() != value.digest) RaiseChanged();
        piece({buffer.get(), wanted});
        return;
    }
    ReadAhead ahead(*m_file, value.offset, value.length, size, value.digest);
    for (std::uint64_t done = 0; done < value.length;) {
        const std::string_view text = ahead.Next();
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, value.length - done));
        if (text.size() != wanted) RaiseChanged();
        done += wanted;
        piece(text);
    }
}

ByteBuffer ValueFile::Decode(const FileValue& value) const {
    // Decoded as it is read: the value is held once, as its bytes.
    if (value.bytes > SIZE_MAX / 2) throw std::bad_alloc();
    const auto size = static_cast<std::size_t>(value.bytes);
    ByteBuffer bytes;
    (void)bytes.Reserve(size);
    DecodePieces(value, [this, &bytes, size](std::span<const std::uint8_t> piece) {
        if (piece.size() > size - bytes.size()) RaiseChanged();
        std::memcpy(bytes.data() + bytes.size(), piece.data(), piece.size());
        bytes.Grow(piece.size());
    });
    if (bytes.size() != size) RaiseChanged();
    return bytes;
}

void ValueFile::DecodePieces(
    const FileValue& value, const std::function<void(std::span<const std::uint8_t>)>& piece) const {
    std::unique_ptr<std::uint8_t[]> bytes(
        new std::uint8_t[base64::Decoder::MaxDecodedLength(kPiece)]);
    base64::Decoder decoder;
    Read(value, kPiece, [&](std::string_view text) {
        std::size_t written = 0;
        if (!decoder.Feed(text, bytes.get(), written)) RaiseChanged();
        if (written > 0) piece({bytes.get(), written});
    });
    if (!decoder.Finish()) RaiseChanged();
}

std::string_view ValueFile::Text(std::uint64_t offset, std::uint32_t length,
                                 std::uint64_t digest) const {
    if (offset < m_windowAt || offset - m_windowAt > m_windowSize ||
        length > m_windowSize - (offset - m_windowAt)) {
        // Onward from the window, as a save or a walk reads texts, a whole piece;
        // anywhere else a page or two, so that texts asked for in any order cost
        // no more than their own reads.
        const std::uint64_t windowEnd = m_windowAt + m_windowSize;
        const bool onward = m_windowSize > 0 && offset >= windowEnd && offset - windowEnd < kPiece;
        const std::uint64_t from = onward ? offset : offset & ~std::uint64_t{4095};
        const std::size_t size = std::max<std::size_t>(
            onward ? kPiece : std::size_t{8192}, static_cast<std::size_t>(offset - from) + length);
        m_windowSize = 0; // empty until the read is in
        if (size > m_windowCapacity) {
            m_window.reset();
            m_windowCapacity = 0;
            m_window.reset(new char[size]);
            m_windowCapacity = size;
        }
        m_windowAt = from;
        m_windowSize = m_file->ReadAt(from, {m_window.get(), size});
        if (m_windowSize < static_cast<std::size_t>(offset - from) + length) RaiseChanged();
    }
    const std::string_view text(m_window.get() + (offset - m_windowAt), length);
    if (XXH3_64bits(text.data(), text.size()) != digest) RaiseChanged();
    return text;
}

namespace {

// The first '>' in [p, end), or `end`. Most tags are short: one look at
// their first 16 bytes costs less than a call.
const char* FindTagEnd(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    if (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto found =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('>'))));
        if (found != 0) return p + __builtin_ctz(found);
        p += 16;
    }
#endif
    const void* found = std::memchr(p, '>', static_cast<std::size_t>(end - p));
    return found == nullptr ? end : static_cast<const char*>(found);
}

// True when [p, end) starts with 16 characters of the base64 alphabet (or
// with nothing else before its end): how a value's text starts, where a text
// of words soon has a blank.
bool StartsLikeAValue(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    if (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // c in [low, low + n): (c - low - 128) < n - 128, compared signed.
        const auto in = [](__m128i c, int low, int n) {
            return _mm_cmplt_epi8(_mm_sub_epi8(c, _mm_set1_epi8(static_cast<char>(low + 128))),
                                  _mm_set1_epi8(static_cast<char>(n - 128)));
        };
        const __m128i letter = in(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26);
        const __m128i digit = in(bytes, '0', 10);
        const __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')));
        return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), sign)) == 0xFFFF;
    }
#endif
    const std::size_t most = std::min<std::size_t>(16, static_cast<std::size_t>(end - p));
    for (std::size_t i = 0; i < most; ++i) {
        if (!kAlphabet[static_cast<unsigned char>(p[i])]) return false;
    }
    return true;
}

// The length of the character data at the start of [p, end) that a load may
// leave in its file: characters that stand for themselves and need no line
// end normalised, so no '<', '&', CR or other control character but tab and
// LF, no "]]>", and only valid UTF-8 of XML characters.
std::size_t PlainRun(const char* p, const char* end, TextScanner scan) noexcept {
    const char* at = p;
    for (;;) {
        at = scan(at, end);
        if (at == end) break;
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x80) {
            const std::size_t n = XmlCharLength(at, end);
            if (n == 0) break;
            at += n;
        } else if (c == ']' && end - at >= 3 && !(at[1] == ']' && at[2] == '>')) {
            ++at;
        } else {
            break;
        }
    }
    return static_cast<std::size_t>(at - p);
}

// The most processors that a long value's text is checked on at once: a log
// of 1 GB, one plain read of which took 0.07 s, was checked in 0.16 s on one,
// 0.09 s on two, 0.05 s on four and 0.03 s on eight.
constexpr unsigned kMostCheckers = 8;

// The processors that this thread may run on.
unsigned Processors() noexcept {
#if defined(_WIN32)
    return 1; // ReadAt moves the file's position there: one reader at a time
#else
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
#endif
}

// The run of base64 alphabet characters (no padding) that starts at `from` in
// the file, the start of a chunk (kDigestChunk) of a value's text, up to the
// first other character or the file's end.
struct AlphabetChunks {
    std::uint64_t length = 0;           // its characters
    std::vector<std::uint64_t> digests; // of its whole chunks
    Digest rest;                        // of the characters after them
    char last[4] = {};                  // its last characters, up to four, at the end
};

// Takes the characters of `count` into `last`, which holds the last four of a run.
void TakeLast(char (&last)[4], const char* characters, std::size_t count) noexcept {
    if (count >= 4) {
        std::memcpy(last, characters + count - 4, 4);
    } else {
        std::memmove(last, last + count, 4 - count);
        std::memcpy(last + 4 - count, characters, count);
    }
}

// Reads and checks the run at `from` (see AlphabetChunks), its chunks on as
// many processors as there are (up to kMostCheckers), each reading its own
// from the file, so that every byte stays in the cache of the processor that
// checks it. `file` counts each whole chunk as read as soon as it and those
// before it are, and is left where the run ends. Raises what reading raised
// for the chunks up to the run's end; errors beyond it are of no account.
AlphabetChunks CheckAlphabetChunks(fs::InputFile& file, std::uint64_t from) {
    const std::uint64_t size = file.Size();
    const std::size_t count =
        static_cast<std::size_t>((size - from + kDigestChunk - 1) / kDigestChunk);
    struct Chunk {
        std::uint64_t digest = 0;
        std::size_t length = 0; // characters of the run in it
        char last[4] = {};
        std::atomic<bool> whole{false}; // all of it is the run's, and checked
    };
    std::unique_ptr<Chunk[]> chunks(new Chunk[count]);
    struct Checker {
        std::unique_ptr<char[]> buffer{new char[kPiece]};
        Digest digest;
        std::size_t ended = SIZE_MAX; // the chunk where it found the run's end
        Digest endedDigest;
        std::exception_ptr failure;
    };
    const unsigned checkers =
        std::max(1u, std::min(Processors(),
                              static_cast<unsigned>(std::min<std::size_t>(count, kMostCheckers))));
    std::vector<Checker> all(checkers);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> end{count}; // the first chunk found to end the run
    const auto ends = [&end](std::size_t chunk) noexcept {
        std::size_t seen = end.load();
        while (chunk < seen && !end.compare_exchange_weak(seen, chunk)) {
        }
    };
    std::size_t counted = 0; // whole chunks counted as read
    const auto check = [&](Checker& checker, bool counting) noexcept {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count || index > end.load()) return;
            Chunk& chunk = chunks[index];
            const std::uint64_t offset = from + std::uint64_t{index} * kDigestChunk;
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(kDigestChunk, size - offset));
            checker.digest.Restart();
            try {
                while (chunk.length < length) {
                    if (index > end.load(std::memory_order_relaxed)) return; // past the run
                    const std::size_t wanted = std::min(kPiece, length - chunk.length);
                    const std::size_t got =
                        file.ReadAt(offset + chunk.length, {checker.buffer.get(), wanted});
                    const std::size_t n = base64::AlphabetRun({checker.buffer.get(), got});
                    checker.digest.Add(checker.buffer.get(), n);
                    TakeLast(chunk.last, checker.buffer.get(), n);
                    chunk.length += n;
                    if (n < wanted) break;
                }
            } catch (...) {
                checker.failure = std::current_exception();
                checker.ended = index;
                ends(index);
                return;
            }
            if (chunk.length == kDigestChunk) {
                chunk.digest = checker.digest.Value();
                chunk.whole.store(true, std::memory_order_release);
            } else {
                checker.ended = index;
                checker.endedDigest = checker.digest;
                ends(index);
            }
            if (counting) {
                // Whole chunks from the first on are the run's for certain.
                for (; counted < count && chunks[counted].whole.load(std::memory_order_acquire);
                     ++counted)
                    file.Skip(kDigestChunk);
            }
        }
    };
    {
        std::vector<std::thread> threads;
        threads.reserve(checkers - 1); // so that only starting a thread can fail below
        try {
            for (unsigned i = 1; i < checkers; ++i)
                threads.emplace_back([&check, &checker = all[i]] { check(checker, false); });
        } catch (const std::system_error&) {
            // As many as could start; this one checks the rest.
        }
        check(all[0], true);
        for (std::thread& thread : threads)
            thread.join();
    }
    const std::size_t last = end.load();
    AlphabetChunks run;
    run.digests.reserve(last);
    for (std::size_t i = 0; i < last; ++i)
        run.digests.push_back(chunks[i].digest);
    run.length = std::uint64_t{last} * kDigestChunk;
    if (last > 0) std::memcpy(run.last, chunks[last - 1].last, 4);
    if (last < count) {
        for (Checker& checker : all) {
            if (checker.ended != last) continue;
            if (checker.failure) std::rethrow_exception(checker.failure);
            run.rest = checker.endedDigest;
        }
        run.length += chunks[last].length;
        TakeLast(run.last, chunks[last].last + 4 - std::min<std::size_t>(4, chunks[last].length),
                 std::min<std::size_t>(4, chunks[last].length));
    }
    file.Skip(run.length - std::uint64_t{counted} * kDigestChunk);
    return run;
}

} // namespace

LeavingRead ReadLeavingValues(std::u16string_view fileName, std::size_t least) {
    least = std::max<std::size_t>(least, 16);
    const TextScanner scan = ScannerFor(Scan::Best);
    auto file = std::make_unique<fs::InputFile>(fileName);
    if (file->Size() > SIZE_MAX / 2) throw std::bad_alloc();
    LeavingRead result;
    // Room for the whole file and a piece, each piece made resident as it is
    // read: the pages of what is left in the file are never touched.
    result.input = ByteBuffer(static_cast<std::size_t>(file->Size()) + kPiece);
    ByteBuffer& out = result.input;
    // Room for as many texts as the file can hold ('>', kLeastText characters,
    // '<' each), up to a bound: the pages are taken only as they are filled,
    // and the lists are never copied as they grow.
    const std::size_t texts =
        std::min<std::size_t>(static_cast<std::size_t>(file->Size()) / (kLeastText + 2), 1 << 22);
    result.texts.reserve(texts);
    result.textDigests.reserve(texts);
    // The block, where it lies: a local, so that the compiler need not read it
    // again after every byte written (the block does not move, as it has room
    // for the whole file).
    char* base = reinterpret_cast<char*>(out.data());
    const auto at = [&base](std::size_t i) { return base + i; };

    // A piece is read where the block ends, and what is kept of it is moved
    // down as it is settled: the block is final below `kept`, [kept, pending)
    // is free, and from `pending` on lie the piece's bytes as read, the byte at
    // i being the file's i + shift. Each byte is moved once, however many
    // values and texts a piece leaves out.
    enum class Mode {
        Looking, // for the next '>', from which a run of character data may start
        InValue, // through a run of base64 text that started at `runAt`
        InText,  // through a run of other character data that started at `runAt`
    };
    Mode mode = Mode::Looking;
    std::uint64_t shift = 0;
    std::size_t kept = 0;
    std::size_t pending = 0;
    const auto settle = [&](std::size_t until) {
        const std::size_t size = until - pending;
        if (kept != pending) std::memmove(at(kept), at(pending), size);
        kept += size;
        pending = until;
    };
    std::size_t textScan = 0; // in InText, where the run is to be read on from
    // The run: where it starts in the block and in the file; for a value, its
    // length so far with its padding, and, once it is `least` long
    // (`leaving`: only its first four characters are kept from then on), its
    // digest and last four characters.
    bool leaving = false;
    std::size_t runAt = 0;
    std::uint64_t runOffset = 0;
    std::uint64_t runLength = 0;
    int padding = 0;
    char last[4] = {};
    ValueDigest digest;
    // Where the last text left out ends in the file; texts are no longer left
    // out once the gap to the next would not fit LeftText, or once there are
    // as many as the records can number.
    std::uint64_t textsEnd = 0;
    bool leavingTexts = true;

    std::size_t resident = 0; // the block is resident up to here
    for (;;) {
        const std::size_t start = out.size();
        char* const piece = reinterpret_cast<char*>(out.Reserve(kPiece));
        base = reinterpret_cast<char*>(out.data());
        if (start + kPiece > resident) {
            // Only what was never resident: the pages of a piece that a value
            // was read into are taken again for the next one.
            resident = std::max(resident, start);
            memory::Prefault(at(resident), start + kPiece - resident);
            resident = start + kPiece;
        }
        // A value's text is read in pieces that end where its chunks do; a long
        // one is checked on from a chunk's start by all processors at once. All
        // that was read since it started is its text.
        std::size_t wanted = kPiece;
        if (mode == Mode::InValue && leaving && padding == 0) {
            const std::uint64_t from = runOffset + runLength;
            if (digest.InChunk() == 0 && from <= file->Size() &&
                file->Size() - from >= 2 * kDigestChunk) {
                const AlphabetChunks chunks = CheckAlphabetChunks(*file, from);
                for (const std::uint64_t chunk : chunks.digests)
                    digest.AddChunk(chunk);
                digest.Continue(chunks.rest,
                                static_cast<std::size_t>(chunks.length % kDigestChunk));
                const auto taken =
                    static_cast<std::size_t>(std::min<std::uint64_t>(4, chunks.length));
                TakeLast(last, chunks.last + 4 - taken, taken);
                runLength += chunks.length;
            }
            wanted = kPiece - digest.InChunk() % kPiece;
        }
        const std::size_t got = file->Read({piece, wanted});
        if (got == 0) break;
        out.Grow(got);
        // A run that goes on from the last piece is still unsettled.
        const bool running = mode == Mode::InText || (mode == Mode::InValue && !leaving);
        kept = pending = running ? runAt : start;
        std::size_t r = mode == Mode::InText ? textScan : start; // the next byte to look at
        const std::size_t end = start + got;
        while (r < end) {
            if (mode == Mode::Looking) {
                r = static_cast<std::size_t>(FindTagEnd(at(r), at(end)) - base);
                if (r == end) break;
                ++r;
                if (r < end && *at(r) == '<') continue; // no run: one tag after another
                mode = StartsLikeAValue(at(r), at(end)) ? Mode::InValue : Mode::InText;
                leaving = false;
                runAt = r;
                runOffset = r + shift;
                runLength = 0;
                padding = 0;
                continue;
            }
            if (mode == Mode::InText) {
                r += PlainRun(at(r), at(end), scan);
                if (r == end) {
                    if (r - runAt <= kPiece) break; // it may go on in the next piece
                    mode = Mode::Looking;           // too long to leave
                    break;
                }
                // A character or "]]>" that the piece may have cut is read again with the next.
                if (end - r < 4 && static_cast<unsigned char>(*at(r)) >= 0x80) break;
                if (end - r < 3 && *at(r) == ']') break;
                mode = Mode::Looking;
                const std::size_t length = r - runAt;
                if (*at(r) != '<' || length < kLeastText || length > kPiece || !leavingTexts)
                    continue;
                if (runOffset - textsEnd > UINT32_MAX || result.texts.size() == kMostLeftTexts) {
                    leavingTexts = false;
                    continue;
                }
                result.texts.push_back({static_cast<std::uint32_t>(runOffset - textsEnd),
                                        static_cast<std::uint32_t>(length)});
                result.textDigests.push_back(XXH3_64bits(at(runAt), length));
                textsEnd = runOffset + length;
                // The mark stands for it: the rest of the piece follows the mark.
                *at(runAt) = kLeftTextMark;
                settle(runAt + 1);
                pending = r;
                shift = textsEnd - r; // the '<' after it
                continue;
            }
            std::size_t n = 0;
            if (padding == 0) n = base64::AlphabetRun({at(r), end - r});
            if (n == 0 && *at(r) == '=' && padding < 2 && runLength > 0) {
                ++padding;
                n = 1;
            }
            if (n > 0) {
                if (leaving) {
                    digest.Add(at(r), n);
                    TakeLast(last, at(r), n);
                }
                r += n;
                runLength += n;
                if (!leaving && runLength >= least) {
                    // All of it so far lies in the block, from runAt.
                    leaving = true;
                    digest.Restart();
                    digest.Add(at(runAt), static_cast<std::size_t>(runLength));
                    std::memcpy(last, at(runAt + runLength - 4), 4);
                }
                continue;
            }
            // The base64 text ends before the byte at r. A short one that
            // ends the run stays (it may be a small value); one that goes on
            // is the start of some other text.
            if (!leaving) {
                mode = *at(r) == '<' ? Mode::Looking : Mode::InText;
                continue;
            }
            mode = Mode::Looking;
            if (*at(r) != '<' || runLength % 4 != 0 || !base64::IsCanonical({last, 4})) return {};
            // Its first four characters stand for it: the rest of the piece follows them.
            settle(runAt + 4);
            result.values.push_back(
                {kept - 4, {runOffset, runLength, digest.Value(), runLength / 4 * 3 - padding}});
            pending = r;
            shift = runOffset + runLength - r; // the '<' after it
            leaving = false;
        }
        // What the piece keeps goes down to the settled part; a value being
        // left out keeps its first four characters alone.
        const std::size_t moved = pending - kept;
        settle(mode == Mode::InValue && leaving ? runAt + 4 : end);
        if (mode != Mode::Looking) runAt -= moved;
        textScan = r - moved;
        shift += moved;
        out.Truncate(kept);
    }
    if (mode == Mode::InValue && leaving) return {};
    out.Shrink();
    result.usable = true;
    if (!result.values.empty() || !result.texts.empty())
        result.file = std::make_shared<const ValueFile>(std::move(file));
    return result;
}

#else // no digest in this build: nothing is left in a file

bool CanLeaveValues() noexcept { return false; }

void ValueFile::Read(const FileValue&, std::size_t,
                     const std::function<void(std::string_view)>&) const {
    RaiseChanged();
}

ByteBuffer ValueFile::Decode(const FileValue&) const { RaiseChanged(); }

std::string_view ValueFile::Text(std::uint64_t, std::uint32_t, std::uint64_t) const {
    RaiseChanged();
}

void ValueFile::DecodePieces(const FileValue&,
                             const std::function<void(std::span<const std::uint8_t>)>&) const {
    RaiseChanged();
}

LeavingRead ReadLeavingValues(std::u16string_view, std::size_t) { return {}; }

#endif

} // namespace jotwick::xml::detail
