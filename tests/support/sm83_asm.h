// A small SM83 assembler for building test programs.
//
// Source text holds one statement per line; ';' also separates statements
// and "//" starts a comment. A statement is an optional label "name:" and an
// optional instruction or directive:
//   mnemonics in the usual syntax, case-insensitive: ld a,(hl+)  ldh (c),a
//     ld hl,sp+4  add sp,-16  jr nz,label  bit 7,h  rst $38  stop
//     (hl+)/(hli), (hl-)/(hld), ldi/ldd, ldhl sp,e and ($ff00+c) are accepted
//   db 1,$02,"text"   dw label,$1234   ds count[,fill]   org address
// Numbers: $12, 0x12, 12h, %1010, 0b1010, decimal; expressions are terms
// joined by + and -, where a term is a number or a label. jr takes the
// target address. ldh takes either $FF00+n or n.
//
// Errors (unknown mnemonic, bad operand, value out of range, undefined or
// doubly defined label, overlapping output) throw std::runtime_error naming
// the line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct sm83_code {
	int origin = 0;                    // address of bytes[0]
	std::vector<uint8_t> bytes;        // gaps left by org are zero
	std::vector<bool> used;            // which bytes were assembled
	std::map<std::string, int> labels; // lower-case names

	// Address of a label; throws when it is not defined.
	int label(const std::string &name) const;
};

// Assembles text placed at origin (org may move forward or back, but not
// below origin).
sm83_code sm83_assemble(std::string_view text, int origin = 0);

// Just the bytes of sm83_assemble.
std::vector<uint8_t> sm83_bytes(std::string_view text, int origin = 0);
