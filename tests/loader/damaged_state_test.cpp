// Damaged save states: every value a file holds comes in within what the
// machine can hold, and the machine then runs on at its normal pace.
#include "loader_fixture.h"

#include "cpu/cpu.h"
#include "emu/emu.h"
#include "rc/rc.h"
#include "sound/sound.h"
#include "support/rom_builder.h"
#include "sys/die.h"
#include "sys/headless/headless.h"
#include "sys/sys.h"

#include <climits>
#include <stdexcept>

namespace
{

// At double speed, with the timer, the sound channels and every interrupt
// on, round after round: a wait of 256 loop steps, a serial transfer that
// counts the round, and a halt until the next interrupt.
constexpr const char *program = R"(
	ld a,1
	ldh ($4d),a
	stop
	ld a,$80
	ldh ($26),a
	ld a,$77
	ldh ($24),a
	ld a,$ff
	ldh ($25),a
	ld a,$7f
	ldh ($10),a
	ld a,$f3
	ldh ($12),a
	ld a,$87
	ldh ($14),a
	ld a,$0f
	ldh ($17),a
	ld a,$86
	ldh ($19),a
	ld a,$80
	ldh ($1a),a
	ld a,$20
	ldh ($1c),a
	ld a,$c7
	ldh ($1e),a
	ld a,$f1
	ldh ($21),a
	ld a,$45
	ldh ($22),a
	ld a,$80
	ldh ($23),a
	ld a,$05
	ldh ($07),a
	ld a,$1f
	ldh ($ff),a
	ei
round:
	ld b,0
wait:
	dec b
	jr nz,wait
	ld a,$81
	ldh ($02),a
	halt
	nop
	jr round
	org $0000
	jp $0150
	org $0040
	reti
	org $0048
	reti
	org $0050
	reti
	org $0058
	reti
	org $0060
	reti
)";

// A round takes more than 1024 machine cycles, so at least 1024 time units
// even at double speed, and a frame is 35112 units: 60 frames hold about
// 2000 rounds, and a loaded LCD countdown adds at most a frame. Far more
// rounds mean that emulated time no longer goes forward with the
// instructions; a run with neither ends at the test's timeout.
constexpr int FRAMES = 60;
constexpr long ROUND_BUDGET = 20000;

long rounds;

void count_round(int)
{
	if (++rounds > ROUND_BUDGET)
		throw std::runtime_error("60 frames ran more than 20000 rounds of the program");
}

void die_throws(const char *message)
{
	throw std::runtime_error(message);
}

void set_var(const char *name, std::string value)
{
	char *values[] = {value.data(), nullptr};
	ASSERT_EQ(rc_setvar(name, 1, values), 0);
}

