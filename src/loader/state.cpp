// Save-state files: a header block of tagged values with small copies of
// register pages, then work, video and cartridge RAM in whole blocks.
#include "loader/loader.h"

#include "cpu/cpu.h"
#include "mem/mem.h"
#include "sound/sound.h"
#include "video/lcd_defs.h"
#include "video/video.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{

constexpr long BLOCK = 4096;

// The format version written, and where the register page, the palettes,
// OAM and wave RAM lie in the header block (after the tag entries).
constexpr int32_t FORMAT_VERSION = 0x105;
constexpr int32_t WAVE_AT = 0xCF0, HI_AT = 0xD00, PAL_AT = 0xE00, OAM_AT = 0xF00;

int32_t ver;
int32_t sramblock, iramblock, vramblock;
int32_t hiofs, palofs, oamofs, wavofs;

// Tags are four characters, short ones padded with spaces.
template <size_t N> constexpr std::array<char, 4> tag(const char (&text)[N])
{
	static_assert(N >= 2 && N <= 5);
	std::array<char, 4> t = {' ', ' ', ' ', ' '};
	for (size_t i = 0; i + 1 < N; i++)
		t[i] = text[i];
	return t;
}

// Bounds of the counters, in time units: the LCD countdown and the sound
// backlog stay within a frame (154 lines of 228 units).
constexpr int32_t FRAME = 154 * 228;

constexpr svar v8(const char (&key)[5], uint8_t *p, int32_t hi = 0xFF)
{
	return {1, tag(key), p, 0, hi};
}
template <size_t N> constexpr svar v16(const char (&key)[N], uint16_t *p)
{
	return {2, tag(key), p, 0, 0xFFFF};
}
template <size_t N>
constexpr svar v32(const char (&key)[N], int32_t *p, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX)
{
	return {4, tag(key), p, lo, hi};
}
template <size_t N> constexpr svar flag(const char (&key)[N], int32_t *p)
{
	return v32(key, p, 0, 1);
}

