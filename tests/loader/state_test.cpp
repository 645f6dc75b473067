#include "loader_fixture.h"

#include "cpu/cpu.h"
#include "sound/sound.h"
#include "video/video.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct machine {
	cpu_state cpu;
	hw_state hw;
	mbc_state mbc;
	rtc_state rtc;
	snd_state snd;
	ram_state ram;
	lcd_state lcd;
	ppu_state ppu;
};

machine capture()
{
	return {cpu, hw, mbc, rtc, snd, ram, lcd, ppu};
}

uint32_t next(uint32_t &x)
{
	x = x * 1664525 + 1013904223;
	return x ^ (x >> 15);
}

void fill_bytes(uint8_t *p, size_t n, uint32_t &x)
{
	for (size_t i = 0; i < n; i++)
		p[i] = static_cast<uint8_t>(next(x) >> 8);
}

// A random value for each saved variable within what the machine can hold,
// as a running machine leaves them.
void draw_in_range(uint32_t &x)
{
	for (const svar *v = svars; v->type > 0; v++) {
		int64_t span = int64_t{v->hi} - v->lo + 1;
		int32_t value = static_cast<int32_t>(v->lo + static_cast<int64_t>(next(x)) % span);
		if (v->type == 1)
			*static_cast<uint8_t *>(v->ptr) = static_cast<uint8_t>(value);
		else if (v->type == 2)
			*static_cast<uint16_t *>(v->ptr) = static_cast<uint16_t>(value);
		else
			*static_cast<int32_t *>(v->ptr) = value;
	}
}

// Every value random, the saved ones within their ranges; colour mode and
// RAM size as given.
void scramble(uint32_t seed, int cgb, int ramsize)
{
	uint32_t x = seed;
	auto i32 = [&x] { return static_cast<int32_t>(next(x)); };
	cpu = {static_cast<uint16_t>(next(x)),
	       static_cast<uint16_t>(next(x)),
	       static_cast<uint16_t>(next(x)),
	       static_cast<uint16_t>(next(x)),
	       static_cast<uint16_t>(next(x)),
	       static_cast<uint16_t>(next(x)),
	       i32(),
	       i32(),
	       i32(),
	       i32(),
	       i32(),
	       i32(),
	       i32(),
	       i32()};
	hw = {static_cast<uint8_t>(next(x)),
	      static_cast<uint8_t>(next(x)),
	      cgb,
	      i32(),
	      i32(),
	      i32(),
	      i32(),
	      i32(),
	      i32(),
	      static_cast<int32_t>(next(x) & 1)};
	// The clock values a state can hold at all.
	cpu.div &= 0xFF;
	cpu.reload = static_cast<int32_t>(next(x) % 6) - 1;
	hw.serial = static_cast<int32_t>(next(x) % 9);
	hw.dmasrc = static_cast<int32_t>(next(x) & 0xFFFF);
	hw.dmaleft = static_cast<int32_t>(next(x) % 161);
	hw.dmawait = static_cast<int32_t>(next(x) % 3);
	mbc.mode = i32();
	mbc.rombank = i32();
	mbc.rambank = i32();
	mbc.enableram = i32();
	mbc.batt = i32();
	mbc.rom0bank = i32();
	mbc.bank1 = i32();
	mbc.bank2 = i32();
	mbc.ramsize = ramsize;
	rtc.sel = i32();
	rtc.latch = i32();
	rtc.d = i32();
	rtc.h = i32();
	rtc.m = i32();
	rtc.s = i32();
	rtc.t = i32();
	rtc.stop = i32();
	rtc.carry = i32();
	fill_bytes(rtc.regs.data(), rtc.regs.size(), x);
	for (snd_channel &c : snd.ch)
		c = {i32(), i32(), i32(), i32(), i32(), i32(), i32()};
	fill_bytes(snd.wave.data(), snd.wave.size(), x);
	fill_bytes(ram.hi.data(), ram.hi.size(), x);
	fill_bytes(reinterpret_cast<uint8_t *>(&ram.ibank), sizeof ram.ibank, x);
	ram.sbank.resize(static_cast<size_t>(ramsize) * 8192);
	fill_bytes(ram.sbank.data(), ram.sbank.size(), x);
	fill_bytes(lcd.vram.data(), lcd.vram.size(), x);
	fill_bytes(lcd.oam.data(), lcd.oam.size(), x);
	fill_bytes(lcd.pal.data(), lcd.pal.size(), x);
	for (uint16_t &c : lcd.compat)
		c = static_cast<uint16_t>(next(x));
	draw_in_range(x);
	// The mixer's fraction is below the output rate.
	snd.hz = 44100;
	snd.frac %= snd.hz;
	hw.cgb = cgb;
	// With the LCD off, LY and the mode bits read 0.
	if (!(ram.hi[reg::LCDC] & 0x80)) {
		ram.hi[reg::LY] = 0;
		ram.hi[reg::STAT] &= 0xFC;
	}
	ppu = {static_cast<int32_t>(next(x) % 457), static_cast<int32_t>(next(x) % 11),
	       static_cast<int32_t>(next(x) % 457), static_cast<int32_t>(next(x) & 1),
	       static_cast<int32_t>(next(x) % 161), static_cast<int32_t>(next(x) & 1),
	       static_cast<int32_t>(next(x) % 145), static_cast<int32_t>(next(x) & 1),
	       static_cast<int32_t>(next(x) & 1),   static_cast<int32_t>(next(x) & 1)};
}

