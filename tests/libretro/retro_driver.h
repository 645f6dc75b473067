// A small libretro frontend for tests: opens a core with dlopen, answers
// its environment calls and keeps what it hands back (pictures, sound,
// log lines). One driver at a time: the callbacks carry no context.
//
//   retro_driver core(path);
//   core.load(image);
//   core.run(600);   // core.frame, core.audio
#pragma once

#include <libretro.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class retro_driver
{
      public:
	// options_version: the core options interface the driver answers for
	// (0: only the "label; a|b|c" variables).
	explicit retro_driver(const std::string &library,
	                      unsigned options_version = 0); // throws when it cannot
	~retro_driver();
	retro_driver(const retro_driver &) = delete;
	retro_driver &operator=(const retro_driver &) = delete;

	bool load(const std::vector<uint8_t> &image);
	bool load_info(const retro_game_info *info);
	void unload();
	// Runs frames, pressing the given joypad buttons (RETRO_DEVICE_ID_JOYPAD_*
	// bit mask) all the while.
	void run(int frames, unsigned buttons = 0);
	std::vector<uint8_t> serialize();
	bool unserialize(const std::vector<uint8_t> &state);
	// The value the frontend gives for a core option; an update is reported
	// at the next frame.
	void set_option(const std::string &key, const std::string &value);
	void unset_options(); // the frontend gives no value for any

	// The entry points, as the core exports them.
	struct entry_points {
		unsigned (*api_version)();
		void (*get_system_info)(retro_system_info *);
		void (*get_system_av_info)(retro_system_av_info *);
		void (*reset)();
		size_t (*serialize_size)();
		bool (*serialize)(void *, size_t);
		bool (*unserialize)(const void *, size_t);
		void *(*get_memory_data)(unsigned);
		size_t (*get_memory_size)(unsigned);
		void (*cheat_reset)();
		void (*cheat_set)(unsigned, bool, const char *);
	};
	entry_points core{};

	std::vector<uint32_t> frame;                 // the last picture, XRGB8888
	unsigned width = 0, height = 0;              // of the last picture
	std::vector<int16_t> audio;                  // every sample pair so far
	std::vector<std::string> log;                // the core's log lines
	std::vector<std::string> errors;             // those at error level
	std::map<std::string, std::string> declared; // core options: key to label
	// Core options declared through version 1 or 2, by key.
	struct option_definition {
		std::string desc, info, category, default_value;
		std::vector<std::string> values;
	};
	std::map<std::string, option_definition> definitions;
	std::map<std::string, std::string> categories;   // key to description (version 2)
	int descriptors = 0;                             // input descriptors declared
	std::vector<retro_memory_descriptor> memory_map; // as the core declared it
	std::vector<uint16_t> rumble;                    // each strength set, port 0 strong
	int rumble_other = 0;                            // calls for anything else
	int pixel_format = -1;

	// The byte at addr of the memory map, as a frontend finds it: in the
	// first area that claims the address. -1: none does.
	int read_mapped(size_t addr) const;

	// Called by the callbacks.
	bool environment(unsigned cmd, void *data);
	void video(const void *data, unsigned w, unsigned h, size_t pitch);
	int16_t input(unsigned port, unsigned device, unsigned index, unsigned id) const;

      private:
	void *handle_ = nullptr;
	struct lifecycle {
		void (*init)();
		void (*deinit)();
		void (*set_environment)(retro_environment_t);
		void (*set_video_refresh)(retro_video_refresh_t);
		void (*set_audio_sample)(retro_audio_sample_t);
		void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
		void (*set_input_poll)(retro_input_poll_t);
		void (*set_input_state)(retro_input_state_t);
		bool (*load_game)(const retro_game_info *);
		void (*unload_game)();
		void (*run)();
	} life_{};
	bool loaded_ = false;
	unsigned buttons_ = 0;
	std::map<std::string, std::string> options_;
	bool options_changed_ = false;
	unsigned options_version_;
	template <typename Definition> void define(const Definition *defs);
	void *symbol(const char *name);
};
