// Decoder for gzip files holding a DEFLATE stream, for compressed cartridge
// images held whole in memory.
#include "loader/loader.h"

#include <array>

namespace
{

// Output history for back-references; kept between calls.
std::array<uint8_t, 32768> inflate_window;
int inflate_wpos;

// Output of one stream is held to the largest cartridge image: anything
// longer is damaged or hostile, and a small file can expand a thousandfold.
constexpr long max_output = 512L * 16384;

struct bitstream {
	const uint8_t *data;
	long bits; // input length in bits
	long pos;  // next bit
	bool bad;  // a read ran past the end
	long out;  // bytes produced
};

// n bits (at most 16), least significant first. Past the end: 0 and bad.
int getbits(bitstream &s, int n)
{
	if (s.pos + n > s.bits) {
		s.bad = true;
		return 0;
	}
	int v = 0;
	for (int i = 0; i < n; i++, s.pos++)
		v |= ((s.data[s.pos >> 3] >> (s.pos & 7)) & 1) << i;
	return v;
}

// Canonical code: how many codes of each length, and the symbols in code
// order (ascending code, ties by ascending symbol).
struct huffman {
	std::array<uint16_t, 16> count;
	std::array<uint16_t, 288> symbol;
};

// Rejects over-subscribed length sets; incomplete ones are allowed (a
// single distance code is legal) and fail only when a missing code is read.
bool huff_build(huffman &h, const uint8_t *lengths, int n)
{
	h.count.fill(0);
	for (int i = 0; i < n; i++)
		h.count[lengths[i]]++;
	h.count[0] = 0;
	int left = 1;
	for (int len = 1; len < 16; len++) {
		left = 2 * left - h.count[len];
		if (left < 0)
			return false;
	}
	std::array<uint16_t, 16> next{};
	for (int len = 1; len < 15; len++)
		next[len + 1] = next[len] + h.count[len];
	for (int i = 0; i < n; i++)
		if (lengths[i])
			h.symbol[next[lengths[i]]++] = static_cast<uint16_t>(i);
	return true;
}

// One symbol, the code read most significant bit first; -1 when no code
// matches or the input ends inside the code.
int huff_decode(bitstream &s, const huffman &h)
{
	int code = 0, first = 0, index = 0;
	for (int len = 1; len < 16; len++) {
		code |= getbits(s, 1);
		if (s.bad)
			return -1;
		int n = h.count[len];
		if (code - first < n)
			return h.symbol[index + code - first];
		index += n;
		first = (first + n) << 1;
		code <<= 1;
	}
	return -1;
}

struct code_base {
	std::array<uint16_t, 30> base;
	std::array<uint8_t, 30> extra;
};

// Match lengths 3-258 for symbols 257-285: four symbols per extra-bit
// count after the first eight, and 285 alone meaning 258.
constexpr code_base length_codes = [] {
	code_base t{};
	int base = 3;
	for (int i = 0; i < 28; i++) {
		t.extra[i] = static_cast<uint8_t>(i < 8 ? 0 : (i - 4) / 4);
		t.base[i] = static_cast<uint16_t>(base);
		base += 1 << t.extra[i];
	}
	t.base[28] = 258;
	return t;
}();

// Distances 1-32768 for symbols 0-29: two symbols per extra-bit count
// after the first four.
constexpr code_base distance_codes = [] {
	code_base t{};
	int base = 1;
	for (int i = 0; i < 30; i++) {
		t.extra[i] = static_cast<uint8_t>(i < 4 ? 0 : (i - 2) / 2);
		t.base[i] = static_cast<uint16_t>(base);
		base += 1 << t.extra[i];
	}
	return t;
}();

static_assert(length_codes.base[27] == 227 && length_codes.extra[27] == 5);
static_assert(distance_codes.base[29] == 24577 && distance_codes.extra[29] == 13);

// False once the stream has produced more than it may.
bool emit(bitstream &s, int byte, void (*out)(int))
{
	if (s.out >= max_output)
		return false;
	s.out++;
	inflate_window[inflate_wpos] = static_cast<uint8_t>(byte);
	inflate_wpos = (inflate_wpos + 1) & 0x7FFF;
	out(byte);
	return true;
}

int inflate_codes(bitstream &s, const huffman &lit, const huffman &dist, void (*out)(int))
{
	for (;;) {
		int sym = huff_decode(s, lit);
		if (sym < 0)
			return -1;
		if (sym < 256) {
			if (!emit(s, sym, out))
				return -1;
			continue;
		}
		if (sym == 256)
			return 0;
		sym -= 257;
		if (sym >= 29)
			return -1;
		int length = length_codes.base[sym] + getbits(s, length_codes.extra[sym]);
		int dsym = huff_decode(s, dist);
		if (dsym < 0 || dsym >= 30)
			return -1;
		int distance = distance_codes.base[dsym] + getbits(s, distance_codes.extra[dsym]);
		if (s.bad)
			return -1;
		while (length--)
			if (!emit(s, inflate_window[(inflate_wpos - distance) & 0x7FFF], out))
				return -1;
	}
}

int inflate_stored(bitstream &s, void (*out)(int))
{
	s.pos = (s.pos + 7) & ~7L;
	int len = getbits(s, 16);
	getbits(s, 16); // NLEN, not checked
	if (s.bad)
		return -1;
	while (len--) {
		int byte = getbits(s, 8);
		if (s.bad || !emit(s, byte, out))
			return -1;
	}
	return 0;
}

int inflate_fixed(bitstream &s, void (*out)(int))
{
	static constexpr auto lengths = [] {
		std::array<uint8_t, 318> l{};
		for (int i = 0; i < 288; i++)
			l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
		for (int i = 288; i < 318; i++)
			l[i] = 5;
		return l;
	}();
	huffman lit, dist;
	huff_build(lit, lengths.data(), 288);
	huff_build(dist, lengths.data() + 288, 30);
	return inflate_codes(s, lit, dist, out);
}

int inflate_dynamic(bitstream &s, void (*out)(int))
{
	static constexpr std::array<uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
	                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};
	int hlit = getbits(s, 5) + 257;
	int hdist = getbits(s, 5) + 1;
	int hclen = getbits(s, 4) + 4;
	std::array<uint8_t, 19> cllen{};
	for (int i = 0; i < hclen; i++)
		cllen[order[i]] = static_cast<uint8_t>(getbits(s, 3));
	huffman clcode;
	if (s.bad || !huff_build(clcode, cllen.data(), 19))
		return -1;

