#include "gzip_stream.h"

#include <cstring>
#include <zlib.h>

namespace
{

// Raw DEFLATE data (windowBits < 0) or a gzip member (windowBits 31).
std::vector<uint8_t> deflate_with(const std::vector<uint8_t> &data, int level, int window_bits)
{
	z_stream z;
	memset(&z, 0, sizeof z);
	if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
		return {};
	std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
	z.next_in = const_cast<Bytef *>(data.data());
	z.avail_in = static_cast<uInt>(data.size());
	z.next_out = out.data();
	z.avail_out = static_cast<uInt>(out.size());
	int r = deflate(&z, Z_FINISH);
	out.resize(r == Z_STREAM_END ? z.total_out : 0);
	deflateEnd(&z);
	return out;
}

void put_le(std::vector<uint8_t> &out, uint32_t v, int bytes)
{
	for (int i = 0; i < bytes; i++)
		out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

std::vector<uint8_t> gzip_stream(const std::vector<uint8_t> &data, int level)
{
	return deflate_with(data, level, 31);
}

std::vector<uint8_t> gzip_stream_with_fields(const std::vector<uint8_t> &data, int level)
{
	// FEXTRA, FNAME, FCOMMENT and FHCRC.
	std::vector<uint8_t> out = {0x1F, 0x8B, 8, 0x1E, 0, 0, 0, 0, 0, 3};
	put_le(out, 4, 2);
	out.insert(out.end(), {'v', 's', 2, 0});
	for (const char *text : {"game.gb", "made for the fuzzer"})
		out.insert(out.end(), text, text + strlen(text) + 1);
	uLong hcrc = crc32(0, out.data(), static_cast<uInt>(out.size()));
	put_le(out, static_cast<uint32_t>(hcrc & 0xFFFF), 2);
	std::vector<uint8_t> body = deflate_with(data, level, -15);
	out.insert(out.end(), body.begin(), body.end());
	put_le(out, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))),
	       4);
	put_le(out, static_cast<uint32_t>(data.size()), 4);
	return out;
}

bool gzip_inflate(const uint8_t *data, size_t size, std::vector<uint8_t> &out)
{
	z_stream z;
	memset(&z, 0, sizeof z);
	if (inflateInit2(&z, 16 + 15) != Z_OK)
		return false;
	out.clear();
	z.next_in = const_cast<Bytef *>(data);
	z.avail_in = static_cast<uInt>(size);
	int r = Z_OK;
	while (r == Z_OK) {
		uint8_t chunk[16384];
		z.next_out = chunk;
		z.avail_out = sizeof chunk;
		r = inflate(&z, Z_NO_FLUSH);
		out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
	}
	inflateEnd(&z);
	return r == Z_STREAM_END;
}
