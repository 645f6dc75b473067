// Which bytes of work RAM and cartridge RAM something wrote since power-on,
// for the warning about reading the others. High RAM is left out: the
// processor reaches it without the bus, and a check there would cost every
// run, warnings on or off.
#include "diag/diag.h"

#include "mem/mem.h"

#include <algorithm>
#include <vector>

namespace
{

constexpr int PAGE = 4096;

struct area {
	const uint8_t *base = nullptr;
	size_t size = 0;
	std::vector<uint8_t> written; // one flag a byte
	std::vector<int> pages;       // bytes written in each 4 KB page

	void reset(const uint8_t *b, size_t n, bool all)
	{
		base = b;
		size = n;
		written.assign(n, all);
		pages.assign((n + PAGE - 1) / PAGE, all ? PAGE : 0);
	}
	bool holds(const uint8_t *p) const { return base && p >= base && p < base + size; }
	bool page_done(const uint8_t *p) const
	{
		return !holds(p) || pages[static_cast<size_t>(p - base) / PAGE] >= PAGE;
	}
};

area wram, sram;

// Cartridge RAM moved (a state of another size): what it holds counts as
// written.
void follow_sram()
{
	if (sram.base != ram.sbank.data() || sram.size != ram.sbank.size())
		sram.reset(ram.sbank.data(), ram.sbank.size(), true);
}

area *area_of(const uint8_t *p)
{
	follow_sram();
	for (area *a : {&wram, &sram})
		if (a->holds(p))
			return a;
	return nullptr;
}

bool watching()
{
	return diag.on && (diag.kinds >> DIAG_UNINIT & 1);
}

} // namespace

void diag_written_reset()
{
	wram.reset(ram.ibank[0].data(), sizeof ram.ibank, false);
	// Battery-backed RAM holds what the game kept there before.
	sram.reset(ram.sbank.data(), ram.sbank.size(), mbc.batt != 0);
}

void diag_all_written()
{
	wram.reset(wram.base, wram.size, true);
	sram.reset(ram.sbank.data(), ram.sbank.size(), true);
}

void diag_wrote(const uint8_t *p)
{
	area *a = area_of(p);
	if (!a)
		return;
	size_t i = static_cast<size_t>(p - a->base);
	if (a->written[i])
		return;
	a->written[i] = 1;
	if (++a->pages[i / PAGE] == PAGE)
		mem_updatemap();
}

void diag_read(const uint8_t *p, int addr)
{
	const area *a = area_of(p);
	if (a && !a->written[static_cast<size_t>(p - a->base)])
		diag_report(DIAG_UNINIT, DIAG_READ, addr);
}

void diag_maps(std::array<uint8_t *, 16> &rmap, std::array<uint8_t *, 16> &wmap)
{
	if (diag.kinds >> DIAG_ECHO & 1)
		rmap[14] = wmap[14] = nullptr;
	if (!watching())
		return;
	follow_sram();
	for (int i : {10, 11, 12, 13, 14})
		if (rmap[i] && !(wram.page_done(rmap[i]) && sram.page_done(rmap[i])))
			rmap[i] = wmap[i] = nullptr;
}

void diag_stack(int addr, int pc)
{
	if ((addr >= 0xA000 && addr < 0xE000) || (addr >= 0xFF80 && addr < 0xFFFF))
		return;
	if (pc < 0)
		diag_report(DIAG_STACK, DIAG_WRITE, addr);
	else
		diag_report_at(DIAG_STACK, DIAG_WRITE, addr, pc);
}
