#include "support/rom_builder.h"

#include "support/sm83_asm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace
{

constexpr int header_start = 0x100, header_end = 0x150;

// Image size for a ROM size code; codes the loader rejects get 32 KB.
std::size_t image_size(int code)
{
	if (code >= 0 && code <= 8)
		return std::size_t{0x8000} << code;
	if (code >= 0x53 && code <= 0x55)
		return std::size_t{128} * 0x4000;
	return 0x8000;
}

} // namespace

rom_builder &rom_builder::title(std::string_view text)
{
	if (text.size() > 16)
		throw std::runtime_error("rom_builder: title longer than 16 characters");
	title_ = text;
	return *this;
}

rom_builder &rom_builder::cgb(int flag)
{
	cgb_ = flag & 0xFF;
	return *this;
}

rom_builder &rom_builder::type(int type)
{
	type_ = type & 0xFF;
	return *this;
}

rom_builder &rom_builder::rom_size(int code)
{
	rom_code_ = code & 0xFF;
	return *this;
}

rom_builder &rom_builder::ram_size(int code)
{
	ram_code_ = code & 0xFF;
	return *this;
}

rom_builder &rom_builder::code(std::string_view asm_text)
{
	std::string text = "org $150\n";
	text += asm_text;
	sm83_code c = sm83_assemble(text, 0);
	for (int a = header_start; a < header_end && a < static_cast<int>(c.used.size()); a++)
		if (c.used[a])
			throw std::runtime_error("rom_builder: code overlaps the header");
	std::size_t i = 0;
	while (i < c.bytes.size()) {
		if (!c.used[i]) {
			i++;
			continue;
		}
		std::size_t j = i;
		while (j < c.bytes.size() && c.used[j])
			j++;
		place(static_cast<int>(i), {c.bytes.begin() + i, c.bytes.begin() + j});
		i = j;
	}
	for (const auto &[name, addr] : c.labels)
		symbols_.push_back({0, addr, name});
	entry_ = true;
	return *this;
}

rom_builder &rom_builder::code(const std::vector<uint8_t> &bytes)
{
	place(header_end, bytes);
	entry_ = true;
	return *this;
}

rom_builder &rom_builder::bank(int n, std::string_view asm_text, int addr)
{
	if (n < 0 || (n == 0 && addr >= 0x4000) || (n > 0 && (addr < 0x4000 || addr >= 0x8000)))
		throw std::runtime_error("rom_builder: address outside the bank's window");
	sm83_code c = sm83_assemble(asm_text, addr);
	for (const auto &[name, at] : c.labels)
		symbols_.push_back({n, at, name});
	return place(n * 0x4000 + (addr & 0x3FFF), c.bytes);
}

rom_builder &rom_builder::place(int offset, const std::vector<uint8_t> &bytes)
{
	if (offset < 0)
		throw std::runtime_error("rom_builder: negative offset");
	chunks_.push_back({offset, bytes});
	return *this;
}

std::vector<uint8_t> rom_builder::build() const
{
	std::size_t needed = header_end;
	for (const chunk &c : chunks_)
		needed = std::max(needed, c.offset + c.bytes.size());
	int code = rom_code_;
	if (code < 0) {
		code = 0;
		while (code < 8 && image_size(code) < needed)
			code++;
	}
	std::size_t size = image_size(code);
	if (needed > size)
		throw std::runtime_error("rom_builder: contents exceed the ROM size");

	std::vector<uint8_t> rom(size, 0);
	std::vector<bool> used(size, false);
	for (const chunk &c : chunks_)
		for (std::size_t i = 0; i < c.bytes.size(); i++) {
			std::size_t at = c.offset + i;
			if (used[at])
				throw std::runtime_error("rom_builder: placements overlap");
			used[at] = true;
			rom[at] = c.bytes[i];
		}

	if (entry_) {
		rom[0x100] = 0x00; // nop; jp $0150
		rom[0x101] = 0xC3;
		rom[0x102] = header_end & 0xFF;
		rom[0x103] = header_end >> 8;
	}
	for (std::size_t i = 0; i < title_.size(); i++)
		rom[0x134 + i] = static_cast<uint8_t>(title_[i]);
	if (cgb_)
		rom[0x143] = static_cast<uint8_t>(cgb_);
	rom[0x147] = static_cast<uint8_t>(type_);
	rom[0x148] = static_cast<uint8_t>(code);
	rom[0x149] = static_cast<uint8_t>(ram_code_);

	uint8_t check = 0;
	for (int a = 0x134; a <= 0x14C; a++)
		check = static_cast<uint8_t>(check - rom[a] - 1);
	rom[0x14D] = check;
	unsigned sum = 0;
	for (std::size_t a = 0; a < rom.size(); a++)
		if (a != 0x14E && a != 0x14F)
			sum += rom[a];
	rom[0x14E] = static_cast<uint8_t>(sum >> 8);
	rom[0x14F] = static_cast<uint8_t>(sum);
	return rom;
}

temp_rom_file::temp_rom_file(const std::vector<uint8_t> &image, std::string_view suffix)
{
	const char *dir = std::getenv("TMPDIR");
	std::string name = std::string(dir && *dir ? dir : "/tmp") + "/vespar-test-XXXXXX";
	name += suffix;
	int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
	if (fd < 0)
		throw std::runtime_error("temp_rom_file: cannot create " + name);
	path_ = name;
	std::unique_ptr<FILE, int (*)(FILE *)> file(fdopen(fd, "wb"), fclose);
	if (!file) {
		close(fd);
		throw std::runtime_error("temp_rom_file: cannot open " + name);
	}
	if (std::fwrite(image.data(), 1, image.size(), file.get()) != image.size()) {
		std::remove(name.c_str());
		throw std::runtime_error("temp_rom_file: cannot write " + name);
	}
}

void write_rom_file(const std::string &path, const std::vector<uint8_t> &image)
{
	std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), fclose);
	if (!file || std::fwrite(image.data(), 1, image.size(), file.get()) != image.size() ||
	    std::fclose(file.release()) != 0)
		throw std::runtime_error("cannot write " + path);
}

int rom_tool_main(int argc, char **argv, const char *name, const char *arg,
                  const std::function<void(const std::string &)> &write)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: %s %s\n", name, arg);
		return 2;
	}
	try {
		write(argv[1]);
	} catch (const std::exception &e) {
		std::fprintf(stderr, "%s: %s\n", name, e.what());
		return 1;
	}
	return 0;
}

temp_rom_file::~temp_rom_file()
{
	std::remove(path_.c_str());
}

std::string rom_builder::symbols() const
{
	std::vector<symbol> sorted = symbols_;
	std::stable_sort(sorted.begin(), sorted.end(), [](const symbol &a, const symbol &b) {
		return a.bank != b.bank ? a.bank < b.bank : a.addr < b.addr;
	});
	std::string text = "; File created by vespar's test ROM builder\n";
	for (const symbol &s : sorted) {
		char where[16];
		std::snprintf(where, sizeof where, "%02X:%04X ", s.bank, s.addr);
		text += where + s.name + "\n";
	}
	return text;
}
