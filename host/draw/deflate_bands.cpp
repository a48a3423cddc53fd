#include "draw/deflate_bands.h"

#include <libdeflate.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <malloc.h>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace gaugehost {

namespace {

constexpr std::size_t window = 32768;
constexpr std::size_t min_match = 4;  // what the hash looks at
constexpr std::size_t max_match = 258;
constexpr unsigned hash_bits = 15;
constexpr std::size_t hash_size = std::size_t{1} << hash_bits;
constexpr std::size_t history = 8192;
// Matches and literals a block holds before its table is written: small
// enough to follow a picture from surround to dial, large enough that the
// table's own cost (some 60 to 100 bytes) stays under a percent.
constexpr std::size_t block_items = 1 << 15;

// Waking a thread that sleeps takes half a millisecond here, as long as
// compressing a band: the idle core it waits on must be woken first, and
// the helpers woken together then wake each other one by one through the
// queue's lock. So a thread that will soon have work, or soon a result,
// watches for it a while before it sleeps: a helper until its first band
// comes (the picture is being drawn meanwhile) and briefly after each
// job, for the next picture; a caller until the helpers finish its bands.
constexpr auto first_job_watch = std::chrono::milliseconds(20);
constexpr auto next_job_watch = std::chrono::microseconds(500);
constexpr auto result_watch = std::chrono::milliseconds(20);

// Returns when `ready()` holds or `deadline` passes.
template <typename Ready>
void watch_until(std::chrono::steady_clock::time_point deadline, Ready ready) {
  for (unsigned spins = 0; !ready(); ++spins) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    // A look at the clock now and then, and a turn for the other threads
    // on a core shared with them.
    if (spins % 64 == 63) {
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::yield();
    }
  }
}

// Where band [begin, ..)'s history starts: the bytes its hash table is
// filled from before it, and the first a band laid out on its own holds.
std::size_t history_start(std::size_t begin) { return begin - std::min(begin, history); }

constexpr unsigned litlen_symbols = 286, dist_symbols = 30, codelen_symbols = 19;
constexpr unsigned end_of_block = 256;

constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> dist_base = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                     33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> dist_extra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Length 3..258 to its code less 257; 258 has a code of its own (284 with
// all its extra bits set would also say 258, which decoders may refuse).
constexpr std::array<std::uint8_t, max_match + 1> length_code_of = [] {
  std::array<std::uint8_t, max_match + 1> t{};
  for (std::size_t c = 0; c + 1 < length_base.size(); ++c)
    for (unsigned len = length_base[c]; len < length_base[c + 1]; ++len) t[len] = static_cast<std::uint8_t>(c);
  t[max_match] = 28;
  return t;
}();

// Distance 1..32768 to its code, by table as zlib does: the distance less
// one below 256, else its bits from the eighth up.
constexpr std::array<std::uint8_t, 512> dist_code_table = [] {
  std::array<std::uint8_t, 512> t{};
  for (unsigned c = 0; c < dist_base.size(); ++c)
    for (unsigned d = dist_base[c]; d < dist_base[c] + (1u << dist_extra[c]); ++d)
      t[d - 1 < 256 ? d - 1 : 256 + ((d - 1) >> 7)] = static_cast<std::uint8_t>(c);
  return t;
}();

unsigned dist_code_of(std::size_t dist) {
  const std::size_t d = dist - 1;
  return dist_code_table[d < 256 ? d : 256 + (d >> 7)];
}

std::uint32_t load32(const std::uint8_t *p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::uint64_t load64(const std::uint8_t *p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint32_t hash4(const std::uint8_t *p) { return (load32(p) * 0x9E3779B1u) >> (32 - hash_bits); }

// How many bytes from `a` and `b` agree, knowing the first `known` do, up
// to `limit`.
std::size_t match_length(const std::uint8_t *a, const std::uint8_t *b, std::size_t known, std::size_t limit) {
  std::size_t len = known;
  if constexpr (std::endian::native == std::endian::little) {
    while (len + 8 <= limit) {
      const std::uint64_t diff = load64(a + len) ^ load64(b + len);
      if (diff) return len + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
      len += 8;
    }
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

// Bits into bytes, first bit lowest, as deflate packs them: up to 56 bits
// gathered, then the whole bytes among them stored at once.
class BitWriter {
 public:
  // Room for `bytes` more, so that flush() never writes past the end.
  void reserve(std::size_t bytes) {
    if (pos_ + bytes + 8 > buf_.size()) buf_.resize(std::max(buf_.size() * 2, pos_ + bytes + 8));
  }
  // The bits gathered and not flushed stay at most 63.
  void add(std::uint64_t bits, unsigned count) {
    acc_ |= bits << count_;
    count_ += count;
  }
  void flush() {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(buf_.data() + pos_, &acc_, 8);
    } else {
      for (int i = 0; i < 8; ++i) buf_[pos_ + i] = static_cast<std::uint8_t>(acc_ >> (8 * i));
    }
    const unsigned whole = count_ / 8;
    pos_ += whole;
    acc_ >>= 8 * whole;
    count_ %= 8;
  }
  void put(std::uint32_t bits, unsigned count) {
    add(bits, count);
    flush();
  }
  // Pads with zero bits to the next byte.
  void align() {
    if (count_ % 8) count_ += 8 - count_ % 8;
    flush();
  }
  // Only when aligned.
  void bytes(const std::uint8_t *data, std::size_t size) {
    std::memcpy(buf_.data() + pos_, data, size);
    pos_ += size;
  }
  std::vector<std::uint8_t> take() {
    buf_.resize(pos_);
    return std::move(buf_);
  }

 private:
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;
  std::uint64_t acc_ = 0;
  unsigned count_ = 0;
};

struct Code {
  std::uint16_t bits = 0;  // reversed, ready for BitWriter::put
  std::uint8_t length = 0;
};

// The lengths of a Huffman code for `freq`, none longer than `limit`. At
// least two symbols get a code, as inflaters expect of every table. When
// the best code runs too long, the counts are halved (none below one) and
// the code built again: all counts equal give a code of the fewest bits,
// well within the limit for these alphabets, so this ends.
void code_lengths(const std::uint32_t *freq, unsigned n, unsigned limit, std::uint8_t *lengths) {
  std::array<std::uint32_t, litlen_symbols> weight{};
  unsigned used = 0;
  for (unsigned s = 0; s < n; ++s) used += (weight[s] = freq[s]) != 0;
  for (unsigned s = 0; used < 2; ++s)
    if (!weight[s]) weight[s] = 1, ++used;
  for (;;) {
    std::array<std::uint16_t, litlen_symbols> symbol;
    unsigned k = 0;
    for (unsigned s = 0; s < n; ++s)
      if (weight[s]) symbol[k++] = static_cast<std::uint16_t>(s);
    std::sort(symbol.begin(), symbol.begin() + k, [&](std::uint16_t a, std::uint16_t b) {
      return weight[a] != weight[b] ? weight[a] < weight[b] : a < b;
    });
    // Two queues: leaves by weight, and the joined nodes, which come out in
    // order of weight by themselves. Node m's children are below m.
    std::array<std::uint32_t, 2 * litlen_symbols> w;
    std::array<std::uint16_t, 2 * litlen_symbols> parent, depth;
    for (unsigned i = 0; i < k; ++i) w[i] = weight[symbol[i]];
    unsigned leaf = 0, joined = k;
    for (unsigned m = k; m < 2 * k - 1; ++m) {
      const auto lightest = [&] { return leaf < k && (joined >= m || w[leaf] <= w[joined]) ? leaf++ : joined++; };
      const unsigned a = lightest(), b = lightest();
      w[m] = w[a] + w[b];
      parent[a] = parent[b] = static_cast<std::uint16_t>(m);
    }
    depth[2 * k - 2] = 0;
    unsigned longest = 0;
    for (unsigned i = 2 * k - 2; i-- > 0;) {
      depth[i] = static_cast<std::uint16_t>(depth[parent[i]] + 1);
      if (i < k) longest = std::max<unsigned>(longest, depth[i]);
    }
    if (longest <= limit) {
      std::fill(lengths, lengths + n, 0);
      for (unsigned i = 0; i < k; ++i) lengths[symbol[i]] = static_cast<std::uint8_t>(depth[i]);
      return;
    }
    for (unsigned s = 0; s < n; ++s)
      if (weight[s]) weight[s] = (weight[s] + 1) / 2;
  }
}

// The canonical code of the lengths (RFC 1951, 3.2.2).
void canonical_codes(const std::uint8_t *lengths, unsigned n, Code *codes) {
  std::array<unsigned, 16> count{}, next{};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  unsigned code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) next[bits] = code = (code + count[bits - 1]) << 1;
  for (unsigned s = 0; s < n; ++s) {
    const unsigned len = lengths[s];
    codes[s] = {};
    if (!len) continue;
    const unsigned c = next[len]++;
    unsigned reversed = 0;
    for (unsigned i = 0; i < len; ++i) reversed |= ((c >> i) & 1) << (len - 1 - i);
    codes[s] = {static_cast<std::uint16_t>(reversed), static_cast<std::uint8_t>(len)};
  }
}

// A match is its length, distance and distance code in one item, a
// literal its byte.
constexpr std::uint32_t match_flag = 1u << 31;
std::uint32_t match_item(std::size_t len, std::size_t dist, unsigned dist_code) {
  return match_flag | dist_code << 25 | static_cast<std::uint32_t>(len << 16) | static_cast<std::uint32_t>(dist);
}

// Compresses one band at a time; keeps its tables between bands, but
// starts each band afresh, so that a band's bytes never depend on which
// bands went before it on this thread.
class BandCompressor {
 public:
  // Neither table is cleared here: each band clears the hash table before
  // it fills it, and a block writes its items before it reads them.
  BandCompressor()
      : head_(std::make_unique_for_overwrite<std::uint32_t[]>(hash_size)),
        items_(std::make_unique_for_overwrite<std::uint32_t[]>(block_items)) {}

  // Touches the memory a band of a picture uses: the hash table, the items
  // such a band fills (a quarter of its bytes at most, as a rule), the
  // buffer a band is laid out in, and room in this thread's heap for the
  // compressed bytes. A page's first touch costs some 4 us here; a helper
  // that warms up while the picture is being drawn takes those off the
  // time to the file.
  void warm() {
    std::fill_n(head_.get(), hash_size, 0);
    std::fill_n(items_.get(), std::min(block_items, deflate_band_bytes / 4), 0);
    laid_out_.resize(history + deflate_band_bytes);
    // Freed at once, the block stays with this thread's heap for the
    // compressed bands to come.
    if (void *room = std::malloc(deflate_band_bytes)) {
      std::memset(room, 0, deflate_band_bytes);
      asm volatile("" : : "r"(room) : "memory");  // kept, though never read
      std::free(room);
    }
  }

  // A buffer to lay a band out in, with its history, kept between bands.
  std::vector<std::uint8_t> &laid_out() { return laid_out_; }

  // data[begin, end) as deflate blocks, none final, ending on a byte with
  // an empty stored block; matches reach back into data[.., begin) up to
  // the window.
  std::vector<std::uint8_t> compress(const std::uint8_t *data, std::size_t size, RowLayout layout,
                                     std::size_t begin, std::size_t end) {
    out_ = BitWriter();
    out_.reserve((end - begin) / 2 + 1024);
    // The table starts with the 8 KiB before the band, as if the band's
    // compressor had come from there: a few rows to match across the seam
    // (the whole window would cost a band half again as much, for a
    // percent). Positions are kept `window` + 1 past the history's start,
    // so that an empty entry (0) always lies out of reach.
    const std::size_t base = history_start(begin);
    const auto index = [&](std::size_t p) { return static_cast<std::uint32_t>(p - base + window + 1); };
    std::fill_n(head_.get(), hash_size, 0);
    for (std::size_t q = base; q < begin && q + min_match <= size; ++q) head_[hash4(data + q)] = index(q);
    near_ = {};
    std::size_t nears = 0;
    for (const std::size_t d : {layout.pixel, layout.row})
      if (d > 0 && d <= window) near_[nears++] = d;

    std::size_t p = begin;
    do {
      const std::size_t block_begin = p;
      p = parse_block(data, p, end, index(p));
      write_block(data + block_begin, p - block_begin);
    } while (p < end);
    // An empty stored block: the band ends on a byte, the stream goes on.
    out_.reserve(16);
    out_.put(0, 3);
    out_.align();
    const std::uint8_t empty[4] = {0, 0, 0xFF, 0xFF};
    out_.bytes(empty, 4);
    return out_.take();
  }

 private:
  // Matches and literals from `p` on, into a new block's items and counts,
  // until the block is full or the band ends; where it stopped. `at_p` is
  // p's index in the hash table.
  std::size_t parse_block(const std::uint8_t *data, std::size_t p, std::size_t end, std::uint32_t at_p) {
    // Restricted locals: the compiler would otherwise reload each through
    // `this` after every store of an item.
    std::uint32_t *__restrict head = head_.get();
    std::uint32_t *__restrict items = items_.get();
    std::uint32_t *__restrict litlen_freq = litlen_freq_.data();
    std::uint32_t *__restrict dist_freq = dist_freq_.data();
    std::fill_n(litlen_freq, litlen_symbols, 0);
    std::fill_n(dist_freq, dist_symbols, 0);
    const std::uint32_t index_offset = at_p - static_cast<std::uint32_t>(p);
    const std::array<std::size_t, 2> near = near_;
    std::size_t n = 0;
    for (; p + min_match <= end && n < block_items; ++n) {
      const std::uint32_t h = hash4(data + p), here = static_cast<std::uint32_t>(p) + index_offset;
      const std::uint32_t four = load32(data + p);
      const std::size_t limit = std::min(max_match, end - p);
      std::size_t len = 0, dist = here - head[h];
      head[h] = here;
      if (dist <= window && load32(data + p - dist) == four)
        len = match_length(data + p - dist, data + p, min_match, limit);
      // The pixel to the left and the one above, when the table's choice
      // is shorter: on a picture most long matches lie there.
      for (const std::size_t d : near) {
        if (d == 0 || d > p || len == limit || load32(data + p - d) != four) continue;
        const std::size_t l = match_length(data + p - d, data + p, min_match, limit);
        if (l > len) len = l, dist = d;
      }
      if (len) {
        ++litlen_freq[257 + length_code_of[len]];
        const unsigned dc = dist_code_of(dist);
        ++dist_freq[dc];
        items[n] = match_item(len, dist, dc);
        // The match's next three places go in the table too: they find
        // most of the matches that skipping them would lose, at a fraction
        // of the cost of every place.
        for (std::size_t q = p + 1; q < p + 4 && q + min_match <= end; ++q)
          head[hash4(data + q)] = static_cast<std::uint32_t>(q) + index_offset;
        p += len;
      } else {
        ++litlen_freq[data[p]];
        items[n] = data[p];
        ++p;
      }
    }
    for (; p < end && n < block_items; ++n, ++p) {
      ++litlen_freq[data[p]];
      items[n] = data[p];
    }
    count_ = n;
    return p;
  }

  // The block's items under one dynamic table, or `raw` stored when that
  // is shorter (noise).
  void write_block(const std::uint8_t *raw, std::size_t raw_size) {
    litlen_freq_[end_of_block] = 1;
    std::array<std::uint8_t, litlen_symbols + dist_symbols> lengths;
    code_lengths(litlen_freq_.data(), litlen_symbols, 15, lengths.data());
    code_lengths(dist_freq_.data(), dist_symbols, 15, lengths.data() + litlen_symbols);
    unsigned hlit = litlen_symbols, hdist = dist_symbols;
    while (hlit > 257 && !lengths[hlit - 1]) --hlit;
    while (hdist > 1 && !lengths[litlen_symbols + hdist - 1]) --hdist;
    // The two tables' lengths as one run-length coded sequence.
    std::array<std::uint8_t, litlen_symbols + dist_symbols> seq;
    std::copy_n(lengths.begin(), hlit, seq.begin());
    std::copy_n(lengths.begin() + litlen_symbols, hdist, seq.begin() + hlit);
    struct Token {
      std::uint8_t symbol, extra;
    };
    std::array<Token, litlen_symbols + dist_symbols> tokens;
    unsigned ntokens = 0;
    std::array<std::uint32_t, codelen_symbols> cl_freq{};
    const auto token = [&](unsigned symbol, unsigned extra) {
      tokens[ntokens++] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(extra)};
      ++cl_freq[symbol];
    };
    for (unsigned i = 0, total = hlit + hdist; i < total;) {
      const unsigned len = seq[i];
      unsigned run = 1;
      while (i + run < total && seq[i + run] == len) ++run;
      i += run;
      if (len == 0) {
        for (; run >= 11; run -= std::min(run, 138u)) token(18, std::min(run, 138u) - 11);
        if (run >= 3) token(17, run - 3), run = 0;
      } else {
        token(len, 0), --run;
        for (; run >= 3; run -= std::min(run, 6u)) token(16, std::min(run, 6u) - 3);
      }
      for (; run > 0; --run) token(len, 0);
    }
    std::array<std::uint8_t, codelen_symbols> cl_lengths;
    code_lengths(cl_freq.data(), codelen_symbols, 7, cl_lengths.data());
    static constexpr std::array<std::uint8_t, codelen_symbols> cl_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
    unsigned hclen = codelen_symbols;
    while (hclen > 4 && !cl_lengths[cl_order[hclen - 1]]) --hclen;
    static constexpr std::array<std::uint8_t, codelen_symbols> cl_extra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                          0, 0, 0, 0, 0, 0, 2, 3, 7};

    std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * hclen;
    for (unsigned t = 0; t < ntokens; ++t) bits += cl_lengths[tokens[t].symbol] + cl_extra[tokens[t].symbol];
    for (unsigned s = 0; s < litlen_symbols; ++s) bits += std::uint64_t{litlen_freq_[s]} * lengths[s];
    for (unsigned c = 0; c < 29; ++c) bits += std::uint64_t{litlen_freq_[257 + c]} * length_extra[c];
    for (unsigned c = 0; c < dist_symbols; ++c)
      bits += std::uint64_t{dist_freq_[c]} * (lengths[litlen_symbols + c] + dist_extra[c]);
    const std::size_t stored_blocks = (raw_size + 65534) / 65535;
    if (bits >= 8 * (raw_size + 5 * stored_blocks + 1)) {
      write_stored(raw, raw_size);
      return;
    }

    std::array<Code, litlen_symbols> litlen;
    std::array<Code, dist_symbols> dist;
    std::array<Code, codelen_symbols> cl;
    canonical_codes(lengths.data(), litlen_symbols, litlen.data());
    canonical_codes(lengths.data() + litlen_symbols, dist_symbols, dist.data());
    canonical_codes(cl_lengths.data(), codelen_symbols, cl.data());
    out_.reserve(static_cast<std::size_t>(bits / 8) + 16);
    out_.put(0b100, 3);  // not final, dynamic table
    out_.put(hlit - 257, 5);
    out_.put(hdist - 1, 5);
    out_.put(hclen - 4, 4);
    for (unsigned i = 0; i < hclen; ++i) out_.put(cl_lengths[cl_order[i]], 3);
    for (unsigned t = 0; t < ntokens; ++t) {
      const Token tk = tokens[t];
      out_.put(cl[tk.symbol].bits, cl[tk.symbol].length);
      if (cl_extra[tk.symbol]) out_.put(tk.extra, cl_extra[tk.symbol]);
    }
    // Each length's code and extra bits as one piece.
    std::array<std::uint32_t, max_match + 1> length_bits;
    std::array<std::uint8_t, max_match + 1> length_count;
    for (unsigned len = 3; len <= max_match; ++len) {
      const unsigned c = length_code_of[len];
      const Code code = litlen[257 + c];
      length_bits[len] = code.bits | (len - length_base[c]) << code.length;
      length_count[len] = static_cast<std::uint8_t>(code.length + length_extra[c]);
    }
    // At most 7 bits left over, 15 + 5 for the length, 15 + 13 for the
    // distance: a match fits the 63 bits between flushes. The writer is
    // a local meanwhile, so that its state stays in registers.
    BitWriter out = std::move(out_);
    const std::uint32_t *items = items_.get();
    for (std::size_t i = 0, n = count_; i < n; ++i) {
      const std::uint32_t item = items[i];
      if (!(item & match_flag)) {
        out.add(litlen[item].bits, litlen[item].length);
      } else {
        const unsigned len = (item >> 16) & 0x1FF, d = item & 0xFFFF, dc = (item >> 25) & 0x1F;
        out.add(length_bits[len], length_count[len]);
        out.add(dist[dc].bits | (d - dist_base[dc]) << dist[dc].length, dist[dc].length + dist_extra[dc]);
      }
      out.flush();
    }
    out_ = std::move(out);
    out_.put(litlen[end_of_block].bits, litlen[end_of_block].length);
  }

  void write_stored(const std::uint8_t *raw, std::size_t size) {
    out_.reserve(size + 5 * ((size + 65534) / 65535) + 8);
    for (std::size_t at = 0; at < size;) {
      const std::size_t n = std::min<std::size_t>(size - at, 65535);
      out_.put(0, 3);  // not final, stored
      out_.align();
      const std::uint8_t header[4] = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n), std::uint8_t(~n >> 8)};
      out_.bytes(header, 4);
      out_.bytes(raw + at, n);
      at += n;
    }
  }

  std::unique_ptr<std::uint32_t[]> head_;  // hash_size entries
  std::array<std::size_t, 2> near_{};  // RowLayout's distances within the window
  std::unique_ptr<std::uint32_t[]> items_;  // block_items entries
  std::size_t count_ = 0;
  std::array<std::uint32_t, litlen_symbols> litlen_freq_{};
  std::array<std::uint32_t, dist_symbols> dist_freq_{};
  BitWriter out_;
  std::vector<std::uint8_t> laid_out_;
};

