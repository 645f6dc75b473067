// Temporary weak placeholders so the tree links while modules are written.
#include "cpu/cpu.h"
#include "loader/loader.h"
#include "main/main.h"
#include "mem/mem.h"
#include "rc/rc.h"
#include "sound/sound.h"
#include "sys/sys.h"
#include "video/video.h"

#include <cstdarg>
#include <cstdlib>

#define W __attribute__((weak))
W cpu_state cpu;
W void cpu_reset() {}
W int cpu_emulate(int budget)
{
	return budget;
}
W int cpu_idle(int)
{
	return 0;
}
W int debug_trace;
W rcvar trace_exports[] = {RCV_END_ENTRY};
W void debug_disassemble(int, int) {}

W ram_state ram;
W rom_state rom;
W mbc_state mbc;
W hw_state hw;
W rtc_state rtc;
W int mem_read(int)
{
	return 0xFF;
}
W void mem_write(int, int) {}
W void mem_updatemap() {}
W void ioreg_write(int, int) {}
W int ioreg_read(int)
{
	return 0xFF;
}
W void mbc_write(int, int) {}
W void mbc_reset() {}
W int rtc_syncrtc = 1;
W rcvar rtc_exports[] = {RCV_END_ENTRY};
W void rtc_latch(int) {}
W void rtc_write(int) {}
W void rtc_tick() {}
W void rtc_save_internal(FILE *) {}
W void rtc_load_internal(FILE *) {}
W void hw_interrupt(int, int) {}
W void hw_dma(int) {}
W void hw_hdma_cmd(int) {}
W void hw_hdma() {}
W void hw_reset() {}
W void pad_set(int, int) {}
W void pad_refresh() {}

W lcd_state lcd;
W rcvar lcd_exports[] = {RCV_END_ENTRY};
W void lcdc_trans()
{
	cpu.lcdc += 228;
}
W void lcdc_change(int) {}
W void stat_write(int) {}
W void stat_trigger() {}
W void lcd_refreshline() {}
W void lcd_begin() {}
W void lcd_reset() {}
W void vram_write(int, int) {}
W void vram_dirty() {}
W void pal_write(int, int) {}
W void pal_write_dmg(int, int, int) {}
W void pal_dirty() {}

W snd_state snd;
W rcvar sound_exports[] = {RCV_END_ENTRY};
W void sound_write(int, int) {}
W int sound_read(int)
{
	return 0xFF;
}
W void sound_dirty() {}
W void sound_reset() {}
W void sound_mix()
{
	cpu.snd = 0;
}

W rcvar loader_exports[] = {RCV_END_ENTRY};
W int rom_load()
{
	return 0;
}
W int unzip(const uint8_t *, long, long *, void (*)(int))
{
	return -1;
}
W void loader_init(const char *) {}
W void loader_exit() {}
W void savestate(FILE *) {}
W void loadstate(FILE *) {}
W void state_save(int) {}
W void state_load(int) {}

W void init_exports() {}
W int rc_exportvars(const rcvar *)
{
	return 0;
}
W void show_exports() {}
W int rc_setvar(const char *, int, char **)
{
	return -1;
}
W int rc_setvar_n(int, int, char **)
{
	return -1;
}
W int rc_getint(const char *)
{
	return 0;
}
W const char *rc_getstr(const char *)
{
	return nullptr;
}
W int32_t *rc_getvec(const char *)
{
	return nullptr;
}
W int32_t my_atoi(const char *)
{
	return 0;
}
W int rc_command(const char *)
{
	return -1;
}
W int splitline(char **, int, char *)
{
	return 0;
}
W int k_keycode(const char *)
{
	return 0;
}
W int rc_bindkey(const char *, const char *)
{
	return -1;
}
W int rc_unbindkey(const char *)
{
	return -1;
}
W void rc_unbindall() {}
W void rc_dokey(int, int) {}
W int ev_postevent(const event *)
{
	return 0;
}
W int ev_getevent(event *ev)
{
	ev->type = EV_NONE;
	return 0;
}
W uint8_t keystates[512];
W int nkeysdown;
W rcvar rcfile_exports[] = {RCV_END_ENTRY};
W int rc_sourcefile(const char *)
{
	return -1;
}
W const char *path_search(const char *name, const char *, const char *)
{
	return name;
}

W sys_time sys_timer()
{
	return {};
}
W int sys_elapsed(sys_time *)
{
	return 0;
}
W void sys_sleep(int) {}
W int sys_checkdir(char *, int)
{
	return 0;
}
W void sys_initpath(char *) {}
W void sys_sanitize(char *) {}
W fb_state fb;
W pcm_state pcm;
W rcvar joy_exports[] = {RCV_END_ENTRY};
W void joy_init() {}
W void joy_poll() {}
W void joy_close() {}

W rcvar emu_exports[] = {RCV_END_ENTRY};
W void emu_reset() {}
W void emu_frame() {}
W void emu_run()
{
	std::abort();
}
W void doevents() {}
W void die(const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	vfprintf(stderr, format, ap);
	va_end(ap);
	exit(1);
}
W int vespar_main(int, char **)
{
	return 0;
}
W void signal_checkpoint() {}
W rcvar vid_exports[] = {RCV_END_ENTRY};
W rcvar pcm_exports[] = {RCV_END_ENTRY};
W void vid_preinit() {}
W void vid_init() {}
W void vid_close() {}
W void vid_begin() {}
W void vid_end() {}
W void vid_settitle(const char *) {}
W void vid_setpal(int, int, int, int) {}
W void ev_poll() {}
W void pcm_init() {}
W int pcm_submit()
{
	return 0;
}
W void pcm_close() {}
W void emu_start() {}
W void (*serial_hook)(int) = nullptr;
