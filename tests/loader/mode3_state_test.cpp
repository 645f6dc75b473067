// A state taken inside mode 3, the line already drawn at its start but not
// yet out: loaded into a machine elsewhere in its frames, the rest of the
// frame comes out as it did where the state was taken.
#include "loader_fixture.h"

#include "cpu/cpu.h"
#include "emu/emu.h"
#include "rc/rc.h"
#include "support/rom_builder.h"
#include "sys/headless/headless.h"
#include "sys/sys.h"
#include "video/lcd_defs.h"

namespace
{

// Every tile of the screen in stripes four pixels wide, scrolled a pixel
// at every VBlank, so that no two frames in a row look alike.
constexpr const char *program = R"(
	org $0150
first:
	ldh a,($44)
	cp 144
	jr nz,first
	ld hl,$8000
	ld b,8
stripes:
	ld a,$F0
	ld (hl+),a
	xor a
	ld (hl+),a
	dec b
	jr nz,stripes
frame:
	ldh a,($44)
	cp 144
	jr nz,frame
	ldh a,($43)
	inc a
	ldh ($43),a
vblank:
	ldh a,($44)
	cp 144
	jr z,vblank
	jr frame
	org $0000
	jp $0150
)";

constexpr int LINE = 70;

void set_var(const char *name, std::string value)
{
	char *values[] = {value.data(), nullptr};
	ASSERT_EQ(rc_setvar(name, 1, values), 0);
}

class Mode3State : public LoaderFixture
{
      protected:
	void SetUp() override
	{
		LoaderFixture::SetUp();
		init_exports();
		set_var("framelen", "0");
		rom_file(rom_builder().title("MODE3").code(program).build());
		ASSERT_EQ(rom_load(), 0);
		vid_init();
		pcm_init();
	}

	void TearDown() override
	{
		set_var("framelen", "16743");
		LoaderFixture::TearDown();
	}

	// From a reset, n frames and then on to LINE in the given mode.
	static void run_into_line(int n, int mode)
	{
		emu_reset();
		emu_start();
		for (int i = 0; i < n; i++)
			emu_frame();
		while (ram.hi[reg::LY] != LINE || (ram.hi[reg::STAT] & 3) != mode)
			cpu_emulate(1);
	}

	// On to VBlank: lines LINE to 143 as they came out.
	static std::vector<uint8_t> rest_of_frame()
	{
		while (ram.hi[reg::LY] != LCD_H)
			cpu_emulate(1);
		return {headless.frame.begin() + LINE * LCD_W * 4, headless.frame.end()};
	}

	std::vector<uint8_t> save()
	{
		FILE *f = fopen(path("state").c_str(), "wb");
		savestate(f);
		fclose(f);
		return read_file(path("state"));
	}

	void load(const std::vector<uint8_t> &state)
	{
		write_file(path("state"), state);
		ASSERT_EQ(state_load_file(path("state")), 0);
	}
};

TEST_F(Mode3State, LineDrawnAtModeThreeStartComesOutAfterALoad)
{
	run_into_line(10, 3);
	std::vector<uint8_t> state = save();
	std::vector<uint8_t> expected = rest_of_frame();

	// Other frames show the line scrolled elsewhere: loaded while it is
	// still to be drawn, and while a line of its own is held.
	for (int mode : {2, 3}) {
		SCOPED_TRACE(mode);
		run_into_line(12, mode);
		load(state);
		EXPECT_EQ(rest_of_frame(), expected);
	}
}

} // namespace