// The Adler-32 of two pieces one after the other, from each piece's own
// and the second's length: A sums the bytes after a 1, and B sums A after
// every byte, so the second piece's B is short n2 times the first's A less 1.
std::uint32_t adler32_joined(std::uint32_t first, std::uint32_t second, std::size_t second_size) {
  constexpr std::uint64_t mod = 65521;
  const std::uint64_t a1 = first & 0xFFFF, b1 = first >> 16, a2 = second & 0xFFFF, b2 = second >> 16;
  const std::uint64_t a = (a1 + a2 + mod - 1) % mod;
  const std::uint64_t b = (b1 + b2 + (second_size % mod) * ((a1 + mod - 1) % mod)) % mod;
  return static_cast<std::uint32_t>(b << 16 | a);
}

// Bytes held in memory, compressed where they lie.
class BytesSource final : public BandSource {
 public:
  BytesSource(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  std::size_t size() const override { return size_; }
  void fill(std::size_t from, std::size_t to, std::uint8_t *out) const override {
    std::copy(data_ + from, data_ + to, out);
  }
  const std::uint8_t *bytes() const override { return data_; }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
};

// One call's bands, claimed one at a time by the calling thread and by
// whichever helpers are free; shared, so that a helper still holding it
// after the last band is done keeps it alive (it no longer reads the
// source then: it only finds no band left to claim).
struct BandJob {
  const BandSource &source;
  std::size_t size;
  RowLayout layout;
  std::size_t bands;
  std::atomic<std::size_t> next{0};
  std::vector<std::vector<std::uint8_t>> compressed;
  std::vector<std::uint32_t> adlers;  // each band's own
  std::vector<std::exception_ptr> errors;
  std::mutex mutex;
  std::condition_variable all_done;
  std::atomic<std::size_t> done{0};  // changed under `mutex`

