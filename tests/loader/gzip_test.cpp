#include "loader/loader.h"

#include "support/gzip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> decoded;

void collect(int byte)
{
	decoded.push_back(static_cast<uint8_t>(byte));
}

// Runs the decoder on exactly these bytes (a buffer of their size, so the
// sanitizers see any read past the end).
int decode(const std::vector<uint8_t> &stream, long *end = nullptr)
{
	decoded.clear();
	std::vector<uint8_t> copy(stream);
	long pos = 0;
	int r = unzip(copy.empty() ? nullptr : copy.data(), static_cast<long>(copy.size()), &pos,
	              collect);
	if (end)
		*end = pos;
	return r;
}

std::vector<uint8_t> sample_text(size_t n)
{
	std::vector<uint8_t> v;
	const char *words[] = {"tile ", "sprite ", "window ", "bank ", "clock ", "wave "};
	for (uint32_t x = 1; v.size() < n; x = x * 1103515245 + 12345)
		for (const char *c = words[(x >> 16) % 6]; *c && v.size() < n; c++)
			v.push_back(static_cast<uint8_t>(*c));
	return v;
}

std::vector<uint8_t> noise(size_t n, int bits = 8)
{
	std::vector<uint8_t> v(n);
	uint32_t x = 99;
	for (auto &b : v)
		b = static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> (32 - bits));
	return v;
}

// Hand-made DEFLATE bodies behind a plain 10-byte gzip header.
class bit_writer
{
      public:
	bit_writer() : bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3} {}

	// Value bits, least significant first.
	void put(uint32_t value, int n)
	{
		for (int i = 0; i < n; i++)
			bit((value >> i) & 1);
	}
	// Huffman code, most significant first.
	void code(uint32_t value, int n)
	{
		for (int i = n - 1; i >= 0; i--)
			bit((value >> i) & 1);
	}
	void align() { nbits = 0; }
	void byte(uint8_t b) { bytes.push_back(b); }

	// Fixed-code symbols.
	void literal(int c)
	{
		if (c < 144)
			code(0x30 + c, 8);
		else
			code(0x190 + c - 144, 9);
	}
	void end_of_block() { code(0, 7); }
	void length_symbol(int sym) { sym < 280 ? code(sym - 256, 7) : code(0xC0 + sym - 280, 8); }
	void distance_symbol(int sym) { code(sym, 5); }

	void stored(bool final, const std::string &text)
	{
		put(final, 1);
		put(0, 2);
		align();
		uint16_t len = static_cast<uint16_t>(text.size());
		byte(len & 0xFF);
		byte(len >> 8);
		byte(~len & 0xFF);
		byte((~len >> 8) & 0xFF);
		for (char c : text)
			byte(static_cast<uint8_t>(c));
	}

	std::vector<uint8_t> bytes;

      private:
	void bit(int b)
	{
		if (nbits == 0)
			bytes.push_back(0);
		bytes.back() |= static_cast<uint8_t>(b << nbits);
		nbits = (nbits + 1) & 7;
	}
	int nbits = 0;
};

std::vector<uint8_t> as_bytes(const std::string &s)
{
	return {s.begin(), s.end()};
}

struct block_case {
	const char *name;
	int level;
	int strategy;
	int btype;
	std::vector<uint8_t> data;
};

class GzipBlocks : public testing::TestWithParam<block_case>
{
};

TEST_P(GzipBlocks, DecodesZlibOutput)
{
	const block_case &c = GetParam();
	std::vector<uint8_t> z = gzip_bytes(c.data, {.level = c.level, .strategy = c.strategy});
	ASSERT_GT(z.size(), 10u);
	EXPECT_EQ((z[10] >> 1) & 3, c.btype) << "zlib chose another block type";
	long end;
	EXPECT_EQ(decode(z, &end), 0);
	EXPECT_EQ(decoded, c.data);
	EXPECT_EQ((end + 7) / 8, static_cast<long>(z.size()) - 8) << "stops before the trailer";
}

