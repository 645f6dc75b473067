// The command interpreter: word splitting and the built-in commands.
#include "rc/rc.h"

#include "emu/emu.h"
#include "loader/loader.h"
#include "mem/mem.h"
#include "sys/die.h"
#include "sys/link.h"
#include "sys/osd.h"
#include "video/video.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

bool is_blank(char c)
{
	return c == ' ' || c == '\t';
}

char *skip_blanks(char *s)
{
	while (is_blank(*s))
		s++;
	return s;
}

int cmd_set(int argc, char **argv)
{
	if (argc < 3)
		return -1;
	int result = rc_setvar(argv[1], argc - 2, argv + 2);
	if (result == 0 && !strcmp(argv[1], "saveslot"))
		osd_show("slot %d", rc_getint("saveslot"));
	return result;
}

int cmd_bind(int argc, char **argv)
{
	if (argc < 3)
		return -1;
	return rc_bindkey(argv[1], argv[2]);
}

int cmd_unbind(int argc, char **argv)
{
	if (argc < 2)
		return -1;
	return rc_unbindkey(argv[1]);
}

int cmd_unbindall(int, char **)
{
	rc_unbindall();
	return 0;
}

int cmd_source(int argc, char **argv)
{
	if (argc < 2)
		return -1;
	return rc_sourcefile(argv[1]);
}

int cmd_reset(int, char **)
{
	emu_reset();
	return 0;
}

int cmd_quit(int, char **)
{
	if (rc_quit_hook)
		rc_quit_hook();
	exit(0);
}

// The optional slot word of savestate and loadstate; -1 without one.
int slot_arg(int argc, char **argv)
{
	return argc > 1 ? static_cast<int>(strtol(argv[1], nullptr, 10)) : -1;
}

// Before the cartridge is loaded (a line of an rc file) there is nothing
// to save, and nothing to say.
int cmd_savestate(int argc, char **argv)
{
	if (saveprefix.empty())
		return -1;
	int slot = slot_arg(argc, argv);
	if (state_save(slot) != 0) {
		warn("cannot save state %d: %s\n", state_slot(slot), strerror(errno));
		return -1;
	}
	osd_show("state %d saved", state_slot(slot));
	return 0;
}

int cmd_loadstate(int argc, char **argv)
{
	int slot = slot_arg(argc, argv);
	if (state_load(slot) == 0)
		osd_show("state %d loaded", state_slot(slot));
	else
		osd_show("no state in slot %d", state_slot(slot));
	return 0;
}

// "+name" presses the button, "-name" releases it.
template <int button> int cmd_pad(int, char **argv)
{
	int before = hw.pad;
	pad_set(button, argv[0][0] == '+');
	if (hw.pad != before)
		rc_record_pad(argv[0]);
	return 0;
}

int cmd_pause(int, char **)
{
	play_pause();
	return 0;
}

int cmd_step(int, char **)
{
	play_step();
	return 0;
}

int cmd_fast(int, char **argv)
{
	play_fast(argv[0][0] == '+');
	return 0;
}

int cmd_rewind(int, char **argv)
{
	rewind_hold(argv[0][0] == '+');
	return 0;
}

// The words are codes, or several joined as the cheat lists join them.
int cmd_cheat(int argc, char **argv)
{
	std::string text;
	for (int i = 1; i < argc; i++)
		text += std::string(argv[i]) + " ";
	std::string why;
	if (cheat_add(text, &why))
		return 0;
	warn("cheat: %s\n", why.c_str());
	return -1;
}

int cmd_uncheatall(int, char **)
{
	cheat_clear();
	return 0;
}

// The picture of the next whole frame, numbered after the save base name.
int cmd_screenshot(int, char **)
{
	return shot_request(saveprefix.c_str());
}

int cmd_listen(int argc, char **argv)
{
	return argc < 2 ? -1 : link_listen(argv[1]);
}

int cmd_connect(int argc, char **argv)
{
	return argc < 2 ? -1 : link_connect(argv[1]);
}

int cmd_disconnect(int, char **)
{
	link_close();
	return 0;
}

} // namespace

void (*rc_quit_hook)();

const rccmd rccmds[] = {
        {"set", cmd_set},
        {"bind", cmd_bind},
        {"unbind", cmd_unbind},
        {"unbindall", cmd_unbindall},
        {"source", cmd_source},
        {"reset", cmd_reset},
        {"quit", cmd_quit},
        {"savestate", cmd_savestate},
        {"loadstate", cmd_loadstate},
        {"+up", cmd_pad<PAD_UP>},
        {"-up", cmd_pad<PAD_UP>},
        {"+down", cmd_pad<PAD_DOWN>},
        {"-down", cmd_pad<PAD_DOWN>},
        {"+left", cmd_pad<PAD_LEFT>},
        {"-left", cmd_pad<PAD_LEFT>},
        {"+right", cmd_pad<PAD_RIGHT>},
        {"-right", cmd_pad<PAD_RIGHT>},
        {"+a", cmd_pad<PAD_A>},
        {"-a", cmd_pad<PAD_A>},
        {"+b", cmd_pad<PAD_B>},
        {"-b", cmd_pad<PAD_B>},
        {"+start", cmd_pad<PAD_START>},
        {"-start", cmd_pad<PAD_START>},
        {"+select", cmd_pad<PAD_SELECT>},
        {"-select", cmd_pad<PAD_SELECT>},
        {"screenshot", cmd_screenshot},
        {"pause", cmd_pause},
        {"step", cmd_step},
        {"+fast", cmd_fast},
        {"-fast", cmd_fast},
        {"+rewind", cmd_rewind},
        {"-rewind", cmd_rewind},
        {"cheat", cmd_cheat},
        {"uncheatall", cmd_uncheatall},
        {"listen", cmd_listen},
        {"connect", cmd_connect},
        {"disconnect", cmd_disconnect},
        {nullptr, nullptr},
};

int splitline(char **words, int limit, char *text)
{
	int count = 0;
	char *s = text;
	while (*s && count < limit) {
		s = skip_blanks(s);
		// Words are rewritten in place: out never passes s.
		char *out = s;
		words[count++] = s;
		while (*s && !is_blank(*s)) {
			if (*s == '\\') {
				if (!*++s)
					break;
				*out++ = *s++;
			} else if (*s == '"') {
				s++;
				while (*s && *s != '"') {
					if (*s == '\\' && !*++s)
						break;
					*out++ = *s++;
				}
				if (*s == '"')
					s++;
			} else {
				*out++ = *s++;
			}
		}
		s = skip_blanks(s);
		*out = 0;
	}
	words[count] = nullptr;
	return count;
}

int rc_command(const char *line)
{
	std::string copy = line;
	char *words[128];
	int count = splitline(words, 127, copy.data());
	if (count == 0)
		return -1;
	for (const rccmd *c = rccmds; c->name; c++)
		if (!strcmp(c->name, words[0]))
			return c->func(count, words);
	return -1;
}