  BandJob(const BandSource &s, RowLayout l)
      : source(s), size(s.size()), layout(l),
        bands(std::max<std::size_t>(1, (size + deflate_band_bytes - 1) / deflate_band_bytes)), compressed(bands),
        adlers(bands), errors(bands) {}

  // Compresses bands until none is left to claim. A source that is not in
  // memory as bytes lays out each band, with the history its matches may
  // reach back into, in a buffer the thread keeps: the band comes out as it
  // would from the whole laid out at once.
  void run(BandCompressor &compressor) {
    std::vector<std::uint8_t> &laid_out = compressor.laid_out();
    for (std::size_t b; (b = next.fetch_add(1)) < bands;) {
      const std::size_t begin = band_begin(b), end = band_end(b);
      try {
        // `bytes` holds the source from `origin` on: all of it, or the
        // band and its history laid out here.
        const std::uint8_t *bytes = source.bytes();
        std::size_t origin = 0, held = size;
        if (!bytes) {
          origin = history_start(begin);
          held = end - origin;
          laid_out.resize(held);
          source.fill(origin, end, laid_out.data());
          bytes = laid_out.data();
        }
        compressed[b] = compressor.compress(bytes, held, layout, begin - origin, end - origin);
        adlers[b] = libdeflate_adler32(1, bytes + (begin - origin), end - begin);
      } catch (...) {
        errors[b] = std::current_exception();
      }
      const std::lock_guard lock(mutex);
      if (++done == bands) all_done.notify_all();
    }
  }

