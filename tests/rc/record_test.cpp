// Recording joypad input: only into a new file, and never silently lost.
#include "rc/rc.h"

#include "mem/mem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

namespace fs = std::filesystem;

std::string slurp(const fs::path &p)
{
	std::ifstream f(p, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(f), {});
}

class RcRecord : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/vespar-record-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		hw.pad = 0;
	}
	void TearDown() override
	{
		rc_record_open("/dev/null");
		fs::remove_all(dir);
	}
	fs::path dir;
};

// An existing file (the cartridge, a save, anything named by mistake) is
// left as it is; a new one gets the lines, a terminal or device takes them.
TEST_F(RcRecord, OpensOnlyWhatItCannotSpoil)
{
	std::ofstream(dir / "old") << "kept";
	fs::create_directory(dir / "folder");
	const struct {
		std::string path;
		int result, err;
	} cases[] = {
	        {(dir / "old").string(), -1, EEXIST},
	        {(dir / "folder").string(), -1, EISDIR},
	        {(dir / "missing/new").string(), -1, ENOENT},
	        {"/dev/null", 0, 0},
	        {(dir / "new").string(), 0, 0},
	};
	for (const auto &c : cases) {
		int result = rc_record_open(c.path.c_str());
		EXPECT_EQ(result, c.result) << c.path;
		if (result != 0) {
			EXPECT_EQ(errno, c.err) << c.path;
		}
	}
	EXPECT_EQ(slurp(dir / "old"), "kept");
	rc_command("+a");
	rc_command("+a"); // no change, no line
	rc_command("-a");
	EXPECT_EQ(slurp(dir / "new"), "1 +a\n1 -a\n");
}

TEST_F(RcRecord, WriteErrorEndsTheProgram)
{
	EXPECT_EXIT(
	        {
		        if (rc_record_open("/dev/full") != 0)
			        exit(2);
		        rc_command("+start");
		        exit(0);
	        },
	        testing::ExitedWithCode(1),
	        "^cannot write recording /dev/full: No space left on device\n$");
}

} // namespace
