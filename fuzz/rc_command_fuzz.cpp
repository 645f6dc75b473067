// Command lines, one per line of the input, through the interpreter.
#include "fuzz_commands.h"
#include "fuzz_env.h"

#include "rc/rc.h"

#include <string>

namespace
{

void run_lines(const uint8_t *data, size_t size)
{
	commands_begin();
	std::string text(reinterpret_cast<const char *>(data), size);
	size_t start = 0;
	while (start <= text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		rc_command(text.substr(start, end - start).c_str());
		start = end + 1;
	}
	commands_end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_env_init();
	fuzz_run(run_lines, data, size);
	return 0;
}
