// The test frontend: environment calls answered from its own fields.
#include "libretro/retro_driver.h"

#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

namespace
{

retro_driver *current;

void log_line(retro_log_level level, const char *format, ...)
{
	char line[1024];
	va_list ap;
	va_start(ap, format);
	std::vsnprintf(line, sizeof line, format, ap);
	va_end(ap);
	current->log.push_back(line);
	if (level == RETRO_LOG_ERROR)
		current->errors.push_back(line);
}

bool on_environment(unsigned cmd, void *data)
{
	return current->environment(cmd, data);
}

void on_video(const void *data, unsigned w, unsigned h, size_t pitch)
{
	current->video(data, w, h, pitch);
}

void on_sample(int16_t left, int16_t right)
{
	current->audio.push_back(left);
	current->audio.push_back(right);
}

size_t on_batch(const int16_t *data, size_t frames)
{
	current->audio.insert(current->audio.end(), data, data + 2 * frames);
	return frames;
}

void on_poll() {}

bool on_rumble(unsigned port, retro_rumble_effect effect, uint16_t strength)
{
	if (port == 0 && effect == RETRO_RUMBLE_STRONG)
		current->rumble.push_back(strength);
	else
		current->rumble_other++;
	return true;
}

int16_t on_input(unsigned port, unsigned device, unsigned index, unsigned id)
{
	return current->input(port, device, index, id);
}

} // namespace

void *retro_driver::symbol(const char *name)
{
	void *p = dlsym(handle_, name);
	if (!p)
		throw std::runtime_error(std::string("the core lacks ") + name);
	return p;
}

template <typename F> static void take(F &to, void *p)
{
	to = reinterpret_cast<F>(p);
}

retro_driver::retro_driver(const std::string &library, unsigned options_version)
    : options_version_(options_version)
{
	if (current)
		throw std::runtime_error("one driver at a time");
	handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!handle_)
		throw std::runtime_error(dlerror());
	current = this;
	take(core.api_version, symbol("retro_api_version"));
	take(core.get_system_info, symbol("retro_get_system_info"));
	take(core.get_system_av_info, symbol("retro_get_system_av_info"));
	take(core.reset, symbol("retro_reset"));
	take(core.serialize_size, symbol("retro_serialize_size"));
	take(core.serialize, symbol("retro_serialize"));
	take(core.unserialize, symbol("retro_unserialize"));
	take(core.get_memory_data, symbol("retro_get_memory_data"));
	take(core.get_memory_size, symbol("retro_get_memory_size"));
	take(core.cheat_reset, symbol("retro_cheat_reset"));
	take(core.cheat_set, symbol("retro_cheat_set"));
	take(life_.init, symbol("retro_init"));
	take(life_.deinit, symbol("retro_deinit"));
	take(life_.set_environment, symbol("retro_set_environment"));
	take(life_.set_video_refresh, symbol("retro_set_video_refresh"));
	take(life_.set_audio_sample, symbol("retro_set_audio_sample"));
	take(life_.set_audio_sample_batch, symbol("retro_set_audio_sample_batch"));
	take(life_.set_input_poll, symbol("retro_set_input_poll"));
	take(life_.set_input_state, symbol("retro_set_input_state"));
	take(life_.load_game, symbol("retro_load_game"));
	take(life_.unload_game, symbol("retro_unload_game"));
	take(life_.run, symbol("retro_run"));
	life_.set_environment(on_environment);
	life_.set_video_refresh(on_video);
	life_.set_audio_sample(on_sample);
	life_.set_audio_sample_batch(on_batch);
	life_.set_input_poll(on_poll);
	life_.set_input_state(on_input);
	life_.init();
}

retro_driver::~retro_driver()
{
	unload();
	life_.deinit();
	dlclose(handle_);
	current = nullptr;
}

bool retro_driver::load_info(const retro_game_info *info)
{
	unload();
	loaded_ = life_.load_game(info);
	return loaded_;
}

bool retro_driver::load(const std::vector<uint8_t> &image)
{
	retro_game_info info{"cart.gb", image.data(), image.size(), nullptr};
	return load_info(&info);
}

void retro_driver::unload()
{
	if (loaded_)
		life_.unload_game();
	loaded_ = false;
}

void retro_driver::run(int frames, unsigned buttons)
{
	buttons_ = buttons;
	for (int i = 0; i < frames; i++)
		life_.run();
	buttons_ = 0;
}