uint32_t le32(const uint8_t *p)
{
	return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The state with the value of the entry for key replaced.
std::vector<uint8_t> with_value(std::vector<uint8_t> state, const std::array<char, 4> &key,
                                uint32_t value)
{
	for (size_t at = 0; at + 8 <= 4096 && le32(&state[at]); at += 8)
		if (std::equal(key.begin(), key.end(), state.begin() + at))
			for (int i = 0; i < 4; i++)
				state[at + 4 + i] = static_cast<uint8_t>(value >> (8 * i));
	return state;
}

int32_t value_of(const svar &v)
{
	if (v.type == 1)
		return *static_cast<const uint8_t *>(v.ptr);
	if (v.type == 2)
		return *static_cast<const uint16_t *>(v.ptr);
	return *static_cast<const int32_t *>(v.ptr);
}

const svar *entry(const char *key)
{
	for (const svar *v = svars; v->type > 0; v++)
		if (std::string(v->key.data(), 4) == key)
			return v;
	throw std::runtime_error(std::string("no key ") + key);
}

// The colour cartridge with its clock, 30 frames into the program, saved.
class DamagedState : public LoaderFixture
{
      protected:
	void SetUp() override
	{
		LoaderFixture::SetUp();
		init_exports();
		set_var("framelen", "0");
		rom_file(rom_builder()
		                 .title("DAMAGE")
		                 .cgb(0x80)
		                 .type(0x10)
		                 .ram_size(2)
		                 .code(program)
		                 .build());
		ASSERT_EQ(rom_load(), 0);
		vid_init();
		pcm_init();
		emu_reset();
		die_hook = die_throws;
		run_frames(30);
		ASSERT_EQ(cpu.spd, 1);
		ASSERT_GT(rounds, 0);
		ASSERT_NE(snd.ch[0].on, 0);
		safe_replace(path("good"), savestate);
		good = read_file(path("good"));
	}

	void TearDown() override
	{
		die_hook = nullptr;
		serial_hook = nullptr;
		set_var("framelen", "16743");
		LoaderFixture::TearDown();
	}

	static void run_frames(int n)
	{
		rounds = 0;
		serial_hook = count_round;
		emu_start();
		for (int i = 0; i < n; i++)
			emu_frame();
		serial_hook = nullptr;
	}

	void load(const std::vector<uint8_t> &state)
	{
		emu_reset();
		write_file(path("bad"), state);
		ASSERT_EQ(state_load_file(path("bad")), 0);
	}

	std::vector<uint8_t> good;
};

// What each value can hold on the machine, stated here rather than read
// from the table under test. A new tag needs its line.
struct held_range {
	const char *key;
	int32_t lo, hi;
};
constexpr int32_t FRAME_UNITS = 154 * 228; // a frame: 154 lines of 228 time units
constexpr int32_t ANY = INT32_MIN, ALL = INT32_MAX;
// clang-format off
constexpr held_range held_ranges[] = {
        {"GbSs", ANY, ALL},                   // the format's version
        {"PC  ", 0, 0xFFFF}, {"SP  ", 0, 0xFFFF}, {"BC  ", 0, 0xFFFF},
        {"DE  ", 0, 0xFFFF}, {"HL  ", 0, 0xFFFF}, {"AF  ", 0, 0xFFFF},
        {"IME ", 0, 1}, {"ima ", 0, 1}, {"spd ", 0, 1}, {"halt", 0, 1},
        {"div ", 0, 0xFF},                    // the divider counter's low byte
        {"lcdc", -FRAME_UNITS, FRAME_UNITS},  // within a frame of the LCD's next event
        {"snd ", 0, FRAME_UNITS},             // sound owed: at most a frame
        {"ints", 0, 0x1F},                    // five interrupt lines
        {"pad ", 0, 0xFF}, {"cgb ", 0, 1}, {"gba ", 0, 1},
        {"mbcm", 0, 1},
        {"romb", 0, 0x1FF},                   // MBC5's 9-bit ROM bank
        {"ramb", 0, 0x0F},                    // 4 bits of RAM bank (or clock register)
        {"enab", 0, 1}, {"batt", 0, 1},
        {"rtcR", 0, 0x0F}, {"rtcL", 0, 0xFF}, {"rtcC", 0, 1}, {"rtcS", 0, 1},
        {"rtcd", 0, 0x1FF},                   // 9-bit day counter
        {"rtch", 0, 23}, {"rtcm", 0, 59}, {"rtcs", 0, 59}, {"rtct", 0, 59},
        {"rtR8", 0, 0xFF}, {"rtR9", 0, 0xFF}, {"rtRA", 0, 0xFF}, {"rtRB", 0, 0xFF},
        {"rtRC", 0, 0xFF},
        {"S1on", 0, 1}, {"S1p ", ANY, ALL},   // a square's phase: any value
        {"S1sf", 0, 0x7FF},                   // the sweep's 11-bit frequency
        {"S2on", 0, 1}, {"S2p ", ANY, ALL},
        {"S3on", 0, 1}, {"S3p ", ANY, ALL},
        {"S4on", 0, 1}, {"S4p ", ANY, ALL},
        {"hdma", 0, 0xFF},                    // HDMA5
        {"sram", ANY, ALL}, {"iram", ANY, ALL}, {"vram", ANY, ALL}, // block numbers
        {"hi  ", ANY, ALL}, {"pal ", ANY, ALL}, {"oam ", ANY, ALL}, {"wav ", ANY, ALL},
        {"rom0", 0, 0x1FF},
        {"bnk1", 0, 0x1F},                    // MBC1's 5-bit register
        {"bnk2", 0, 0x03},                    // and its 2-bit one
        {"reld", -1, 4},                      // a TIMA reload: 4 clocks, or its cycle
        {"ser ", 0, 8},                       // bits of a serial transfer left
        {"dmas", 0, 0xFFFF},
        {"dmal", 0, 160},                     // OAM DMA: 160 bytes
        {"dmaw", 0, 2},
        {"Sseq", 0, 7},                       // the frame sequencer's eight steps
        {"S1ln", 0, 64}, {"S2ln", 0, 64},
        {"S3ln", 0, 256},                     // the wave channel's 8-bit length
        {"S4ln", 0, 64},
        {"S1ev", 0, 15}, {"S2ev", 0, 15}, {"S4ev", 0, 15}, // 4-bit volumes
        {"S1et", 0, 8}, {"S2et", 0, 8}, {"S4et", 0, 8},    // 3-bit periods
        {"Swtm", 0, 8},
        {"Swon", 0, 1}, {"Swng", 0, 1},
        {"Susd", ANY, ALL}, {"Swnx", ANY, ALL}, {"Swls", ANY, ALL},
        {"Swps", 0, 31},                      // 32 wave samples
        {"Ldot", -1, 456},                    // 456 dots a line
        {"Lstp", 0, 10},                      // 11 kinds of event
        {"Lm3e", 0, 456},
        {"Lwin", 0, 1},
        {"Ldrw", 0, 160},                     // 160 pixels a line
        {"Sfrc", 0, SOUND_UNITS_PER_SECOND - 1},
        {"Lnow", 0, 1},
        {"Lwrs", 0, 144},                     // window rows: at most 144 lines
        {"Lpul", 0, 1}, {"Lfst", 0, 1},
        {"cmpt", 0, 1},
        {"Cc00", 0, 0xFFFF}, {"Cc01", 0, 0xFFFF}, {"Cc02", 0, 0xFFFF}, // colours as written
        {"Cc03", 0, 0xFFFF}, {"Cc04", 0, 0xFFFF}, {"Cc05", 0, 0xFFFF},
        {"Cc06", 0, 0xFFFF}, {"Cc07", 0, 0xFFFF}, {"Cc08", 0, 0xFFFF},
        {"Cc09", 0, 0xFFFF}, {"Cc10", 0, 0xFFFF}, {"Cc11", 0, 0xFFFF},
        {"serL", 0, 14},                      // a partner's transfer: its last 14 units
        {"serB", 0, 0xFF},
        {"Ldma", 0, 1},
};
// clang-format on

const held_range *range_of(const svar &v)
{
	for (const held_range &r : held_ranges)
		if (std::string(r.key) == std::string(v.key.data(), 4))
			return &r;
	return nullptr;
}

class DamagedValue : public DamagedState, public testing::WithParamInterface<int>
{
};

TEST_P(DamagedValue, LoadsInRangeAndRunsAtNormalPace)
{
	const svar &damaged = svars[GetParam()];
	for (uint32_t value : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x10000u, 100u}) {
		SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << value);
		load(with_value(good, damaged.key, value));
		for (const svar *v = svars; v->type > 0; v++) {
			const held_range *r = range_of(*v);
			if (!r) {
				ADD_FAILURE()
				        << std::string(v->key.data(), 4) << " has no held range";
				continue;
			}
			EXPECT_GE(value_of(*v), r->lo) << r->key;
			EXPECT_LE(value_of(*v), r->hi) << r->key;
		}
		long presented = headless.frames;
		try {
			run_frames(FRAMES);
		} catch (const std::runtime_error &e) {
			ADD_FAILURE() << e.what();
		}
		EXPECT_EQ(headless.frames, presented + FRAMES);
	}
}