INSTANTIATE_TEST_SUITE_P(
        Gzip, GzipBlocks,
        testing::Values(block_case{"stored", 0, Z_DEFAULT_STRATEGY, 0, noise(1000)},
                        block_case{"stored_multi", 0, Z_DEFAULT_STRATEGY, 0, noise(150000)},
                        block_case{"fixed", 9, Z_FIXED, 1, sample_text(5000)},
                        block_case{"fixed_long_matches", 9, Z_FIXED, 1,
                                   std::vector<uint8_t>(70000, 0x42)},
                        block_case{"dynamic", 9, Z_DEFAULT_STRATEGY, 2, sample_text(200000)},
                        block_case{"dynamic_huffman_only", 9, Z_HUFFMAN_ONLY, 2, noise(3000, 4)},
                        block_case{"dynamic_far_matches", 9, Z_DEFAULT_STRATEGY, 2,
                                   [] {
	                                   auto v = noise(40000, 4);
	                                   auto w = v;
	                                   v.insert(v.end(), w.begin() + 8000, w.end());
	                                   return v;
                                   }()},
                        block_case{"empty", 9, Z_FIXED, 1, {}}),
        [](const auto &test) { return std::string(test.param.name); });

TEST(Gzip, HeaderFieldsAreSkipped)
{
	std::vector<uint8_t> data = sample_text(3000);
	gzip_options variants[] = {
	        {.name = "cart.gb"},
	        {.comment = "a comment"},
	        {.name = "cart.gb", .comment = "both"},
	        {.extra = std::string("AB\x04\0xyzw", 8)},
	        {.name = "n", .comment = "c", .extra = "XY\x01\0q", .hcrc = true},
	};
	for (const gzip_options &o : variants) {
		std::vector<uint8_t> z = gzip_bytes(data, o);
		EXPECT_EQ(decode(z), 0);
		EXPECT_EQ(decoded, data);
	}
}

TEST(Gzip, EveryTruncationFailsInsideTheStream)
{
	std::vector<uint8_t> data = sample_text(600);
	for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
		for (int level : {0, 9}) {
			std::vector<uint8_t> z = gzip_bytes(
			        data, {.level = level, .strategy = strategy, .name = "x"});
			long end;
			ASSERT_EQ(decode(z, &end), 0);
			size_t needed = static_cast<size_t>((end + 7) / 8);
			for (size_t n = 0; n < z.size(); n++) {
				std::vector<uint8_t> cut(z.begin(), z.begin() + n);
				int r = decode(cut);
				EXPECT_EQ(r, n < needed ? -1 : 0) << "cut at " << n;
				ASSERT_LE(decoded.size(), data.size());
				EXPECT_TRUE(
				        std::equal(decoded.begin(), decoded.end(), data.begin()));
			}
		}
	}
}

TEST(Gzip, DamagedBytesNeverReachOutside)
{
	std::vector<uint8_t> z = gzip_bytes(sample_text(4000));
	for (size_t i = 10; i < z.size(); i++) {
		for (uint8_t flip : {0x01, 0x10, 0xFF}) {
			std::vector<uint8_t> bad = z;
			bad[i] ^= flip;
			int r = decode(bad);
			EXPECT_TRUE(r == 0 || r == -1);
		}
	}
}

TEST(Gzip, BadHeadersFailBeforeOutput)
{
	std::vector<uint8_t> z = gzip_bytes(as_bytes("hello"));
	struct {
		size_t at;
		uint8_t value;
	} cases[] = {{0, 0x1E}, {1, 0x8A}, {2, 7}};
	for (auto c : cases) {
		std::vector<uint8_t> bad = z;
		bad[c.at] = c.value;
		EXPECT_EQ(decode(bad), -1);
		EXPECT_TRUE(decoded.empty());
	}
}

TEST(Gzip, DamagedTrailerIsIgnored)
{
	std::vector<uint8_t> z = gzip_bytes(as_bytes("trailer test"));
	z[z.size() - 8] ^= 0xFF; // CRC-32
	z[z.size() - 1] ^= 0xFF; // ISIZE
	EXPECT_EQ(decode(z), 0);
	EXPECT_EQ(decoded, as_bytes("trailer test"));
}

TEST(Gzip, DistanceOneRepeatsTheLastByte)
{
	bit_writer w;
	w.put(1, 1);
	w.put(1, 2);
	w.literal('A');
	w.length_symbol(264); // length 10
	w.distance_symbol(0); // distance 1
	w.end_of_block();
	EXPECT_EQ(decode(w.bytes), 0);
	EXPECT_EQ(decoded, as_bytes(std::string(11, 'A')));
}

