// Cartridge images for tests.
//
//   rom_builder rb;
//   rb.title("TEST").type(0x01).code("ld a,1; halt");   // code at 0x150
//   rb.bank(3, "db $33");                                // bank 3 at 0x4000
//   std::vector<uint8_t> image = rb.build();
//   temp_rom_file file(image);                           // file.path()
//
// build() writes the header (title at 0x134, colour flag 0x143, type 0x147,
// ROM size code 0x148, RAM size code 0x149, header and global checksums),
// "nop; jp $0150" at 0x100 when code() was given, and sizes the image from
// the ROM size code: 32 KB << code. Without rom_size() the smallest code
// that holds every placed bank is used. The logo area stays zero.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class rom_builder
{
      public:
	rom_builder &title(std::string_view text); // up to 16 characters
	rom_builder &cgb(int flag);                // byte 0x143, e.g. 0x80 or 0xC0
	rom_builder &type(int type);               // byte 0x147
	rom_builder &rom_size(int code);           // byte 0x148
	rom_builder &ram_size(int code);           // byte 0x149

	// Program at 0x150 of bank 0, entered through the jump at 0x100. The
	// text may use org to place more code (interrupt vectors at 0x40...),
	// anywhere from 0x000 up but not over the header at 0x100-0x14F.
	rom_builder &code(std::string_view asm_text);
	rom_builder &code(const std::vector<uint8_t> &bytes);

	// Assembles text into ROM bank n (n >= 1 at 0x4000-0x7FFF, n = 0 at
	// 0x0000) at the given address.
	rom_builder &bank(int n, std::string_view asm_text, int addr = 0x4000);

	// Raw bytes at an offset of the image (bank x 0x4000 + offset in bank).
	rom_builder &place(int offset, const std::vector<uint8_t> &bytes);

	// The finished image; throws std::runtime_error when something placed
	// lies beyond the chosen ROM size or two placements overlap.
	std::vector<uint8_t> build() const;

	// The labels of code() and bank() as an RGBDS-style symbol file:
	// "BB:AAAA name" lines in hexadecimal, by bank and address.
	std::string symbols() const;

      private:
	struct chunk {
		int offset;
		std::vector<uint8_t> bytes;
	};
	std::string title_;
	int cgb_ = 0;
	int type_ = 0;
	int rom_code_ = -1;
	int ram_code_ = 0;
	bool entry_ = false;
	std::vector<chunk> chunks_;
	struct symbol {
		int bank, addr;
		std::string name;
	};
	std::vector<symbol> symbols_;
};

// Writes an image to path; throws std::runtime_error when that fails.
void write_rom_file(const std::string &path, const std::vector<uint8_t> &image);

// The whole of a program that writes cartridges to the one place named by
// its argument: "usage: NAME ARG" and status 2 without it; what `write`
// throws goes to standard error under NAME, status 1.
int rom_tool_main(int argc, char **argv, const char *name, const char *arg,
                  const std::function<void(const std::string &)> &write);

// A cartridge image written to a fresh temporary file, removed again by
// the destructor.
class temp_rom_file
{
      public:
	explicit temp_rom_file(const std::vector<uint8_t> &image, std::string_view suffix = ".gb");
	~temp_rom_file();
	temp_rom_file(const temp_rom_file &) = delete;
	temp_rom_file &operator=(const temp_rom_file &) = delete;

	const std::string &path() const { return path_; }

      private:
	std::string path_;
};
