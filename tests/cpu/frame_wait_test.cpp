// The frame loop's wait for VBlank keeps the registers in the run loop from
// one LCD event to the next; it must do exactly what a call of cpu_emulate
// per event does.
#include "emu/emu_fixture.h"

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "support/rom_builder.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Busy loops and HALTs under V-blank, H-blank and timer interrupts, each
// counted in work RAM.
constexpr const char *program = R"(
	ld sp,$DFF0
	ld a,$07
	ldh ($FF),a
	ld a,$08
	ldh ($41),a
	ld a,$05
	ldh ($07),a
	xor a
	ldh ($0F),a
	ei
loop:
	ld b,37
busy:
	dec b
	jr nz,busy
	halt
	ld hl,$C010
	inc (hl)
	jr loop
vblank:
	ld hl,$C000
	jr count
stat:
	ld hl,$C001
	jr count
timer:
	ld hl,$C002
count:
	inc (hl)
	pop hl
	reti
	org $40
	push hl
	jp vblank
	org $48
	push hl
	jp stat
	org $50
	push hl
	jp timer
)";

class FrameWait : public EmuFixture
{
      protected:
	// Where each frame's two stretches of lines ended, then the registers,
	// I/O registers, the counters and the clocks, run with the wait in one call or by
	// events.
	static std::vector<int> run(bool in_one_wait)
	{
		rom.bank = rom_builder().code(program).build();
		emu_reset();
		for (int addr = 0xC000; addr <= 0xC010; addr++)
			mem_write(addr, 0); // work RAM outlives a reset
		std::vector<int> seen;
		for (int frame = 0; frame < 12; frame++) {
			for (int first : {1, 0}) {
				int last = first ? 0xFF : 0;
				if (in_one_wait && first) {
					while (lcd_mid_frame())
						cpu_emulate(lcd_run_reach(), true);
					while (ram.hi[reg::LY] != 0)
						cpu_emulate(cpu.lcdc);
				} else {
					while (ram.hi[reg::LY] >= first && ram.hi[reg::LY] <= last)
						cpu_emulate(cpu.lcdc);
				}
				seen.insert(seen.end(),
				            {cpu.PC, cpu.lcdc, ram.hi[reg::DIV], cpu.div});
			}
		}
		seen.insert(seen.end(),
		            {cpu.SP, cpu.BC, cpu.DE, cpu.HL, cpu.AF, cpu.IME, cpu.halt});
		seen.insert(seen.end(), ram.hi.begin(), ram.hi.end());
		for (int addr = 0xC000; addr <= 0xC010; addr++)
			seen.push_back(mem_read(addr));
		return seen;
	}
};

TEST_F(FrameWait, RunsAsOneCallPerEvent)
{
	std::vector<int> by_events = run(false);
	// Every kind of request was taken, and HALT ended (byte counters).
	for (int addr : {0xC000, 0xC001, 0xC002, 0xC010})
		ASSERT_NE(mem_read(addr), 0) << std::hex << addr;
	EXPECT_EQ(run(true), by_events);
}

} // namespace
