// Core options: the settings that make sense inside a frontend, each a
// list of named choices that sets one or more of the machine's variables.
#include "rc/rc.h"
#include "sys/libretro/retro.h"
#include "video/video.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// A choice: the frontend's name, then VARIABLE=VALUE settings (vector
// elements separated by commas).
struct option_choice {
	const char *name;
	std::array<const char *, 3> sets;
};

// DMG shades, lightest first, as 0xBBGGRR.
struct dmg_palette {
	const char *name;
	const char *shades;
};

constexpr dmg_palette palettes[] = {
        {"default", "0x98D0E0,0x68A0B0,0x60707C,0x2C3C3C"},
        {"grey", "0xFFFFFF,0xAAAAAA,0x555555,0x000000"},
        {"green", "0x0FBC9B,0x0FAC8B,0x306230,0x0F380F"},
        {"pocket", "0xCDDBE0,0x949FA8,0x666B70,0x262B2B"},
        {nullptr, nullptr},
};

// The label lists the choices, the first being the default. A palette
// option (palette_of set) takes its choices from the palettes.
struct core_option {
	const char *key;
	const char *label;
	std::array<option_choice, 13> choices;
	const char *palette_of;
	bool live; // takes effect while running, not only at the next load
};

std::string palette_choices()
{
	std::string list;
	for (const dmg_palette *p = palettes; p->name; p++)
		list += (list.empty() ? "" : "|") + std::string(p->name);
	return list;
}

const core_option options[] = {
        {"vespar_model",
         "Model (on load); auto|monochrome|colour console for monochrome games|Game Boy Advance",
         {{{"auto", {"forcedmg=0", "gbamode=0", "forcecgb=0"}},
           {"monochrome", {"forcedmg=1", "gbamode=0", "forcecgb=0"}},
           {"colour console for monochrome games", {"forcedmg=0", "gbamode=0", "forcecgb=1"}},
           {"Game Boy Advance", {"forcedmg=0", "gbamode=1", "forcecgb=0"}}}},
         nullptr,
         false},
        {"vespar_cgbpal",
         "Colours of monochrome games on the colour console (on load); by title|Up|Up+A|Up+B|"
         "Left|Left+A|Left+B|Down|Down+A|Down+B|Right|Right+A|Right+B",
         {{{"by title", {"cgbpal=0"}},
           {"Up", {"cgbpal=1"}},
           {"Up+A", {"cgbpal=2"}},
           {"Up+B", {"cgbpal=3"}},
           {"Left", {"cgbpal=4"}},
           {"Left+A", {"cgbpal=5"}},
           {"Left+B", {"cgbpal=6"}},
           {"Down", {"cgbpal=7"}},
           {"Down+A", {"cgbpal=8"}},
           {"Down+B", {"cgbpal=9"}},
           {"Right", {"cgbpal=10"}},
           {"Right+A", {"cgbpal=11"}},
           {"Right+B", {"cgbpal=12"}}}},
         nullptr,
         false},
        {"vespar_blend",
         "Frame blending (flickering sprites half-bright); off|25%|50%|75%",
         {{{"off", {"blend=0"}},
           {"25%", {"blend=25"}},
           {"50%", {"blend=50"}},
           {"75%", {"blend=75"}}}},
         nullptr,
         true},
        {"vespar_colorfilter",
         "Colour filter (on: colour games; always: monochrome ones too); off|on|always",
         {{{"off", {"colorfilter=0", "filterdmg=0"}},
           {"on", {"colorfilter=1", "filterdmg=0"}},
           {"always", {"colorfilter=1", "filterdmg=1"}}}},
         nullptr,
         true},
        {"vespar_dmg_bgp", "Background palette; ", {}, "dmg_bgp", true},
        {"vespar_dmg_wndp", "Window palette; ", {}, "dmg_wndp", true},
        {"vespar_dmg_obp0", "Sprite palette 0; ", {}, "dmg_obp0", true},
        {"vespar_dmg_obp1", "Sprite palette 1; ", {}, "dmg_obp1", true},
        {"vespar_sprsort",
         "Sprites overlap by position; on|off",
         {{{"on", {"sprsort=1"}}, {"off", {"sprsort=0"}}}},
         nullptr,
         true},
        {"vespar_memfill",
         "Start-up RAM (on load); as left|0x00|0xFF",
         {{{"as left", {"memfill=-1"}}, {"0x00", {"memfill=0"}}, {"0xFF", {"memfill=0xFF"}}}},
         nullptr,
         false},
        {"vespar_warn",
         "Hardware-misuse warnings in the log; off|on",
         {{{"off", {"warn=0"}}, {"on", {"warn=1"}}}},
         nullptr,
         true},
        {},
};

void set_variable(const char *assignment)
{
	std::string text = assignment;
	size_t eq = text.find('=');
	if (eq == std::string::npos)
		return;
	text[eq] = '\0';
	rc_setvar_list(text.c_str(), text.c_str() + eq + 1);
}

// The frontend's value of the option, null when it has none.
const char *frontend_value(const core_option &o)
{
	retro_variable var{o.key, nullptr};
	if (retro.environment && retro.environment(RETRO_ENVIRONMENT_GET_VARIABLE, &var))
		return var.value;
	return nullptr;
}

// An unknown value counts as the default.
void apply_option(const core_option &o)
{
	const char *value = frontend_value(o);
	if (o.palette_of) {
		const dmg_palette *p = palettes;
		while (p[1].name && value && std::strcmp(p->name, value))
			p++;
		if (!value || std::strcmp(p->name, value))
			p = palettes;
		set_variable((std::string(o.palette_of) + "=" + p->shades).c_str());
		return;
	}
	const option_choice *c = &o.choices[0];
	for (const option_choice &each : o.choices)
		if (each.name && value && !std::strcmp(each.name, value))
			c = &each;
	for (const char *s : c->sets)
		if (s)
			set_variable(s);
}

void apply(bool live_only)
{
	for (const core_option *o = options; o->key; o++)
		if (!live_only || o->live)
			apply_option(*o);
}

} // namespace

void retro_options_declare()
{
	static std::vector<std::string> labels;
	static std::vector<retro_variable> vars;
	labels.clear();
	vars.clear();
	for (const core_option *o = options; o->key; o++)
		labels.push_back(std::string(o->label) + (o->palette_of ? palette_choices() : ""));
	for (size_t i = 0; options[i].key; i++)
		vars.push_back({options[i].key, labels[i].c_str()});
	vars.push_back({nullptr, nullptr});
	retro.environment(RETRO_ENVIRONMENT_SET_VARIABLES, vars.data());
}

void retro_options_apply()
{
	apply(false);
}

void retro_options_update()
{
	bool updated = false;
	if (!retro.environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) || !updated)
		return;
	apply(true);
	pal_dirty();
}
