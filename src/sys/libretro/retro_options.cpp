// Core options: the settings that make sense inside a frontend, each a
// list of named choices that sets one or more of the machine's variables.
#include "rc/rc.h"
#include "sys/libretro/retro.h"
#include "video/video.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// A choice: the frontend's value, the label its menu shows (null: the value
// itself), then VARIABLE=VALUE settings (vector elements separated by
// commas).
struct option_choice {
	const char *name;
	const char *label;
	std::array<const char *, 3> sets;
};

// DMG shades, lightest first, as 0xBBGGRR.
struct dmg_palette {
	const char *name;
	const char *label;
	const char *shades;
};

constexpr dmg_palette palettes[] = {
        {"default", "Default (blue-grey)", "0x98D0E0,0x68A0B0,0x60707C,0x2C3C3C"},
        {"grey", "Grey", "0xFFFFFF,0xAAAAAA,0x555555,0x000000"},
        {"green", "Green (the first console's screen)", "0x0FBC9B,0x0FAC8B,0x306230,0x0F380F"},
        {"pocket", "Pocket (the small console's screen)", "0xCDDBE0,0x949FA8,0x666B70,0x262B2B"},
        {nullptr, nullptr, nullptr},
};

// The groups a frontend's menu shows the options in.
constexpr retro_core_option_v2_category categories[] = {
        {"system", "System", "The console and how it starts."},
        {"video", "Video", "Colours and picture."},
        {"diagnostics", "Diagnostics", "Help for those who write games."},
        {nullptr, nullptr, nullptr},
};

// The first choice is the default. A palette option (palette_of set) takes
// its choices from the palettes.
struct core_option {
	const char *key;
	const char *category;
	const char *desc;
	const char *info;
	std::array<option_choice, 13> choices;
	const char *palette_of;
	bool live; // takes effect while running, not only at the next load
};

const core_option options[] = {
        {"vespar_model",
         "system",
         "Model (on load)",
         "The console to run the game on. Auto: the colour console for colour games, the "
         "monochrome one for the others.",
         {{{"auto", "Auto", {"forcedmg=0", "gbamode=0", "forcecgb=0"}},
           {"monochrome", "Monochrome console", {"forcedmg=1", "gbamode=0", "forcecgb=0"}},
           {"colour console for monochrome games",
            "Colour console, for monochrome games too",
            {"forcedmg=0", "gbamode=0", "forcecgb=1"}},
           {"Game Boy Advance", nullptr, {"forcedmg=0", "gbamode=1", "forcecgb=0"}}}},
         nullptr,
         false},
        {"vespar_memfill",
         "system",
         "Start-up RAM (on load)",
         "What cartridge and work RAM hold at load: as the console and a blank cartridge leave "
         "them, or filled with one byte.",
         {{{"as left", "As left", {"memfill=-1"}},
           {"0x00", nullptr, {"memfill=0"}},
           {"0xFF", nullptr, {"memfill=0xFF"}}}},
         nullptr,
         false},
        {"vespar_cgbpal",
         "video",
         "Colours of monochrome games on the colour console (on load)",
         "By title: the colours the colour console's start-up program picks for the game; "
         "the others: those of the button held at start-up.",
         {{{"by title", "By title", {"cgbpal=0"}},
           {"Up", nullptr, {"cgbpal=1"}},
           {"Up+A", nullptr, {"cgbpal=2"}},
           {"Up+B", nullptr, {"cgbpal=3"}},
           {"Left", nullptr, {"cgbpal=4"}},
           {"Left+A", nullptr, {"cgbpal=5"}},
           {"Left+B", nullptr, {"cgbpal=6"}},
           {"Down", nullptr, {"cgbpal=7"}},
           {"Down+A", nullptr, {"cgbpal=8"}},
           {"Down+B", nullptr, {"cgbpal=9"}},
           {"Right", nullptr, {"cgbpal=10"}},
           {"Right+A", nullptr, {"cgbpal=11"}},
           {"Right+B", nullptr, {"cgbpal=12"}}}},
         nullptr,
         false},
        {"vespar_dmg_bgp",
         "video",
         "Background palette",
         "The four shades of the monochrome console's background.",
         {},
         "dmg_bgp",
         true},
        {"vespar_dmg_wndp",
         "video",
         "Window palette",
         "The four shades of the monochrome console's window.",
         {},
         "dmg_wndp",
         true},
        {"vespar_dmg_obp0",
         "video",
         "Sprite palette 0",
         "The four shades of the monochrome console's first sprite palette.",
         {},
         "dmg_obp0",
         true},
        {"vespar_dmg_obp1",
         "video",
         "Sprite palette 1",
         "The four shades of the monochrome console's second sprite palette.",
         {},
         "dmg_obp1",
         true},
        {"vespar_colorfilter",
         "video",
         "Colour filter",
         "Shows colours as the colour console's screen does, paler and warmer. On: colour "
         "games; always: monochrome games too.",
         {{{"off", nullptr, {"colorfilter=0", "filterdmg=0"}},
           {"on", nullptr, {"colorfilter=1", "filterdmg=0"}},
           {"always", "Always", {"colorfilter=1", "filterdmg=1"}}}},
         nullptr,
         true},
        {"vespar_blend",
         "video",
         "Frame blending",
         "Mixes each picture with the last, so that sprites a game flickers show half-bright "
         "as on the console's slow screen.",
         {{{"off", nullptr, {"blend=0"}},
           {"25%", nullptr, {"blend=25"}},
           {"50%", nullptr, {"blend=50"}},
           {"75%", nullptr, {"blend=75"}}}},
         nullptr,
         true},
        {"vespar_sprsort",
         "video",
         "Sprites overlap by position",
         "On: where monochrome-console sprites overlap, the one further left is in front, as "
         "on the console. Off: the first in sprite memory is.",
         {{{"on", nullptr, {"sprsort=1"}}, {"off", nullptr, {"sprsort=0"}}}},
         nullptr,
         true},
        {"vespar_warn",
         "diagnostics",
         "Hardware-misuse warnings in the log",
         "Logs a line when the game uses the hardware in a way the console does not support.",
         {{{"off", nullptr, {"warn=0"}}, {"on", nullptr, {"warn=1"}}}},
         nullptr,
         true},
        {},
};