int tag_count()
{
	int n = 0;
	while (svars[n].type > 0)
		n++;
	return n;
}

std::string tag_name(const testing::TestParamInfo<int> &info)
{
	std::string key(svars[info.param].key.data(), 4);
	return key.substr(0, key.find(' '));
}

INSTANTIATE_TEST_SUITE_P(EveryTag, DamagedValue, testing::Range(0, tag_count()), tag_name);

// Each kind of limit: flags, counters, the widths of 8- and 16-bit
// variables, a range inside a byte, the clock's fields and a phase that
// may hold anything.
TEST_F(DamagedState, ValuesComeInAtTheNearerEnd)
{
	struct row {
		const char *key;
		uint32_t value;
		int32_t loaded;
	} rows[] = {
	        {"spd ", 16, 1},
	        {"IME ", 0xFFFFFFFF, 0},
	        {"div ", 0x10000, 255},
	        {"reld", 0x80000000, -1},
	        {"lcdc", 0x80000000, -35112},
	        {"lcdc", 0x7FFFFFFF, 35112},
	        {"snd ", 0x7FFFFFFF, 35112},
	        {"PC  ", 0x12345, 0x2345},
	        {"ints", 0x1FF, 0x1F},
	        {"romb", 0xFFFFFFFF, 0},
	        {"rtct", 100, 59},
	        {"rtch", 24, 23},
	        {"rtcd", 365, 365},
	        {"S1ln", 0x7FFFFFFF, 64},
	        {"Sseq", 0x80000000, 0},
	        {"S1p ", 0x80000000, INT32_MIN},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.key);
		const svar *v = entry(r.key);
		load(with_value(good, v->key, r.value));
		EXPECT_EQ(value_of(*v), r.loaded);
	}
}

// The frame loop waits for LY to come back to 0, which it does only while
// the LCD runs.
TEST_F(DamagedState, LyIsZeroWhileTheLcdIsOff)
{
	for (uint8_t lcdc : {0x00, 0x91}) {
		std::vector<uint8_t> state = good;
		state[0xD00 + reg::LCDC] = lcdc;
		state[0xD00 + reg::LY] = 100;
		load(state);
		EXPECT_EQ(ram.hi[reg::LY], lcdc & 0x80 ? 100 : 0) << int{lcdc};
		try {
			run_frames(2);
		} catch (const std::runtime_error &e) {
			ADD_FAILURE() << e.what();
		}
	}
}

} // namespace
