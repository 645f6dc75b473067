#include "rc/rc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

int32_t s_a, s_b, s_depth;
char *s_str;
rcvar source_test_exports[] = {RCV_INT_ENTRY("s_a", &s_a), RCV_INT_ENTRY("s_b", &s_b),
                               RCV_INT_ENTRY("s_depth", &s_depth),
                               RCV_STRING_ENTRY("s_str", &s_str), RCV_END_ENTRY};

// Runs each test in a fresh directory holding "home/" and the working files.
class RcSource : public ::testing::Test
{
      protected:
	static void SetUpTestSuite()
	{
		init_exports();
		rc_exportvars(source_test_exports);
	}
	void SetUp() override
	{
		old_ = fs::current_path();
		char tmpl[] = "/tmp/vespar-rc-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		fs::create_directory(dir_ / "home");
		fs::current_path(dir_);
		set_path((dir_ / "home").string() + ":.");
		s_a = s_b = s_depth = 0;
	}
	void TearDown() override
	{
		fs::current_path(old_);
		fs::remove_all(dir_);
	}
	static void set_path(std::string path)
	{
		char *v[] = {path.data(), nullptr};
		ASSERT_EQ(rc_setvar("rcpath", 1, v), 0);
	}
	void write(const fs::path &name, const std::string &text)
	{
		std::ofstream(dir_ / name, std::ios::binary) << text;
	}
	fs::path dir_, old_;
};

TEST_F(RcSource, SearchPathOrder)
{
	const std::string path = (dir_ / "home").string() + ":.";
	write("x.rc", "");
	EXPECT_STREQ(path_search("x.rc", "r", path.c_str()), "./x.rc");
	write("home/x.rc", "");
	EXPECT_EQ(path_search("x.rc", "r", path.c_str()), (dir_ / "home/x.rc").string());
	EXPECT_STREQ(path_search("y.rc", "r", path.c_str()), "y.rc");
	EXPECT_STREQ(path_search("/abs/x.rc", "r", path.c_str()), "/abs/x.rc");
	EXPECT_STREQ(path_search("x.rc", "r", ""), "x.rc");
	EXPECT_STREQ(path_search("x.rc", "r", nullptr), "x.rc");
	// An empty element stands for the root directory.
	EXPECT_STREQ(path_search("tmp", "r", "nowhere::"), "/tmp");
	// The previous answer may be passed back in.
	const char *last = path_search("x.rc", "r", ".");
	EXPECT_STREQ(path_search(last, "r", "nowhere"), "./x.rc");
}

TEST_F(RcSource, LinesCommentsAndLineEnds)
{
	write("home/t.rc", "# only a comment\n"
	                   "\n"
	                   "set s_a 1 # trailing comment\r\n"
	                   "nosuch command\n"
	                   "set s_str \"a#b\"\n"
	                   "set s_b 2");
	EXPECT_EQ(rc_sourcefile("t.rc"), 0);
	EXPECT_EQ(s_a, 1);
	EXPECT_EQ(s_b, 2);
	EXPECT_STREQ(s_str, "a");
}

// A file written with CR LF line ends reads as the same file with LF.
TEST_F(RcSource, CrLfLineReadsAsLf)
{
	for (const char *end : {"\n", "\r\n"}) {
		SCOPED_TRACE(end == std::string("\n") ? "LF" : "CR LF");
		write("crlf.rc", std::string("set s_str word") + end + "set s_a 3" + end);
		s_a = 0;
		EXPECT_EQ(rc_sourcefile("crlf.rc"), 0);
		EXPECT_STREQ(s_str, "word");
		EXPECT_EQ(s_a, 3);
	}
}

// A line is one line however long: the tail of a long comment is no
// command of its own. One too long to be a command is not run, and the
// message names its file and line.
TEST_F(RcSource, LongLineIsOneLine)
{
	std::string comment = "# a comment";
	comment.resize(255, ' ');
	std::string str = "set s_str ";
	str.resize(300, 'x');
	std::string huge = "set s_depth 9 ";
	huge.resize(5000, ' ');
	write("long.rc", comment + "set s_b 8\n" + str + "\n" + huge + "\nset s_a 7\n");
	testing::internal::CaptureStderr();
	EXPECT_EQ(rc_sourcefile("long.rc"), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
	          "./long.rc:3: line longer than 4096 characters, not run\n");
	EXPECT_EQ(s_b, 0);
	EXPECT_EQ(std::string(s_str), std::string(290, 'x'));
	EXPECT_EQ(s_depth, 0);
	EXPECT_EQ(s_a, 7);
}

