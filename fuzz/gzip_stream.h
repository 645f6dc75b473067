// gzip streams made with zlib, for the fuzz targets and their seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// data as one gzip member at the given zlib level (0 = stored blocks).
std::vector<uint8_t> gzip_stream(const std::vector<uint8_t> &data, int level);

// The same with the optional header fields: extra bytes, a name, a comment
// and a header checksum.
std::vector<uint8_t> gzip_stream_with_fields(const std::vector<uint8_t> &data, int level);

// What zlib inflates from a gzip stream; false unless the whole first
// member, trailer included, is valid.
bool gzip_inflate(const uint8_t *data, size_t size, std::vector<uint8_t> &out);