  std::size_t band_begin(std::size_t b) const { return b * deflate_band_bytes; }
  std::size_t band_end(std::size_t b) const { return std::min(size, (b + 1) * deflate_band_bytes); }

  void wait() {
    watch_until(std::chrono::steady_clock::now() + result_watch, [&] { return done.load() == bands; });
    std::unique_lock lock(mutex);
    all_done.wait(lock, [&] { return done == bands; });
  }
};

// Three threads (fewer on a smaller machine) kept for the life of the
// process: starting a thread costs some 100 us here, a tenth of what a
// picture's compression takes. The live panel encodes from several threads
// at once; each caller works on its own bands, and the helpers on the
// oldest call with bands left, so a caller never waits for a helper to be
// free. Never destroyed: at exit its threads are still waiting for work.
class BandHelpers {
 public:
  static BandHelpers &instance(std::size_t warm_heap_bytes = 0) {
    static BandHelpers *helpers = new BandHelpers(warm_heap_bytes);
    return *helpers;
  }

  void offer(const std::shared_ptr<BandJob> &job) {
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(job);
      queued_.store(queue_.size());
    }
    work_.notify_all();
  }

  // Takes a job whose bands are all claimed off the queue.
  void withdraw(const std::shared_ptr<BandJob> &job) {
    const std::lock_guard lock(mutex_);
    std::erase(queue_, job);
    queued_.store(queue_.size());
  }