std::vector<uint8_t> retro_driver::serialize()
{
	std::vector<uint8_t> state(core.serialize_size());
	if (state.empty() || !core.serialize(state.data(), state.size()))
		return {};
	return state;
}

bool retro_driver::unserialize(const std::vector<uint8_t> &state)
{
	return core.unserialize(state.data(), state.size());
}

void retro_driver::set_option(const std::string &key, const std::string &value)
{
	options_[key] = value;
	options_changed_ = true;
}

static std::string text(const char *s)
{
	return s ? s : "";
}

template <typename Definition> void retro_driver::define(const Definition *defs)
{
	for (const Definition *d = defs; d->key; d++) {
		option_definition &o = definitions[d->key];
		o.desc = text(d->desc);
		o.info = text(d->info);
		o.default_value = text(d->default_value);
		if constexpr (requires { d->category_key; })
			o.category = text(d->category_key);
		for (const retro_core_option_value *v = d->values; v->value; v++)
			o.values.push_back(v->value);
	}
}

void retro_driver::unset_options()
{
	options_.clear();
	options_changed_ = true;
}

bool retro_driver::environment(unsigned cmd, void *data)
{
	switch (cmd) {
	case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
		static_cast<retro_log_callback *>(data)->log = log_line;
		return true;
	case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
		pixel_format = *static_cast<const retro_pixel_format *>(data);
		return pixel_format == RETRO_PIXEL_FORMAT_XRGB8888;
	case RETRO_ENVIRONMENT_SET_VARIABLES:
		for (auto *v = static_cast<const retro_variable *>(data); v->key; v++)
			declared[v->key] = v->value;
		return true;
	case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
		*static_cast<unsigned *>(data) = options_version_;
		return true;
	case RETRO_ENVIRONMENT_SET_CORE_OPTIONS:
		if (options_version_ < 1)
			return false;
		define(static_cast<const retro_core_option_definition *>(data));
		return true;
	case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
		if (options_version_ < 2)
			return false;
		const auto *set = static_cast<const retro_core_options_v2 *>(data);
		for (const retro_core_option_v2_category *c = set->categories; c && c->key; c++)
			categories[c->key] = text(c->desc);
		define(set->definitions);
		return true;
	}
	case RETRO_ENVIRONMENT_GET_VARIABLE: {
		auto *v = static_cast<retro_variable *>(data);
		auto it = options_.find(v->key);
		v->value = it == options_.end() ? nullptr : it->second.c_str();
		return it != options_.end();
	}
	case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
		*static_cast<bool *>(data) = options_changed_;
		options_changed_ = false;
		return true;
	case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
		descriptors = 0;
		for (auto *d = static_cast<const retro_input_descriptor *>(data); d->description;
		     d++)
			descriptors++;
		return true;
	case RETRO_ENVIRONMENT_GET_RUMBLE_INTERFACE:
		static_cast<retro_rumble_interface *>(data)->set_rumble_state = on_rumble;
		return true;
	case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
		const auto *map = static_cast<const retro_memory_map *>(data);
		memory_map.assign(map->descriptors, map->descriptors + map->num_descriptors);
		return true;
	}
	default:
		return false;
	}
}

// An area without a select mask holds the len bytes from its start.
int retro_driver::read_mapped(size_t addr) const
{
	for (const retro_memory_descriptor &d : memory_map) {
		bool claims = d.select ? (addr & d.select) == d.start
		                       : addr >= d.start && addr - d.start < d.len;
		if (claims && d.ptr)
			return static_cast<const uint8_t *>(d.ptr)[d.offset + (addr - d.start)];
		if (claims)
			return -1;
	}
	return -1;
}

void retro_driver::video(const void *data, unsigned w, unsigned h, size_t pitch)
{
	if (!data)
		return;
	width = w;
	height = h;
	frame.resize(static_cast<size_t>(w) * h);
	for (unsigned y = 0; y < h; y++)
		std::memcpy(&frame[y * w], static_cast<const uint8_t *>(data) + y * pitch, w * 4);
}

int16_t retro_driver::input(unsigned port, unsigned device, unsigned, unsigned id) const
{
	return port == 0 && device == RETRO_DEVICE_JOYPAD && id < 16 && (buttons_ >> id & 1);
}
