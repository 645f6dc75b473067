// The LCD controller, tile cache, renderer, palettes and line output: what
// the rest of the machine calls (the folder's own parts: video_internal.h).
#pragma once

#include "video/lcd_defs.h"

#include <array>
#include <cstdint>
#include <vector>

struct rcvar;

struct lcd_state {
	std::array<uint8_t, 16384> vram; // bank 0 then bank 1
	std::array<uint8_t, 256> oam;    // 40 sprites of 4 bytes in the first 160
	std::array<uint8_t, 128> pal;    // 64 colours of 15 bits, low byte first
	// The colour console running a monochrome cartridge: the 15-bit colours
	// of background palette 0 and object palettes 0 and 1, which BGP, OBP0
	// and OBP1 pick from.
	std::array<uint16_t, 12> compat;
};

extern lcd_state lcd;
// Counts writes to lcd.oam by the processor and OAM DMA; whoever else
// writes there counts too, or calls vram_dirty (as a reset or a state
// load does).
extern uint32_t oam_writes;
extern rcvar lcd_exports[];

// The LCD controller's place in the line. Its next event is at line dot
// `dot` (456 dots a line), cpu.lcdc time units (2 dots each) away.
struct ppu_state {
	int32_t dot;           // line dot of the next event
	int32_t step;          // what happens then (lcdc.cpp)
	int32_t m3end;         // line dot where this line's mode 3 ends
	int32_t wintrig;       // WY has matched LY on a line of this frame
	int32_t drawn;         // pixels of the line finished by catch-up drawing
	int32_t drawn_now;     // the line was drawn at mode 3's start and is not out yet
	int32_t winline_start; // the window's row counter at the line's start
	int32_t oam_pulse;     // the OAM scan's condition is up for its machine cycle
	int32_t first_line;    // the line the LCD was switched on in: no OAM scan
	int32_t scan_dma;      // OAM DMA ran in the line's OAM scan: it found no sprites
};
extern ppu_state ppu;

// lcdc.cpp
void lcdc_trans();
void lcdc_change(int value);
void stat_write(int value);
void stat_trigger();
// The place in the line from the mode bits, unless had_dot (a state that
// holds ppu); with the LCD off, LY 0 and mode 0.
void lcdc_settle(bool had_dot);
// LY shows one of lines 1-143.
bool lcd_mid_frame();
// Units to the first event of lines 1-143 that can raise a request in `ie`
// or begin VBlank; 0 outside those lines or with the LCD off.
int lcd_idle_reach(int ie);
// Units to the next event of the LCD controller that a run of instructions
// must stop at: those that raise no request IE enables are passed over.
int lcd_run_reach();
// Mode 3 of this line ends at line dot `end` instead, while still to come.
void lcdc_move_mode0(int end);
int lcd_ly();   // LY as the processor reads it
int lcd_stat(); // STAT as the processor reads it
// Video RAM and OAM as the processor sees them: false while the LCD holds
// them (mode 3; modes 2 and 3). Reads are shut out a little before the
// mode bits change, writes only when they do.
bool lcd_vram_open();
bool lcd_vram_writable();
bool lcd_oam_open();
bool lcd_oam_writable();

// oam_bug.cpp: the monochrome console's OAM corruption by an access of
// 0xFE00-0xFEFF or a 16-bit increment or decrement of an address there
// (a write), a read, or both in one cycle, with the clocks at that cycle.
enum oam_bug_kind { OAM_BUG_WRITE, OAM_BUG_READ, OAM_BUG_READ_INC };
void lcd_oam_bug(oam_bug_kind kind);

// mode3.cpp: a write of a register the picture depends on (r its page
// offset) during mode 3 first draws the line up to where it takes effect,
// the register still holding its old value.
void lcd_reg_writing(int r, int value);

// render.cpp
void lcd_begin();
void lcd_reset();
void lcd_fresh_scan(); // the renderer's scratch as a fresh process has it

// patcache.cpp
void vram_write(int addr, int value);
void vram_dirty();

// compat_palettes.cpp: the palettes the colour console's start-up program
// loads for a monochrome cartridge. cgbpal 1-12 stands for the key held
// during the logo: Up, Up+A, Up+B, Left, Left+A, Left+B, Down, Down+A,
// Down+B, Right, Right+A, Right+B; anything else lets the title choose.
struct compat_palette {
	std::array<uint16_t, 4> bg, obj0, obj1;
};
extern int32_t cgbpal;
// The publisher the program colours by title (the licensee codes 0x01 or
// 0x33 with "01"), the title's byte sum, and the palette number it picks
// (0: the default).
bool compat_licensed(const std::vector<uint8_t> &image);
int compat_title_sum(const std::vector<uint8_t> &image);
int compat_title_id(const std::vector<uint8_t> &image);
compat_palette compat_keys(int keys);
compat_palette compat_choice(int keys);
// The two titles whose logo the program leaves in the background map.
bool compat_logo_kept();

// output.cpp: the lines written to the frame buffer since the last
// lcd_take_rewritten, which forgets them. A platform that writes the
// buffer itself marks every line.
std::array<bool, LCD_H> lcd_take_rewritten();
void lcd_mark_rewritten();

// blend.cpp: blend (0-100, 0 off) is the part of the previous shown frame
// that stays in the next, in percent. blend_frame mixes a freshly drawn
// frame of 32-bit direct-colour pixels (w by h, rows pitch bytes apart)
// into the history and returns the picture to show (w pixels a row).
// rewritten, when given, tells for each row whether it may have changed
// since the last call that read the same pixels: a row that did not and
// whose history had settled on it is passed over unread.
extern int32_t blend;
struct blend_history {
	std::vector<uint32_t> before;
	std::vector<uint8_t> moving; // the row of before differs from the row last drawn
	const uint8_t *drawn = nullptr;
	int w = 0, h = 0, pitch = 0;
};
const uint32_t *blend_frame(blend_history &history, const uint8_t *drawn, int pitch, int w, int h,
                            const bool *rewritten = nullptr);

// palette.cpp
void pal_write(int pos, int value);
void pal_write_dmg(int offset, int which, int value);
void pal_dirty();
// The colour console's compatibility palettes as its start-up program
// loads them (cgbpal), into lcd.compat.
void pal_compat_load();

// screenshot.cpp: the frame's lines kept with their host colours (while
// shot_keep is set), saved as PNG in those colours and compared with a
// reference PNG: by shade in DMG mode (the reference's from its grey
// level), by 15-bit colour in CGB mode. SHOT_RENAMED compares up to a
// renaming of the colours: each of ours stands for one of the reference's,
// paired so that the most pixels agree.
struct shot_result {
	long differ; // pixels that differ
	int x, y;    // the first of them, or -1
};
enum shot_match { SHOT_EXACT, SHOT_RENAMED };
extern int shot_keep;
int shot_save(const char *path);
// The picture a platform shows (blended when blend is set), from its
// 32-bit frame buffer of the LCD's size.
int shot_save_shown(const char *path, const uint8_t *pixels, int pitch);
int shot_compare(const char *reference, const char *diff_path, shot_result *result,
                 shot_match match = SHOT_EXACT);
// The kept picture in brief: equal pictures give equal hashes.
struct shot_digest {
	uint64_t hash;
	int colours; // different shades (DMG) or colours (CGB) in it
};
shot_digest shot_digest_now();
// The screenshot command: keeps the lines of the next whole frame and, when
// its last line is drawn (shot_frame_end, at VBlank), writes the picture as
// the first free <prefix>-000.png, -001, ...; -1 without a prefix.
int shot_request(const char *prefix);
