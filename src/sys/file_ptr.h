// A stdio file closed when its owner goes: a narrow header for the folders
// that read or write files.
#pragma once

#include <cstdio>
#include <memory>

struct file_closer {
	void operator()(FILE *f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;
