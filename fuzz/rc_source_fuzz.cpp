// An rc file found along the search path and read line by line.
#include "fuzz_commands.h"
#include "fuzz_env.h"

#include "rc/rc.h"

namespace
{

void run_file(const uint8_t *data, size_t size)
{
	commands_begin();
	fuzz_write("fuzz.rc", data, size);
	rc_sourcefile("fuzz.rc");
	commands_end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_env_init();
	fuzz_run(run_file, data, size);
	return 0;
}