  // A warm compressor for the first calling thread, made by a helper once
  // its own is warm: so that the caller's band, too, runs on memory
  // touched before. Null until then, and once taken.
  std::unique_ptr<BandCompressor> take_spare() {
    const std::lock_guard lock(mutex_);
    return std::move(spare_);
  }

 private:
  explicit BandHelpers(std::size_t warm_heap_bytes) {
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned count = std::clamp(cores, 1u, 4u) - 1;
    if (warm_heap_bytes > 0 && count > 0) {
      // Blocks of a picture's size from the heap, not mapped apiece, and
      // memory freed kept for the next: else the block touched here would
      // go back to the system when freed.
      mallopt(M_MMAP_THRESHOLD, 32 << 20);
      mallopt(M_TRIM_THRESHOLD, 64 << 20);
      heap_block_ = std::malloc(warm_heap_bytes);
      heap_bytes_ = heap_block_ ? warm_heap_bytes : 0;
    }
    spare_maker_ = std::min(count, 2u) - 1;
    // The helpers take no signals, whatever the thread that first needed
    // them took: a process that waits for its stop signal in one thread
    // (the live panel) must never have it land in a helper.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    for (unsigned i = 0; i < count; ++i) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::system_error &) {
        // The callers manage with fewer; with none, nobody touches the block.
        if (i == 0) {
          std::free(heap_block_);
          heap_block_ = nullptr;
        }
        break;
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  void serve() {
    const unsigned index = started_.fetch_add(1);
    if (index == 0 && heap_block_) {
      std::memset(heap_block_, 0, heap_bytes_);
      asm volatile("" : : "r"(heap_block_) : "memory");  // kept, though never read
      std::free(heap_block_);
    }
    std::unique_ptr<BandCompressor> compressor;
    try {
      compressor = std::make_unique<BandCompressor>();
      compressor->warm();
    } catch (const std::bad_alloc &) {
      return;
    }
    if (index == spare_maker_) {
      try {
        auto spare = std::make_unique<BandCompressor>();
        spare->warm();
        const std::lock_guard lock(mutex_);
        spare_ = std::move(spare);
      } catch (const std::bad_alloc &) {
        // the caller makes its own
      }
    }
    auto watch_end = std::chrono::steady_clock::now() + first_job_watch;
    for (;;) {
      watch_until(watch_end, [&] { return queued_.load() > 0; });
      std::shared_ptr<BandJob> job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !queue_.empty(); });
        job = queue_.front();
      }
      job->run(*compressor);
      withdraw(job);
      watch_end = std::chrono::steady_clock::now() + next_job_watch;
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::shared_ptr<BandJob>> queue_;
  std::atomic<std::size_t> queued_{0};  // queue_.size(), to watch without the lock
  std::atomic<unsigned> started_{0};
  unsigned spare_maker_ = 0;  // the helper that makes the spare: not the one warming the heap, if two or more
  std::unique_ptr<BandCompressor> spare_;
  // A block of the starting thread's heap that the first helper touches
  // and frees, for that thread's next blocks.
  void *heap_block_ = nullptr;
  std::size_t heap_bytes_ = 0;
};

}  // namespace