// A FIFO that nobody writes to holds nothing and does not hold up the
// start; a pipe that holds lines is read.
TEST_F(RcSource, PipesDoNotWaitForAWriter)
{
	ASSERT_EQ(mkfifo("fifo.rc", 0600), 0);
	EXPECT_EQ(rc_sourcefile("fifo.rc"), 0);
	EXPECT_EQ(rc_command("source fifo.rc"), 0);

	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	const std::string line = "set s_a 3\n";
	ASSERT_EQ(::write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
	close(fds[1]);
	EXPECT_EQ(rc_sourcefile(("/dev/fd/" + std::to_string(fds[0])).c_str()), 0);
	close(fds[0]);
	EXPECT_EQ(s_a, 3);
}

TEST_F(RcSource, NestingStopsAtThirtyTwoFiles)
{
	for (int k = 1; k <= 40; k++)
		write("d" + std::to_string(k) + ".rc",
		      "set s_depth " + std::to_string(k) + "\nsource d" + std::to_string(k + 1) +
		              ".rc\nset s_a " + std::to_string(k) + "\n");
	EXPECT_EQ(rc_sourcefile("d1.rc"), 0);
	EXPECT_EQ(s_depth, 32);
	EXPECT_EQ(s_a, 1); // each file finished after the nested one

	write("self.rc", "source self.rc\nset s_b 5\n");
	EXPECT_EQ(rc_sourcefile("self.rc"), 0);
	EXPECT_EQ(s_b, 5);
}

// Two lines that source their own file would double the work at each of
// the 32 levels; whatever the name, a file being read is not read again.
TEST_F(RcSource, FileIsNotReadAgainInsideItself)
{
	std::string text;
	for (int i = 0; i < 8; i++)
		text += "source loop.rc\nsource again.rc\nsource other.rc\n";
	write("loop.rc", text + "set s_a 1\n");
	fs::create_symlink(dir_ / "loop.rc", dir_ / "again.rc");
	write("other.rc", "source loop.rc\nsource other.rc\nset s_b 2\n");
	EXPECT_EQ(rc_sourcefile("loop.rc"), 0);
	EXPECT_EQ(s_a, 1);
	EXPECT_EQ(s_b, 2);
	// Once it is done it may be read again.
	s_a = 0;
	EXPECT_EQ(rc_command("source again.rc"), 0);
	EXPECT_EQ(s_a, 1);
}

// A file holding a NUL byte is no text; /dev/zero would never end.
TEST_F(RcSource, NulByteEndsTheFile)
{
	std::string text = "set s_a 1\nset s_depth 4";
	text += '\0';
	write("nul.rc", text + "\nset s_b 2\n");
	EXPECT_EQ(rc_sourcefile("nul.rc"), 0);
	EXPECT_EQ(s_a, 1);
	EXPECT_EQ(s_depth, 0); // the line with the NUL is not run either
	EXPECT_EQ(s_b, 0);
	EXPECT_EQ(rc_sourcefile("/dev/zero"), 0);
}

TEST_F(RcSource, MissingFileIsSilent)
{
	testing::internal::CaptureStderr();
	EXPECT_EQ(rc_sourcefile("missing.rc"), -1);
	EXPECT_EQ(rc_command("source missing.rc"), -1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace

namespace
{

// The example rc file in doc/ must hold only commands that work.
TEST(RcExample, EveryLineIsAWorkingCommand)
{
	init_exports();
	std::ifstream f(fs::path(VESPAR_SOURCE_DIR) / "doc/vespar.rc");
	ASSERT_TRUE(f);
	std::string line;
	int commands = 0;
	while (std::getline(f, line)) {
		line = line.substr(0, line.find('#'));
		if (line.find_first_not_of(" \t") == std::string::npos)
			continue;
		EXPECT_EQ(rc_command(line.c_str()), 0) << line;
		commands++;
	}
	EXPECT_GT(commands, 10);
	rc_unbindall();
}

} // namespace