	// Literal/length and distance lengths as one run: repeats may cross.
	std::array<uint8_t, 288 + 32> lengths{};
	int total = hlit + hdist;
	for (int n = 0; n < total;) {
		int sym = huff_decode(s, clcode);
		if (sym < 0)
			return -1;
		if (sym < 16) {
			lengths[n++] = static_cast<uint8_t>(sym);
			continue;
		}
		uint8_t value = 0;
		int repeat;
		if (sym == 16) {
			if (n == 0)
				return -1;
			value = lengths[n - 1];
			repeat = 3 + getbits(s, 2);
		} else if (sym == 17) {
			repeat = 3 + getbits(s, 3);
		} else {
			repeat = 11 + getbits(s, 7);
		}
		if (s.bad || n + repeat > total)
			return -1;
		while (repeat--)
			lengths[n++] = value;
	}
	huffman lit, dist;
	if (!huff_build(lit, lengths.data(), hlit) ||
	    !huff_build(dist, lengths.data() + hlit, hdist))
		return -1;
	return inflate_codes(s, lit, dist, out);
}

// Skips bytes up to and including a zero byte.
void skip_text(bitstream &s)
{
	while (getbits(s, 8) != 0 && !s.bad) {
	}
}

int gzip_header(bitstream &s)
{
	int id1 = getbits(s, 8);
	int id2 = getbits(s, 8);
	int cm = getbits(s, 8);
	if (s.bad || id1 != 0x1F || id2 != 0x8B || cm != 8)
		return -1;
	int flg = getbits(s, 8);
	s.pos += 6 * 8; // MTIME, XFL, OS
	if (flg & 0x04) {
		int xlen = getbits(s, 16);
		s.pos += 8L * xlen;
	}
	if (flg & 0x08)
		skip_text(s);
	if (flg & 0x10)
		skip_text(s);
	if (flg & 0x02)
		s.pos += 2 * 8;
	if (s.bad || s.pos > s.bits)
		return -1;
	return 0;
}

int inflate_blocks(bitstream &s, void (*out)(int))
{
	for (;;) {
		int final = getbits(s, 1);
		int type = getbits(s, 2);
		if (s.bad)
			return -1;
		int r;
		switch (type) {
		case 0:
			r = inflate_stored(s, out);
			break;
		case 1:
			r = inflate_fixed(s, out);
			break;
		case 2:
			r = inflate_dynamic(s, out);
			break;
		default:
			return -1;
		}
		if (r < 0)
			return -1;
		if (final)
			return 0;
	}
}

} // namespace

int unzip(const uint8_t *data, long length, long *pos, void (*out)(int byte))
{
	bitstream s{data, length > 0 ? length * 8 : 0, *pos, false, 0};
	if (s.pos < 0)
		return -1;
	int r = gzip_header(s) < 0 ? -1 : inflate_blocks(s, out);
	*pos = s.pos;
	return r;
}
