// vespar-retro-run: runs a cartridge in the libretro core under the test
// frontend, with no pacing, for comparing the core with vespar-headless
// (bench/callgrind-per-frame takes it as VESPAR_HEADLESS).
//
//   vespar-retro-run [--core CORE] [--frames N] [--fps] [--memory-map] ROM
//
// --memory-map prints the memory map the core declared, one area a line.
#include "libretro/retro_driver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
	std::string core = VESPAR_LIBRETRO_CORE;
	long frames = 3600;
	bool fps = false, memory_map = false;
	const char *rom = nullptr;
	for (int i = 1; i < argc; i++) {
		if (!std::strcmp(argv[i], "--core") && i + 1 < argc)
			core = argv[++i];
		else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
			frames = std::strtol(argv[++i], nullptr, 10);
		else if (!std::strcmp(argv[i], "--fps"))
			fps = true;
		else if (!std::strcmp(argv[i], "--memory-map"))
			memory_map = true;
		else if (argv[i][0] != '-' && !rom)
			rom = argv[i];
		else {
			std::fprintf(stderr, "usage: vespar-retro-run [--core CORE] [--frames N] "
			                     "[--fps] [--memory-map] ROM\n");
			return 2;
		}
	}
	if (!rom || frames <= 0) {
		std::fprintf(stderr, "vespar-retro-run: no cartridge or no frames\n");
		return 2;
	}
	std::ifstream f(rom, std::ios::binary);
	std::vector<uint8_t> image{std::istreambuf_iterator<char>(f),
	                           std::istreambuf_iterator<char>()};
	try {
		retro_driver driver(core);
		if (!driver.load(image)) {
			for (const std::string &line : driver.errors)
				std::fprintf(stderr, "%s", line.c_str());
			return 1;
		}
		if (memory_map)
			for (const retro_memory_descriptor &d : driver.memory_map)
				std::printf("start 0x%05zX len 0x%05zX select 0x%zX flags 0x%llX "
				            "offset 0x%zX%s\n",
				            d.start, d.len, d.select,
				            static_cast<unsigned long long>(d.flags), d.offset,
				            d.ptr ? "" : " (no memory)");
		auto started = std::chrono::steady_clock::now();
		for (long n = 0; n < frames; n++) {
			driver.run(1);
			// As a frontend would, the sound is consumed every frame.
			driver.audio.clear();
		}
		double seconds =
		        std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
		                .count();
		if (fps)
			std::fprintf(stderr, "%ld frames in %.3f s: %.1f frames per second\n",
			             frames, seconds, seconds > 0 ? frames / seconds : 0.0);
	} catch (const std::exception &e) {
		std::fprintf(stderr, "vespar-retro-run: %s\n", e.what());
		return 1;
	}
	return 0;
}