// A dynamic block whose literal codes take every length from 1 to 15 bits:
// byte n has a code of n + 1 bits, n ones then a zero, and the end of the
// block is the fifteen ones. Every code-length symbol 0-15 has 4 bits.
TEST(Gzip, CodesOfFifteenBits)
{
	bit_writer w;
	w.put(1, 1);
	w.put(2, 2);
	w.put(257 - 257, 5); // HLIT
	w.put(1 - 1, 5);     // HDIST
	w.put(19 - 4, 4);    // HCLEN
	for (int sym : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15})
		w.put(sym < 16 ? 4 : 0, 3);
	for (int n = 0; n < 257; n++)
		w.code(n < 15 ? n + 1 : n == 256 ? 15 : 0, 4);
	w.code(1, 4); // one distance code
	std::vector<uint8_t> bytes;
	for (int n = 0; n < 15; n++) {
		w.code((1u << (n + 1)) - 2, n + 1);
		bytes.push_back(static_cast<uint8_t>(n));
	}
	w.code((1u << 15) - 1, 15);
	EXPECT_EQ(decode(w.bytes), 0);
	EXPECT_EQ(decoded, bytes);
}

TEST(Gzip, MixedBlocksInOrderAndStopAtFinal)
{
	bit_writer w;
	w.stored(false, "stored-");
	w.put(0, 1);
	w.put(1, 2);
	for (char c : std::string("fixed-"))
		w.literal(c);
	w.end_of_block();
	w.stored(true, "last");
	for (int i = 0; i < 16; i++)
		w.byte(0xFF); // junk after the final block
	EXPECT_EQ(decode(w.bytes), 0);
	EXPECT_EQ(decoded, as_bytes("stored-fixed-last"));
}

TEST(Gzip, InvalidSymbolsFail)
{
	struct {
		const char *name;
		void (*body)(bit_writer &);
	} cases[] = {
	        {"block type 3",
	         [](bit_writer &w) {
		         w.put(1, 1);
		         w.put(3, 2);
	         }},
	        {"length 286",
	         [](bit_writer &w) {
		         w.put(1, 1);
		         w.put(1, 2);
		         w.literal('x');
		         w.length_symbol(286);
	         }},
	        {"distance 30",
	         [](bit_writer &w) {
		         w.put(1, 1);
		         w.put(1, 2);
		         w.literal('x');
		         w.length_symbol(257);
		         w.distance_symbol(30);
	         }},
	        {"repeat with no previous length",
	         [](bit_writer &w) {
		         w.put(1, 1);
		         w.put(2, 2);
		         w.put(0, 5); // 257 literal/length codes
		         w.put(0, 5); // 1 distance code
		         w.put(0, 4); // 4 code-length codes: for 16, 17, 18, 0
		         for (int len : {1, 0, 0, 1})
			         w.put(len, 3);
		         w.code(1, 1); // symbol 16 before any length
		         w.put(0, 2);
	         }},
	};
	for (auto &c : cases) {
		bit_writer w;
		c.body(w);
		w.put(0, 32);
		EXPECT_EQ(decode(w.bytes), -1) << c.name;
	}
}

// A small file may expand a thousandfold; nothing past the largest
// cartridge image is produced.
TEST(Gzip, OutputStopsAtTheLargestCartridge)
{
	const size_t largest = 512 * 16384;
	std::vector<uint8_t> stream = gzip_bytes(std::vector<uint8_t>(largest, 0x5A), {.level = 9});
	ASSERT_LT(stream.size(), 10000u);
	EXPECT_EQ(decode(stream), 0);
	EXPECT_EQ(decoded.size(), largest);
	for (size_t extra : {1, 40000}) {
		stream = gzip_bytes(std::vector<uint8_t>(largest + extra, 0x5A), {.level = 9});
		EXPECT_EQ(decode(stream), -1) << extra;
		EXPECT_EQ(decoded.size(), largest) << extra;
	}
	std::vector<uint8_t> stored =
	        gzip_bytes(std::vector<uint8_t>(largest + 1, 1), {.level = 0});
	EXPECT_EQ(decode(stored), -1);
	EXPECT_EQ(decoded.size(), largest);
}

} // namespace