void start_deflate_helpers(std::size_t warm_heap_bytes) { BandHelpers::instance(warm_heap_bytes); }

std::vector<std::uint8_t> zlib_compress_bands(const BandSource &source, RowLayout layout, bool helpers) {
  const auto job = std::make_shared<BandJob>(source, layout);
  // Each thread keeps its compressor's tables (some 330 KB) between calls.
  thread_local std::unique_ptr<BandCompressor> compressor;
  if (helpers && job->bands > 1) {
    BandHelpers &pool = BandHelpers::instance();
    if (!compressor) compressor = pool.take_spare();
    if (!compressor) compressor = std::make_unique<BandCompressor>();
    pool.offer(job);
    job->run(*compressor);
    pool.withdraw(job);
    job->wait();
  } else {
    if (!compressor) compressor = std::make_unique<BandCompressor>();
    job->run(*compressor);
  }
  for (const std::exception_ptr &e : job->errors)
    if (e) std::rethrow_exception(e);

  std::size_t total = 2 + 2 + 4;
  for (const auto &c : job->compressed) total += c.size();
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // fastest; the check bits make 0x7801 a multiple of 31
  for (const auto &c : job->compressed) out.insert(out.end(), c.begin(), c.end());
  out.push_back(0x03);  // an empty final block under the fixed table
  out.push_back(0x00);
  std::uint32_t adler = 1;  // of no bytes
  for (std::size_t b = 0; b < job->bands; ++b)
    adler = adler32_joined(adler, job->adlers[b], job->band_end(b) - job->band_begin(b));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
  return out;
}

std::vector<std::uint8_t> zlib_compress_bands(const std::uint8_t *data, std::size_t size, RowLayout layout,
                                              bool helpers) {
  return zlib_compress_bands(BytesSource(data, size), layout, helpers);
}

}  // namespace gaugehost
