// vespar-headless runs for the link tests: one alone, or two linked
// through a port of the loopback address.
#pragma once

#include <string>
#include <vector>

struct headless_result {
	int status;      // exit status, -1 when it did not exit
	std::string err; // what it wrote on standard error
};

// A free TCP port of the loopback address (free when asked).
int free_port();

// Starts vespar-headless with the arguments; finish() waits for it.
class headless_child
{
      public:
	headless_child(const std::vector<std::string> &args, const std::string &err_file);
	~headless_child();
	headless_child(const headless_child &) = delete;
	headless_child &operator=(const headless_child &) = delete;
	headless_result finish();

      private:
	int pid_;
	std::string err_file_;
};