// The option's choices as a frontend's menu lists them.
std::vector<retro_core_option_value> values_of(const core_option &o)
{
	std::vector<retro_core_option_value> values;
	if (o.palette_of)
		for (const dmg_palette *p = palettes; p->name; p++)
			values.push_back({p->name, p->label});
	for (const option_choice &c : o.choices)
		if (c.name)
			values.push_back({c.name, c.label});
	return values;
}

// Copies the choices into a definition's fixed array, ending in a null.
template <typename Definition> void fill(Definition &d, const core_option &o)
{
	std::vector<retro_core_option_value> values = values_of(o);
	std::copy(values.begin(), values.end(), d.values);
	d.values[values.size()] = {nullptr, nullptr};
	d.default_value = values[0].value;
}

void declare_v2()
{
	static std::vector<retro_core_option_v2_category> groups;
	static std::vector<retro_core_option_v2_definition> defs;
	groups.assign(std::begin(categories), std::end(categories));
	defs.assign(std::size(options), retro_core_option_v2_definition{});
	for (size_t i = 0; options[i].key; i++) {
		const core_option &o = options[i];
		defs[i].key = o.key;
		defs[i].desc = o.desc;
		defs[i].info = o.info;
		defs[i].category_key = o.category;
		fill(defs[i], o);
	}
	retro_core_options_v2 set{groups.data(), defs.data()};
	retro.environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &set);
}

void declare_v1()
{
	static std::vector<retro_core_option_definition> defs;
	defs.assign(std::size(options), retro_core_option_definition{});
	for (size_t i = 0; options[i].key; i++) {
		defs[i].key = options[i].key;
		defs[i].desc = options[i].desc;
		defs[i].info = options[i].info;
		fill(defs[i], options[i]);
	}
	retro.environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, defs.data());
}

// The oldest form: "Description; first|second|...", the first the default.
void declare_variables()
{
	static std::vector<std::string> labels;
	static std::vector<retro_variable> vars;
	labels.clear();
	vars.clear();
	for (const core_option *o = options; o->key; o++) {
		std::string label = std::string(o->desc) + ";";
		for (const retro_core_option_value &v : values_of(*o))
			label += (label.back() == ';' ? " " : "|") + std::string(v.value);
		labels.push_back(label);
	}
	for (size_t i = 0; options[i].key; i++)
		vars.push_back({options[i].key, labels[i].c_str()});
	vars.push_back({nullptr, nullptr});
	retro.environment(RETRO_ENVIRONMENT_SET_VARIABLES, vars.data());
}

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

// The newest form the frontend takes; version 0 (or no answer) takes only
// the oldest.
void retro_options_declare()
{
	unsigned version = 0;
	if (!retro.environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version))
		version = 0;
	if (version >= 2)
		declare_v2();
	else if (version == 1)
		declare_v1();
	else
		declare_variables();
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
