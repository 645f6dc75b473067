// The two cartridges of the link tests, built by our assembler. The sender
// sends 1..16 with its own clock, one byte a frame, and keeps what comes
// back; it ends with the pass signature in B-L (3,5,8,13,21,34) when the
// bytes were 1..16, else with 0x42s. The answerer waits with the external
// clock, starting with 1 in SB and answering each byte with that byte plus
// one on the next transfer.
#pragma once

#include <cstdint>
#include <vector>

struct link_cart_kind {
	bool colour;
	bool double_speed;
	bool fast_serial; // the colour console's fast clock (SC bit 1)
};

std::vector<uint8_t> link_sender(link_cart_kind kind);
// The sender for the players: it keeps its verdict in battery RAM (0xA000:
// 1 passed, 0x42 failed) and then goes on sending, a byte every 16 lines,
// counting the answers that were one more than the byte before at 0xA001
// (low byte first, 16 bits), until 1024 of them.
std::vector<uint8_t> link_sender_to_ram();
std::vector<uint8_t> link_answerer(link_cart_kind kind);
