// Writing a whole buffer to a file descriptor: a narrow header for the
// folders that write files without stdio.
#pragma once

#include <cstddef>

// Every byte of data, through short writes and interrupted ones; false with
// errno on the first failure (EIO for a write that took nothing).
bool sys_write_all(int fd, const char *data, size_t size);
