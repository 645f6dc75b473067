// The link protocol's 8-byte packets.
#include "sys/link/link_net.h"

std::array<uint8_t, 8> link_encode(const link_packet &p)
{
	return {p.cmd,
	        p.b2,
	        p.b3,
	        p.b4,
	        static_cast<uint8_t>(p.i1),
	        static_cast<uint8_t>(p.i1 >> 8),
	        static_cast<uint8_t>(p.i1 >> 16),
	        static_cast<uint8_t>(p.i1 >> 24)};
}

link_packet link_decode(const uint8_t *bytes)
{
	uint32_t i1 =
	        bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
	return {bytes[0], bytes[1], bytes[2], bytes[3], i1};
}

// Version 1.4.0.
link_packet link_version_packet()
{
	return {LINK_VERSION, 1, 4, 0, 0};
}