// Index of the first differing byte of two areas, -1 when equal.
template <typename A, typename B>
long first_difference(const A &a, const B &b, size_t n = sizeof(A))
{
	const uint8_t *p = reinterpret_cast<const uint8_t *>(&a);
	const uint8_t *q = reinterpret_cast<const uint8_t *>(&b);
	auto m = std::mismatch(p, p + n, q);
	return m.first == p + n ? -1 : m.first - p;
}

// The values a state holds: all of work and video RAM in colour mode, the
// first banks otherwise.
void expect_saved_equal(const machine &a, const machine &b)
{
	EXPECT_EQ(a.cpu.PC, b.cpu.PC);
	EXPECT_EQ(a.cpu.SP, b.cpu.SP);
	EXPECT_EQ(a.cpu.BC, b.cpu.BC);
	EXPECT_EQ(a.cpu.DE, b.cpu.DE);
	EXPECT_EQ(a.cpu.HL, b.cpu.HL);
	EXPECT_EQ(a.cpu.AF, b.cpu.AF);
	EXPECT_EQ(a.cpu.IME, b.cpu.IME);
	EXPECT_EQ(a.cpu.ima, b.cpu.ima);
	EXPECT_EQ(a.cpu.spd, b.cpu.spd);
	EXPECT_EQ(a.cpu.halt, b.cpu.halt);
	EXPECT_EQ(a.cpu.div, b.cpu.div);
	EXPECT_EQ(a.cpu.lcdc, b.cpu.lcdc);
	EXPECT_EQ(a.cpu.snd, b.cpu.snd);
	EXPECT_EQ(a.cpu.reload, b.cpu.reload);
	EXPECT_EQ(a.hw.ints, b.hw.ints);
	EXPECT_EQ(a.hw.pad, b.hw.pad);
	EXPECT_EQ(a.hw.cgb, b.hw.cgb);
	EXPECT_EQ(a.hw.gba, b.hw.gba);
	EXPECT_EQ(a.hw.hdma, b.hw.hdma);
	EXPECT_EQ(a.hw.serial, b.hw.serial);
	EXPECT_EQ(a.hw.dmasrc, b.hw.dmasrc);
	EXPECT_EQ(a.hw.dmaleft, b.hw.dmaleft);
	EXPECT_EQ(a.hw.dmawait, b.hw.dmawait);
	EXPECT_EQ(a.ppu.dot, b.ppu.dot);
	EXPECT_EQ(a.ppu.step, b.ppu.step);
	EXPECT_EQ(a.ppu.m3end, b.ppu.m3end);
	EXPECT_EQ(a.ppu.wintrig, b.ppu.wintrig);
	EXPECT_EQ(a.ppu.drawn, b.ppu.drawn);
	EXPECT_EQ(a.mbc.mode, b.mbc.mode);
	EXPECT_EQ(a.mbc.rombank, b.mbc.rombank);
	EXPECT_EQ(a.mbc.rambank, b.mbc.rambank);
	EXPECT_EQ(a.mbc.enableram, b.mbc.enableram);
	EXPECT_EQ(a.mbc.batt, b.mbc.batt);
	EXPECT_EQ(a.mbc.rom0bank, b.mbc.rom0bank);
	EXPECT_EQ(a.mbc.bank1, b.mbc.bank1);
	EXPECT_EQ(a.mbc.bank2, b.mbc.bank2);
	EXPECT_EQ(a.rtc.sel, b.rtc.sel);
	EXPECT_EQ(a.rtc.latch, b.rtc.latch);
	EXPECT_EQ(a.rtc.carry, b.rtc.carry);
	EXPECT_EQ(a.rtc.stop, b.rtc.stop);
	EXPECT_EQ(a.rtc.d, b.rtc.d);
	EXPECT_EQ(a.rtc.h, b.rtc.h);
	EXPECT_EQ(a.rtc.m, b.rtc.m);
	EXPECT_EQ(a.rtc.s, b.rtc.s);
	EXPECT_EQ(a.rtc.t, b.rtc.t);
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(a.rtc.regs[i], b.rtc.regs[i]) << i;
	for (int i = 0; i < 4; i++) {
		SCOPED_TRACE(testing::Message() << "channel " << i + 1);
		EXPECT_EQ(a.snd.ch[i].on, b.snd.ch[i].on);
		EXPECT_EQ(a.snd.ch[i].pos, b.snd.ch[i].pos);
		EXPECT_EQ(a.snd.ch[i].length, b.snd.ch[i].length);
		if (i != 2) {
			EXPECT_EQ(a.snd.ch[i].envol, b.snd.ch[i].envol);
			EXPECT_EQ(a.snd.ch[i].entimer, b.snd.ch[i].entimer);
		}
	}
	EXPECT_EQ(a.snd.seq, b.snd.seq);
	EXPECT_EQ(a.snd.swfreq, b.snd.swfreq);
	EXPECT_EQ(a.snd.swtimer, b.snd.swtimer);
	EXPECT_EQ(a.snd.swon, b.snd.swon);
	EXPECT_EQ(a.snd.swneg, b.snd.swneg);
	EXPECT_EQ(a.snd.used, b.snd.used);
	EXPECT_EQ(a.snd.wnext, b.snd.wnext);
	EXPECT_EQ(a.snd.wlast, b.snd.wlast);
	EXPECT_EQ(a.snd.wpos, b.snd.wpos);
	EXPECT_EQ(a.snd.frac, b.snd.frac);
	EXPECT_EQ(first_difference(a.snd.wave, b.snd.wave), -1);
	EXPECT_EQ(first_difference(a.ram.hi, b.ram.hi), -1);
	EXPECT_EQ(first_difference(a.ram.ibank, b.ram.ibank, b.hw.cgb ? 32768 : 8192), -1);
	EXPECT_EQ(first_difference(a.lcd.vram, b.lcd.vram, b.hw.cgb ? 16384 : 8192), -1);
	EXPECT_EQ(first_difference(a.lcd.oam, b.lcd.oam), -1);
	EXPECT_EQ(first_difference(a.lcd.pal, b.lcd.pal), -1);
	EXPECT_EQ(a.hw.compat, b.hw.compat);
	EXPECT_TRUE(a.lcd.compat == b.lcd.compat);
	ASSERT_EQ(a.ram.sbank.size(), b.ram.sbank.size());
	EXPECT_TRUE(a.ram.sbank == b.ram.sbank);
}

