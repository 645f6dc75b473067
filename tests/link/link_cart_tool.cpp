// Writes the link tests' cartridges into a folder, for the players' test:
// sender.gb, answerer.gb and sender-ram.gb (see link_carts.h).
#include "link/link_carts.h"
#include "support/rom_builder.h"

#include <string>

int main(int argc, char **argv)
{
	return rom_tool_main(argc, argv, "vespar-link-carts", "DIR", [](const std::string &dir) {
		write_rom_file(dir + "/sender.gb", link_sender({false, false, false}));
		write_rom_file(dir + "/answerer.gb", link_answerer({false, false, false}));
		write_rom_file(dir + "/sender-ram.gb", link_sender_to_ram());
	});
}