uint32_t read_le32(const uint8_t *p)
{
	return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void write_le32(uint8_t *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_value(const svar &v)
{
	switch (v.type) {
	case 1:
		return *static_cast<const uint8_t *>(v.ptr);
	case 2:
		return *static_cast<const uint16_t *>(v.ptr);
	default:
		return static_cast<uint32_t>(*static_cast<const int32_t *>(v.ptr));
	}
}

// The width first, then the range.
int32_t fit(const svar &v, uint32_t value)
{
	int32_t x = v.type == 1   ? static_cast<int32_t>(value & 0xFF)
	            : v.type == 2 ? static_cast<int32_t>(value & 0xFFFF)
	                          : static_cast<int32_t>(value);
	return std::clamp(x, v.lo, v.hi);
}

void set_value(const svar &v, int32_t value)
{
	switch (v.type) {
	case 1:
		*static_cast<uint8_t *>(v.ptr) = static_cast<uint8_t>(value);
		break;
	case 2:
		*static_cast<uint16_t *>(v.ptr) = static_cast<uint16_t>(value);
		break;
	default:
		*static_cast<int32_t *>(v.ptr) = value;
		break;
	}
}

const svar *find_key(const uint8_t *key)
{
	for (const svar *v = svars; v->type > 0; v++)
		if (!memcmp(v->key.data(), key, 4))
			return v;
	return nullptr;
}

// A copy of n bytes at ofs, when it lies wholly inside the part of the
// header block that was read; anything else counts as absent.
const uint8_t *header_area(const std::array<uint8_t, BLOCK> &header, long got, int32_t ofs, long n)
{
	return ofs > 0 && ofs <= got - n ? header.data() + ofs : nullptr;
}

struct area_sizes {
	long wram, vram, sram; // bytes
};

area_sizes current_sizes()
{
	long nw = hw.cgb ? 8 : 2, nv = hw.cgb ? 4 : 2, ns = 2L * mbc.ramsize;
	return {nw * BLOCK, nv * BLOCK,
	        std::min(std::max(ns, 0L) * BLOCK, static_cast<long>(ram.sbank.size()))};
}

// Block numbers from a foreign file may point anywhere: a seek that fails
// reads nothing, a read past the end changes nothing. Returns the bytes read.
long read_area(FILE *file, int32_t block, void *data, long size)
{
	if (size <= 0 || block < 0 || fseek(file, block * BLOCK, SEEK_SET) != 0)
		return 0;
	return static_cast<long>(fread(data, 1, static_cast<size_t>(size), file));
}

// What a file without the sound unit's counters leaves marked: lengths in
// full from NRx1, volumes from NRx2, the sweep running if NR10 asks for it.
void sound_after_old_state()
{
	constexpr std::array<int, 4> nrx1 = {reg::NR11, reg::NR21, reg::NR31, reg::NR41};
	for (size_t n = 0; n < 4; n++) {
		snd_channel &c = snd.ch[n];
		int full = n == 2 ? 256 : 64;
		if (c.length < 0)
			c.length = full - (ram.hi[nrx1[n]] & (full - 1));
		if (c.envol < 0)
			c.envol = n == 2 ? 0 : ram.hi[nrx1[n] + 1] >> 4;
	}
	if (snd.swon < 0)
		snd.swon = (ram.hi[reg::NR10] & 0x77) != 0;
	// A fraction saved at another output rate means nothing at this one.
	if (snd.frac >= snd.hz)
		snd.frac = 0;
}

} // namespace

constinit const svar svars[] = {
        v32("GbSs", &ver),

        v16("PC", &cpu.PC),
        v16("SP", &cpu.SP),
        v16("BC", &cpu.BC),
        v16("DE", &cpu.DE),
        v16("HL", &cpu.HL),
        v16("AF", &cpu.AF),

        flag("IME", &cpu.IME),
        flag("ima", &cpu.ima),
        flag("spd", &cpu.spd),
        flag("halt", &cpu.halt),
        v32("div", &cpu.div, 0, 0xFF),
        v32("lcdc", &cpu.lcdc, -FRAME, FRAME),
        v32("snd", &cpu.snd, 0, FRAME),

        v8("ints", &hw.ints, 0x1F),
        v8("pad ", &hw.pad),
        flag("cgb", &hw.cgb),
        flag("gba", &hw.gba),

        flag("mbcm", &mbc.mode),
        v32("romb", &mbc.rombank, 0, 0x1FF),
        v32("ramb", &mbc.rambank, 0, 0x0F),
        flag("enab", &mbc.enableram),
        flag("batt", &mbc.batt),

        v32("rtcR", &rtc.sel, 0, 0x0F),
        v32("rtcL", &rtc.latch, 0, 0xFF),
        flag("rtcC", &rtc.carry),
        flag("rtcS", &rtc.stop),
        v32("rtcd", &rtc.d, 0, 0x1FF),
        v32("rtch", &rtc.h, 0, 23),
        v32("rtcm", &rtc.m, 0, 59),
        v32("rtcs", &rtc.s, 0, 59),
        v32("rtct", &rtc.t, 0, 59),
        v8("rtR8", &rtc.regs[0]),
        v8("rtR9", &rtc.regs[1]),
        v8("rtRA", &rtc.regs[2]),
        v8("rtRB", &rtc.regs[3]),
        v8("rtRC", &rtc.regs[4]),

        flag("S1on", &snd.ch[0].on),
        v32("S1p", &snd.ch[0].pos),
        v32("S1sf", &snd.swfreq, 0, 0x7FF),

        flag("S2on", &snd.ch[1].on),
        v32("S2p", &snd.ch[1].pos),

        flag("S3on", &snd.ch[2].on),
        v32("S3p", &snd.ch[2].pos),

        flag("S4on", &snd.ch[3].on),
        v32("S4p", &snd.ch[3].pos),

        v32("hdma", &hw.hdma, 0, 0xFF),

        v32("sram", &sramblock),
        v32("iram", &iramblock),
        v32("vram", &vramblock),
        v32("hi", &hiofs),
        v32("pal", &palofs),
        v32("oam", &oamofs),
        v32("wav", &wavofs),

        // Bank controller: the bank at 0x0000 and MBC1's registers as
        // written (older states lack them, see mbc_after_load).
        v32("rom0", &mbc.rom0bank, 0, 0x1FF),
        v32("bnk1", &mbc.bank1, 0, 0x1F),
        v32("bnk2", &mbc.bank2, 0, 0x03),

        // Machine-cycle state: a pending TIMA reload, the serial shift,
        // OAM DMA progress (which indexes OAM).
        v32("reld", &cpu.reload, -1, 4),
        v32("ser", &hw.serial, 0, 8),
        v32("dmas", &hw.dmasrc, 0, 0xFFFF),
        v32("dmal", &hw.dmaleft, 0, 160),
        v32("dmaw", &hw.dmawait, 0, 2),

        // The sound unit on the processor's clock: the frame sequencer, the
        // length and envelope counters, volumes, the sweep, the wave
        // channel's fetches (older states lack them, see loadstate).
        v32("Sseq", &snd.seq, 0, 7),
        v32("S1ln", &snd.ch[0].length, 0, 64),
        v32("S2ln", &snd.ch[1].length, 0, 64),
        v32("S3ln", &snd.ch[2].length, 0, 256),
        v32("S4ln", &snd.ch[3].length, 0, 64),
        v32("S1ev", &snd.ch[0].envol, 0, 15),
        v32("S2ev", &snd.ch[1].envol, 0, 15),
        v32("S4ev", &snd.ch[3].envol, 0, 15),
        v32("S1et", &snd.ch[0].entimer, 0, 8),
        v32("S2et", &snd.ch[1].entimer, 0, 8),
        v32("S4et", &snd.ch[3].entimer, 0, 8),
        v32("Swtm", &snd.swtimer, 0, 8),
        flag("Swon", &snd.swon),
        flag("Swng", &snd.swneg),
        v32("Susd", &snd.used),
        v32("Swnx", &snd.wnext),
        v32("Swls", &snd.wlast),
        v32("Swps", &snd.wpos, 0, 31),

        // The LCD to the dot (older states lack it, see lcdc_settle): the
        // next event's line dot and kind, mode 3's end, the window's line
        // condition and the pixels finished by catch-up drawing.
        v32("Ldot", &ppu.dot, -1, LINE_DOTS),
        v32("Lstp", &ppu.step, 0, 10),
        v32("Lm3e", &ppu.m3end, 0, LINE_DOTS),
        flag("Lwin", &ppu.wintrig),
        v32("Ldrw", &ppu.drawn, 0, 160),

        // The mixer's place within a time unit, at the output rate it was
        // saved at (older states lack it: 0).
        v32("Sfrc", &snd.frac, 0, SOUND_UNITS_PER_SECOND - 1),

        // Mode 3's line drawn at its start and not yet out, and the window's
        // row counter at the line's start (older states: no line held).
        flag("Lnow", &ppu.drawn_now),
        v32("Lwrs", &ppu.winline_start, 0, LCD_H),

        // The OAM scan's one-cycle condition and the line the LCD was
        // switched on in (older states: neither).
        flag("Lpul", &ppu.oam_pulse),
        flag("Lfst", &ppu.first_line),

        // A monochrome cartridge on the colour console and the palettes its
        // start-up program loaded (older states: the monochrome console).
        flag("cmpt", &hw.compat),
        v16("Cc00", &lcd.compat[0]),
        v16("Cc01", &lcd.compat[1]),
        v16("Cc02", &lcd.compat[2]),
        v16("Cc03", &lcd.compat[3]),
        v16("Cc04", &lcd.compat[4]),
        v16("Cc05", &lcd.compat[5]),
        v16("Cc06", &lcd.compat[6]),
        v16("Cc07", &lcd.compat[7]),
        v16("Cc08", &lcd.compat[8]),
        v16("Cc09", &lcd.compat[9]),
        v16("Cc10", &lcd.compat[10]),
        v16("Cc11", &lcd.compat[11]),

        // The link port: a transfer on the partner's clock under way, the
        // units until it ends and the byte it brings.
        v32("serL", &serial.rx_left, 0, SERIAL_AHEAD),
        v32("serB", &serial.rx_byte, 0, 0xFF),

        // The line's OAM scan met OAM DMA (older states: it did not).
        flag("Ldma", &ppu.scan_dma),

        {-1, {}, nullptr, 0, 0},
};

std::array<state_part, 4> state_parts()
{
	// Only the entries and the register copies change from one state to
	// the next; the rest of the block stays zero.
	static std::array<uint8_t, BLOCK> header{};
	area_sizes n = current_sizes();
	ver = FORMAT_VERSION;
	iramblock = 1;
	vramblock = static_cast<int32_t>(1 + n.wram / BLOCK);
	sramblock = static_cast<int32_t>(vramblock + n.vram / BLOCK);
	hiofs = HI_AT;
	palofs = PAL_AT;
	oamofs = OAM_AT;
	wavofs = WAVE_AT;

	uint8_t *entry = header.data();
	for (const svar *v = svars; v->type > 0; v++, entry += 8) {
		memcpy(entry, v->key.data(), 4);
		write_le32(entry + 4, get_value(*v));
	}
	memcpy(&header[hiofs], ram.hi.data(), ram.hi.size());
	memcpy(&header[palofs], lcd.pal.data(), lcd.pal.size());
	memcpy(&header[oamofs], lcd.oam.data(), lcd.oam.size());
	memcpy(&header[wavofs], snd.wave.data(), snd.wave.size());

	return {{{header.data(), BLOCK},
	         {reinterpret_cast<const uint8_t *>(&ram.ibank), static_cast<size_t>(n.wram)},
	         {lcd.vram.data(), static_cast<size_t>(n.vram)},
	         {ram.sbank.data(), static_cast<size_t>(n.sram)}}};
}

void state_image(std::vector<uint8_t> &image)
{
	image.clear();
	for (const state_part &p : state_parts())
		image.insert(image.end(), p.data, p.data + p.size);
}

void savestate(FILE *file)
{
	for (const state_part &p : state_parts())
		if (p.size > 0)
			fwrite(p.data, 1, p.size, file);
}

void loadstate(FILE *file)
{
	ver = hiofs = palofs = oamofs = wavofs = 0;
	// What a file without a tag leaves: the machine-cycle state as a
	// reset does; the sound unit's counters rebuilt from its registers
	// (marked until the registers are in); the LCD's place from the mode
	// bits (Ldot -1), no line held.
	cpu.reload = 0;
	hw.serial = hw.dmasrc = hw.dmaleft = hw.dmawait = 0;
	serial.rx_left = 0;
	snd.seq = snd.swtimer = snd.swneg = snd.used = snd.wnext = snd.wlast = snd.wpos = 0;
	snd.frac = 0;
	snd.swon = -1;
	for (snd_channel &c : snd.ch)
		c.length = c.envol = -1, c.entimer = 0;
	ppu.dot = -1;
	ppu.drawn_now = ppu.winline_start = 0;
	ppu.oam_pulse = ppu.first_line = ppu.scan_dma = 0;
	hw.compat = 0;
	area_sizes n = current_sizes();

	std::array<uint8_t, BLOCK> header{};
	long got = read_area(file, 0, header.data(), BLOCK);
	mbc_before_load();
	for (long at = 0; at + 8 <= got; at += 8) {
		const uint8_t *entry = header.data() + at;
		if (read_le32(entry) == 0)
			break;
		if (const svar *v = find_key(entry))
			set_value(*v, fit(*v, read_le32(entry + 4)));
	}
	mbc_after_load();

	if (const uint8_t *p = header_area(header, got, hiofs, ram.hi.size()))
		memcpy(ram.hi.data(), p, ram.hi.size());
	if (const uint8_t *p = header_area(header, got, palofs, lcd.pal.size()))
		memcpy(lcd.pal.data(), p, lcd.pal.size());
	if (const uint8_t *p = header_area(header, got, oamofs, lcd.oam.size()))
		memcpy(lcd.oam.data(), p, lcd.oam.size());
	const uint8_t *wave = header_area(header, got, wavofs, snd.wave.size());
	memcpy(snd.wave.data(), wave ? wave : &ram.hi[reg::WAVE], snd.wave.size());
	sound_after_old_state();
	// LY counts only while the LCD is on, and the frame loop waits for it
	// to come back to 0.
	lcdc_settle(ppu.dot >= 0);

	read_area(file, iramblock, &ram.ibank, n.wram);
	read_area(file, vramblock, lcd.vram.data(), n.vram);
	read_area(file, sramblock, ram.sbank.data(), n.sram);
	serial_after_load();
}
