// The monochrome console's OAM corruption: while the OAM scan reads OAM a
// row of 8 bytes (four 16-bit words) a machine cycle, an access of
// 0xFE00-0xFEFF by the processor, or a 16-bit increment or decrement of a
// register holding such an address, garbles the row being read from the
// one before it. The colour console does not have it.
#include "video/video_internal.h"

#include "mem/mem.h"

namespace
{
constexpr int ROWS = 20, ROW_BYTES = 8;

int word(int row, int w)
{
	int at = row * ROW_BYTES + 2 * w;
	return lcd.oam[at] | lcd.oam[at + 1] << 8;
}

void set_word(int row, int w, int v)
{
	int at = row * ROW_BYTES + 2 * w;
	lcd.oam[at] = static_cast<uint8_t>(v);
	lcd.oam[at + 1] = static_cast<uint8_t>(v >> 8);
}

void copy_row(int to, int from)
{
	for (int i = 0; i < ROW_BYTES; i++)
		lcd.oam[to * ROW_BYTES + i] = lcd.oam[from * ROW_BYTES + i];
}

// The row's first word from its own, the preceding row's first (b) and
// third (c), the rest of the row copied from the preceding one.
void garble(int row, bool read)
{
	int a = word(row, 0), b = word(row - 1, 0), c = word(row - 1, 2);
	set_word(row, 0, read ? b | (a & c) : ((a ^ c) & (b ^ c)) ^ c);
	for (int i = 2; i < ROW_BYTES; i++)
		lcd.oam[row * ROW_BYTES + i] = lcd.oam[(row - 1) * ROW_BYTES + i];
}

// The increment's part of a read and an increment in one cycle (the read
// garbles the row after it): the preceding row is garbled from the two
// around it and copied over both, except near the ends.
void garble_read_inc(int row)
{
	if (row < 4 || row >= ROWS - 1)
		return;
	int a = word(row - 2, 0), b = word(row - 1, 0), c = word(row, 0);
	int d = word(row - 1, 2);
	set_word(row - 1, 0, (b & (a | c | d)) | (a & c & d));
	copy_row(row, row - 1);
	copy_row(row - 2, row - 1);
}
} // namespace

void lcd_oam_bug(oam_bug_kind kind)
{
	if (hw.cgb)
		return;
	int row = lcd_scan_row();
	if (row < 1)
		return; // the first row (the first two sprites) is left alone
	if (kind == OAM_BUG_READ_INC)
		garble_read_inc(row);
	else
		garble(row, kind == OAM_BUG_READ);
	oam_writes++;
}