struct entry {
	std::string key;
	uint32_t value;
};

uint32_t le32(const uint8_t *p)
{
	return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::vector<entry> entries_of(const std::vector<uint8_t> &file)
{
	std::vector<entry> e;
	for (size_t at = 0; at + 8 <= 4096 && le32(&file[at]); at += 8)
		e.push_back({std::string(file.begin() + at, file.begin() + at + 4),
		             le32(&file[at + 4])});
	return e;
}

// The file with its header entries replaced; the rest of block 0 stays.
std::vector<uint8_t> with_entries(std::vector<uint8_t> file, const std::vector<entry> &e)
{
	std::fill(file.begin(), file.begin() + 0xCF0, 0);
	size_t at = 0;
	for (const entry &x : e) {
		std::copy(x.key.begin(), x.key.end(), file.begin() + at);
		for (int i = 0; i < 4; i++)
			file[at + 4 + i] = static_cast<uint8_t>(x.value >> (8 * i));
		at += 8;
	}
	return file;
}

void set_entry(std::vector<entry> &e, const char *key, uint32_t value)
{
	for (entry &x : e)
		if (x.key == key)
			x.value = value;
}

class StateFile : public LoaderFixture
{
      protected:
	void SetUp() override
	{
		LoaderFixture::SetUp();
		saveprefix = path("quest");
		scramble(1, 0, 1);
	}
	void TearDown() override
	{
		saveslot = 0;
		LoaderFixture::TearDown();
	}

	std::vector<uint8_t> save()
	{
		FILE *f = fopen(path("state").c_str(), "wb");
		savestate(f);
		fclose(f);
		return read_file(path("state"));
	}
	void load(const std::vector<uint8_t> &file)
	{
		write_file(path("state"), file);
		FILE *f = fopen(path("state").c_str(), "rb");
		loadstate(f);
		fclose(f);
	}
};

TEST_F(StateFile, KeyTable)
{
	const char *keys =
	        "GbSsPC  SP  BC  DE  HL  AF  IME ima spd haltdiv lcdcsnd intspad cgb "
	        "gba mbcmrombrambenabbattrtcRrtcLrtcCrtcSrtcdrtchrtcmrtcsrtctrtR8rtR9rtRA"
	        "rtRBrtRCS1onS1p S1sfS2onS2p S3onS3p S4onS4p "
	        "hdmasramiramvramhi  pal oam wav rom0bnk1bnk2reldser dmasdmaldmaw"
	        "SseqS1lnS2lnS3lnS4lnS1evS2evS4evS1etS2etS4etSwtmSwonSwngSusdSwnxSwlsSwps"
	        "LdotLstpLm3eLwinLdrwSfrcLnowLwrsLpulLfst"
	        "cmptCc00Cc01Cc02Cc03Cc04Cc05Cc06Cc07Cc08Cc09Cc10Cc11serLserBLdma";
	const char *widths = "422222244444441144444444444444441111144444444444444444444444444444444"
	                     "444444444444444444444"
	                     "4222222222222444";
	std::string got_keys, got_widths;
	for (const svar *v = svars; v->type > 0; v++) {
		got_keys.append(v->key.data(), 4);
		got_widths += static_cast<char>('0' + v->type);
	}
	EXPECT_EQ(got_keys, keys);
	EXPECT_EQ(got_widths, widths);
}

TEST_F(StateFile, Layout)
{
	struct {
		int cgb, ramsize;
		size_t blocks, vram_block, sram_block;
	} cases[] = {{0, 1, 7, 3, 5}, {1, 4, 21, 9, 13}, {0, 16, 37, 3, 5}};
	for (auto c : cases) {
		SCOPED_TRACE(testing::Message() << "cgb " << c.cgb << " banks " << c.ramsize);
		scramble(2, c.cgb, c.ramsize);
		std::vector<uint8_t> f = save();
		ASSERT_EQ(f.size(), c.blocks * 4096);
		std::vector<entry> e = entries_of(f);
		ASSERT_FALSE(e.empty());
		EXPECT_EQ(e.front().key, "GbSs");
		EXPECT_EQ(e.front().value, 0x105u);
		auto wav = std::find_if(e.begin(), e.end(),
		                        [](const entry &x) { return x.key == "wav "; });
		ASSERT_NE(wav, e.end());
		EXPECT_EQ(wav->value, 0xCF0u);
		// The line's OAM scan met by DMA comes last.
		EXPECT_EQ(e.back().key, "Ldma");
		size_t end = e.size() * 8;
		EXPECT_TRUE(std::all_of(f.begin() + end, f.begin() + 0xCF0,
		                        [](uint8_t b) { return !b; }));
		EXPECT_TRUE(std::equal(ram.hi.begin(), ram.hi.end(), f.begin() + 0xD00));
		EXPECT_TRUE(std::equal(lcd.pal.begin(), lcd.pal.end(), f.begin() + 0xE00));
		EXPECT_TRUE(std::equal(lcd.oam.begin(), lcd.oam.end(), f.begin() + 0xF00));
		EXPECT_TRUE(std::equal(snd.wave.begin(), snd.wave.end(), f.begin() + 0xCF0));
		const uint8_t *wram = reinterpret_cast<const uint8_t *>(&ram.ibank);
		EXPECT_TRUE(std::equal(wram, wram + (c.vram_block - 1) * 4096, f.begin() + 4096));
		EXPECT_TRUE(std::equal(lcd.vram.begin(),
		                       lcd.vram.begin() + (c.sram_block - c.vram_block) * 4096,
		                       f.begin() + c.vram_block * 4096));
		EXPECT_TRUE(std::equal(ram.sbank.begin(), ram.sbank.end(),
		                       f.begin() + c.sram_block * 4096));
	}
}

TEST_F(StateFile, RoundTripRestoresEverything)
{
	for (int cgb : {0, 1}) {
		scramble(3, cgb, 4);
		std::vector<uint8_t> f = save();
		machine saved = capture();
		scramble(4, cgb, 4);
		load(f);
		expect_saved_equal(capture(), saved);
	}
}

TEST_F(StateFile, UnsavedFieldsAreLeftAlone)
{
	std::vector<uint8_t> f = save();
	scramble(5, 0, 1);
	mbc.type = 3;
	mbc.romsize = 64;
	rtc.batt = 1;
	rtc.regs[5] = 0x5A;
	snd.ch[1].freq = 777;
	load(f);
	EXPECT_EQ(mbc.type, 3);
	EXPECT_EQ(mbc.romsize, 64);
	EXPECT_EQ(mbc.ramsize, 1);
	EXPECT_EQ(rtc.batt, 1);
	EXPECT_EQ(rtc.regs[5], 0x5A);
	EXPECT_EQ(snd.ch[1].freq, 777);
}

TEST_F(StateFile, ForeignAndReorderedKeys)
{
	std::vector<uint8_t> f = save();
	machine saved = capture();
	std::vector<entry> e = entries_of(f);
	std::reverse(e.begin(), e.end());
	e.insert(e.begin(), {"zzzz", 0xDEADBEEF});
	e.insert(e.begin() + 10, {std::string("PC\0\0", 4), 0x4321});
	e.push_back({"PC  ", 0x1234});
	e.push_back({"\xff\xff\xff\xff", 7});
	scramble(6, 0, 1);
	load(with_entries(f, e));
	saved.cpu.PC = 0x1234; // the later entry wins
	expect_saved_equal(capture(), saved);
}

TEST_F(StateFile, MissingKeysLeaveValues)
{
	std::vector<uint8_t> f = save();
	machine saved = capture();
	std::vector<entry> e = entries_of(f);
	std::erase_if(e, [](const entry &x) {
		return x.key == "PC  " || x.key == "hi  " || x.key == "wav " || x.key == "rtR8";
	});
	scramble(7, 0, 1);
	machine before = capture();
	load(with_entries(f, e));
	EXPECT_EQ(cpu.PC, before.cpu.PC);
	EXPECT_EQ(rtc.regs[0], before.rtc.regs[0]);
	EXPECT_EQ(first_difference(ram.hi, before.ram.hi), -1);
	EXPECT_TRUE(std::equal(snd.wave.begin(), snd.wave.end(), ram.hi.begin() + 0x30));
	EXPECT_EQ(cpu.SP, saved.cpu.SP);
	EXPECT_EQ(first_difference(lcd.oam, saved.lcd.oam), -1);
}

// A state written before the bank at 0x0000 and MBC1's registers were
// saved: bank 0 at 0x0000, and the registers follow from the banks held.
// A file from before the sound unit's counters were saved: lengths restart
// in full from NRx1, volumes from NRx2, the sweep runs if NR10 asks for it.
TEST_F(StateFile, OlderStateWithoutSoundCounters)
{
	scramble(9, 0, 1);
	ram.hi[reg::NR10] = 0x21;
	ram.hi[reg::NR11] = 0x30;
	ram.hi[reg::NR12] = 0xA0;
	ram.hi[reg::NR31] = 0x10;
	std::vector<uint8_t> f = save();
	std::vector<entry> e = entries_of(f);
	const auto sound_counter = [](const entry &x) {
		return x.key[0] == 'S' && x.key != "S1on" && x.key != "S1p " && x.key != "S1sf" &&
		       x.key.compare(2, 2, "on") != 0 && x.key.compare(2, 2, "p ") != 0;
	};
	ASSERT_EQ(std::count_if(e.begin(), e.end(), sound_counter), 19);
	std::erase_if(e, sound_counter);
	scramble(10, 0, 1);
	load(with_entries(f, e));
	EXPECT_EQ(snd.ch[0].length, 64 - 0x30);
	EXPECT_EQ(snd.ch[2].length, 256 - 0x10);
	EXPECT_EQ(snd.ch[0].envol, 10);
	EXPECT_EQ(snd.seq, 0);
	EXPECT_EQ(snd.swon, 1);
}

// The mixer's place within a time unit holds at the rate it was saved
// at; at another rate, or from a file without it, the mixer starts on a
// whole unit.
TEST_F(StateFile, MixerFractionAtItsOwnRateOnly)
{
	struct frac_case {
		int load_hz;
		bool keep_tag;
		int32_t frac;
	};
	const frac_case cases[] = {{48000, true, 47999}, {44100, true, 0}, {48000, false, 0}};
	for (const auto &c : cases) {
		scramble(11, 0, 1);
		snd.hz = 48000;
		snd.frac = 47999;
		std::vector<uint8_t> f = save();
		std::vector<entry> e = entries_of(f);
		if (!c.keep_tag)
			std::erase_if(e, [](const entry &x) { return x.key == "Sfrc"; });
		snd.hz = c.load_hz;
		snd.frac = 123;
		load(with_entries(f, e));
		EXPECT_EQ(snd.frac, c.frac) << c.load_hz << " Hz, tag " << c.keep_tag;
	}
}

TEST_F(StateFile, OlderStateWithoutMbc1Registers)
{
	struct {
		int mode, rombank, rambank, bank1, bank2;
	} cases[] = {{0, 0x45, 3, 0x05, 2}, {1, 0x45, 3, 0x05, 3}, {0, 0x20, 0, 1, 1}};
	for (auto c : cases) {
		SCOPED_TRACE(testing::Message() << "rombank " << c.rombank << " mode " << c.mode);
		scramble(11, 0, 1);
		mbc.mode = c.mode;
		mbc.rombank = c.rombank;
		mbc.rambank = c.rambank;
		std::vector<entry> e = entries_of(save());
		std::erase_if(e, [](const entry &x) {
			return x.key == "rom0" || x.key == "bnk1" || x.key == "bnk2";
		});
		scramble(12, 0, 1);
		load(with_entries(save(), e));
		EXPECT_EQ(mbc.rom0bank, 0);
		EXPECT_EQ(mbc.rombank, c.rombank);
		EXPECT_EQ(mbc.rambank, c.rambank);
		EXPECT_EQ(mbc.bank1, c.bank1);
		EXPECT_EQ(mbc.bank2, c.bank2);
	}
}

// A file written before the machine-cycle state existed: that state
// starts as after a reset, whatever ran before the load.
TEST_F(StateFile, OldFileResetsTheMachineCycleState)
{
	std::vector<uint8_t> f = save();
	machine saved = capture();
	std::vector<entry> e = entries_of(f);
	std::erase_if(e, [](const entry &x) {
		return x.key == "reld" || x.key == "ser " || x.key == "dmas" || x.key == "dmal" ||
		       x.key == "dmaw";
	});
	scramble(13, 0, 1);
	load(with_entries(f, e));
	EXPECT_EQ(cpu.reload | hw.serial | hw.dmasrc | hw.dmaleft | hw.dmawait, 0);
	EXPECT_EQ(cpu.PC, saved.cpu.PC);
	EXPECT_EQ(cpu.div, saved.cpu.div);
}

// The sound unit is rebuilt from its registers on a load, but the
// envelopes' volumes have stepped away from the registers' start values.
TEST_F(StateFile, EnvelopeVolumesSurviveALoad)
{
	struct {
		bool with_tags;
		int expected;
	} cases[] = {{true, 6}, {false, 15}};
	for (auto c : cases) {
		SCOPED_TRACE(c.with_tags ? "with the tags" : "an older file");
		scramble(14, 0, 1);
		ram.hi[reg::NR12] = 0xF3;
		snd.ch[0].envol = 6;
		std::vector<entry> e = entries_of(save());
		if (!c.with_tags)
			std::erase_if(e,
			              [](const entry &x) { return x.key.substr(1, 3) == "1ev"; });
		write_file(path("state"), with_entries(save(), e));
		snd.ch[0].envol = 1;
		ASSERT_EQ(state_load_file(path("state")), 0);
		EXPECT_EQ(snd.ch[0].envol, c.expected);
	}
}

TEST_F(StateFile, ClockValuesOutOfRangeAreClamped)
{
	std::vector<uint8_t> f = save();
	std::vector<entry> e = entries_of(f);
	set_entry(e, "div ", 0x12345);
	set_entry(e, "reld", 77);
	set_entry(e, "ser ", static_cast<uint32_t>(-4));
	set_entry(e, "dmas", 0x7FFFFFFF);
	set_entry(e, "dmal", 1000);
	set_entry(e, "dmaw", static_cast<uint32_t>(-3));
	load(with_entries(f, e));
	EXPECT_EQ(cpu.div, 0xFF);
	EXPECT_EQ(cpu.reload, 4);
	EXPECT_EQ(hw.serial, 0);
	EXPECT_EQ(hw.dmasrc, 0xFFFF);
	EXPECT_EQ(hw.dmaleft, 160);
	EXPECT_EQ(hw.dmawait, 0);
}

TEST_F(StateFile, OffsetsOutsideTheHeaderAreIgnored)
{
	std::vector<uint8_t> f = save();
	machine saved = capture();
	std::vector<entry> e = entries_of(f);
	set_entry(e, "hi  ", 0xF01);
	set_entry(e, "pal ", static_cast<uint32_t>(-5));
	set_entry(e, "oam ", 0x7FFFFFFF);
	set_entry(e, "wav ", 4090);
	scramble(8, 0, 1);
	machine before = capture();
	load(with_entries(f, e));
	EXPECT_EQ(first_difference(ram.hi, before.ram.hi), -1);
	EXPECT_EQ(first_difference(lcd.pal, before.lcd.pal), -1);
	EXPECT_EQ(first_difference(lcd.oam, before.lcd.oam), -1);
	EXPECT_TRUE(std::equal(snd.wave.begin(), snd.wave.end(), ram.hi.begin() + 0x30));
	EXPECT_EQ(cpu.HL, saved.cpu.HL);
	EXPECT_EQ(first_difference(ram.ibank, saved.ram.ibank, 8192), -1);
}

TEST_F(StateFile, BlocksPastTheEndAreIgnored)
{
	std::vector<uint8_t> f = save();
	machine saved = capture();
	std::vector<entry> e = entries_of(f);
	set_entry(e, "iram", 1000);
	set_entry(e, "vram", static_cast<uint32_t>(-3));
	set_entry(e, "sram", 0x7FFFFFFF);
	scramble(9, 0, 1);
	machine before = capture();
	load(with_entries(f, e));
	EXPECT_EQ(first_difference(ram.ibank, before.ram.ibank), -1);
	EXPECT_EQ(first_difference(lcd.vram, before.lcd.vram), -1);
	EXPECT_TRUE(ram.sbank == before.ram.sbank);
	EXPECT_EQ(first_difference(ram.hi, saved.ram.hi), -1);
}

TEST_F(StateFile, ShortFileChangesOnlyWhatItHolds)
{
	std::vector<uint8_t> f = save();
	machine saved = capture();
	struct {
		size_t size;
		bool div, lcdc, hi, wave;
		size_t wram;
	} cases[] = {
	        {0, false, false, false, false, 0},          {100, true, false, false, false, 0},
	        {0xD80, true, true, false, true, 0},         {4096, true, true, true, true, 0},
	        {4096 + 1000, true, true, true, true, 1000},
	};
	for (auto c : cases) {
		SCOPED_TRACE(testing::Message() << "size " << c.size);
		scramble(10, 0, 1);
		snd.wave = {};
		machine before = capture();
		load(std::vector<uint8_t>(f.begin(), f.begin() + c.size));
		EXPECT_EQ(cpu.div, (c.div ? saved : before).cpu.div);
		EXPECT_EQ(cpu.lcdc, (c.lcdc ? saved : before).cpu.lcdc);
		EXPECT_EQ(first_difference(ram.hi, (c.hi ? saved : before).ram.hi), -1);
		EXPECT_EQ(snd.wave == saved.snd.wave, c.wave);
		const uint8_t *now = reinterpret_cast<const uint8_t *>(&ram.ibank);
		const uint8_t *old = reinterpret_cast<const uint8_t *>(&before.ram.ibank);
		const uint8_t *want = reinterpret_cast<const uint8_t *>(&saved.ram.ibank);
		EXPECT_TRUE(std::equal(now, now + c.wram, want));
		EXPECT_TRUE(std::equal(now + c.wram, now + sizeof ram.ibank, old + c.wram));
		EXPECT_EQ(first_difference(lcd.vram, before.lcd.vram), -1);
		EXPECT_TRUE(ram.sbank == before.ram.sbank);
	}
}

TEST_F(StateFile, ColourStateInMonochromeMode)
{
	scramble(11, 1, 1);
	std::vector<uint8_t> f = save();
	machine saved = capture();
	scramble(12, 0, 1);
	machine before = capture();
	load(f);
	EXPECT_EQ(hw.cgb, 1);
	for (int b = 0; b < 8; b++)
		EXPECT_EQ(first_difference(ram.ibank[b], (b < 2 ? saved : before).ram.ibank[b]), -1)
		        << b;
	EXPECT_TRUE(std::equal(lcd.vram.begin(), lcd.vram.begin() + 8192, saved.lcd.vram.begin()));
	EXPECT_TRUE(std::equal(lcd.vram.begin() + 8192, lcd.vram.end(),
	                       before.lcd.vram.begin() + 8192));
	EXPECT_TRUE(ram.sbank == saved.ram.sbank);
}

using StateSlots = StateFile;

TEST_F(StateSlots, Names)
{
	struct {
		int n, slot;
		const char *suffix;
	} cases[] = {
	        {0, 0, ".000"},   {12, 0, ".012"}, {1234, 0, ".1234"}, {-1, 2, ".002"},
	        {-1, -7, ".000"}, {5, 2, ".005"},  {-3, 45, ".045"},
	};
	for (auto c : cases) {
		saveslot = c.slot;
		EXPECT_EQ(state_slotname(c.n), path("quest") + c.suffix) << c.n << " " << c.slot;
	}
	saveslot = 2;
	state_save(-1);
	EXPECT_EQ(read_file(path("quest.002")).size(), 7u * 4096);
}

TEST_F(StateSlots, LoadRestoresAndRemaps)
{
	rom.bank.assign(4 * 16384, 0);
	for (int b = 0; b < 4; b++)
		std::fill(rom.bank.begin() + b * 16384, rom.bank.begin() + (b + 1) * 16384, b);
	mbc.type = 1;
	mbc.romsize = 4;
	mbc.mode = 0;
	mbc.rombank = 2;
	mbc.rambank = 0;
	hw.cgb = 0;
	state_save(3);
	machine saved = capture();

	mbc.rombank = 1;
	mem_updatemap();
	ASSERT_EQ(mem_fetch(0x4000), 1);
	cpu.PC ^= 0xFFFF;
	state_load(3);
	EXPECT_EQ(mem_fetch(0x4000), 2);
	EXPECT_EQ(cpu.PC, saved.cpu.PC);
}

TEST_F(StateSlots, MissingSlotChangesNothing)
{
	machine before = capture();
	state_load(9);
	expect_saved_equal(capture(), before);
	EXPECT_FALSE(std::filesystem::exists(path("quest.009")));
}

// Commands in rc files run before the cartridge is loaded: no slot named
// ".000" appears in the working folder, and none is read from it.
TEST_F(StateSlots, NothingBeforeTheCartridge)
{
	std::filesystem::path old = std::filesystem::current_path();
	std::filesystem::current_path(dir);
	write_file(path(".001"), std::vector<uint8_t>(4096, 0xEE));
	saveprefix.clear();
	machine before = capture();
	state_save(0);
	state_load(1);
	std::filesystem::current_path(old);
	EXPECT_FALSE(std::filesystem::exists(path(".000")));
	expect_saved_equal(capture(), before);
}

TEST_F(StateSlots, FailedSaveKeepsThePreviousOne)
{
	state_save(1);
	std::vector<uint8_t> old = read_file(path("quest.001"));
	scramble(13, 0, 1);
	fflush(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		signal(SIGXFSZ, SIG_IGN);
		rlimit lim = {20000, 20000};
		setrlimit(RLIMIT_FSIZE, &lim);
		state_save(1);
		release_images();
		_exit(0);
	}
	int status;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(read_file(path("quest.001")), old);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
	                        std::filesystem::directory_iterator()),
	          1);
}

} // namespace
