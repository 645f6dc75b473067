// Writes the link tests' cartridges into a folder, for the players' test:
// sender.gb, answerer.gb and sender-ram.gb (see link_carts.h).
#include "link/link_carts.h"
#include "support/rom_builder.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: vespar-link-carts DIR\n");
		return 2;
	}
	std::string dir = argv[1];
	try {
		write_rom_file(dir + "/sender.gb", link_sender({false, false, false}));
		write_rom_file(dir + "/answerer.gb", link_answerer({false, false, false}));
		write_rom_file(dir + "/sender-ram.gb", link_sender_to_ram());
	} catch (const std::exception &e) {
		std::fprintf(stderr, "vespar-link-carts: %s\n", e.what());
		return 1;
	}
	return 0;
}
