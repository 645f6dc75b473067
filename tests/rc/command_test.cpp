#include "rc/rc.h"

#include "mem/mem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct split_case {
	const char *text;
	std::vector<std::string> words;
};

std::vector<std::string> split(const char *text, int limit = 127)
{
	std::string buf = text;
	std::vector<char *> words(limit + 1, nullptr);
	int n = splitline(words.data(), limit, buf.data());
	EXPECT_EQ(words[n], nullptr) << text;
	return std::vector<std::string>(words.begin(), words.begin() + n);
}

TEST(RcSplit, QuotingRules)
{
	const split_case cases[] = {
	        {"", {}},
	        {"   ", {""}},
	        {"a b", {"a", "b"}},
	        {"  set framelen 100", {"set", "framelen", "100"}},
	        {"a \t b \t ", {"a", "b"}},
	        {"a\tb", {"a", "b"}},
	        {"a\"b c\"d", {"ab cd"}},
	        {"\"\"", {""}},
	        {"\"\" x", {"", "x"}},
	        {"set \"frame\"len 5", {"set", "framelen", "5"}},
	        {"bind a +a\\ x", {"bind", "a", "+a x"}},
	        {"bind x \"set saveslot 3\"", {"bind", "x", "set saveslot 3"}},
	        {"a\\", {"a"}},
	        {"\\\"x", {"\"x"}},
	        {"a\\\\b", {"a\\b"}},
	        {"\"a\\\"b\"", {"a\"b"}},
	        {"\"a\\\\\"b", {"a\\b"}},
	        {"\"open quote", {"open quote"}},
	        {"\"ends\\", {"ends"}},
	        {"# x\r", {"#", "x\r"}},
	};
	for (const auto &c : cases)
		EXPECT_EQ(split(c.text), c.words) << c.text;
}

TEST(RcSplit, StopsAtTheLimit)
{
	std::string text;
	for (int i = 0; i < 130; i++)
		text += "w" + std::to_string(i) + " ";
	auto words = split(text.c_str());
	ASSERT_EQ(words.size(), 127u);
	EXPECT_EQ(words.back(), "w126");
	EXPECT_EQ(split("a b c", 2), (std::vector<std::string>{"a", "b"}));
}

int32_t c_int;
int32_t c_big[128];

rcvar command_test_exports[] = {RCV_INT_ENTRY("c_int", &c_int),
                                RCV_VECTOR_ENTRY("c_big", c_big, 128), RCV_END_ENTRY};

class RcCommand : public ::testing::Test
{
      protected:
	static void SetUpTestSuite()
	{
		init_exports();
		rc_exportvars(command_test_exports);
	}
	void SetUp() override { c_int = 0; }
};

TEST_F(RcCommand, FailsWithoutChangingAnything)
{
	const char *lines[] = {"",           "   ",       "set",     "set c_int", "SET c_int 1",
	                       "nosuch 1",   "bind",      "bind up", "unbind",    "source",
	                       "unbind foo", "bind foo x"};
	for (const char *line : lines)
		EXPECT_EQ(rc_command(line), -1) << line;
	EXPECT_EQ(c_int, 0);
}

TEST_F(RcCommand, SetsThroughQuotesAndBlanks)
{
	const char line[] = "  set \"c_\"int 0x20 ignored";
	EXPECT_EQ(rc_command(line), 0);
	EXPECT_EQ(c_int, 32);
	EXPECT_STREQ(line, "  set \"c_\"int 0x20 ignored");
}

TEST_F(RcCommand, HandlerSeesAtMost127Words)
{
	for (auto &v : c_big)
		v = -1;
	std::string line = "set c_big";
	for (int i = 0; i < 128; i++)
		line += " " + std::to_string(i);
	EXPECT_EQ(rc_command(line.c_str()), 0);
	EXPECT_EQ(c_big[124], 124);
	EXPECT_EQ(c_big[125], -1);
}

TEST_F(RcCommand, BindKeepsOneWordAsTheCommand)
{
	EXPECT_EQ(rc_command("bind x \"set c_int 3\""), 0);
	rc_dokey('x', 1);
	EXPECT_EQ(c_int, 3);

	c_int = 0;
	EXPECT_EQ(rc_command("bind x set c_int 4"), 0);
	rc_dokey('x', 1);
	EXPECT_EQ(c_int, 0);

	EXPECT_EQ(rc_command("unbind x"), 0);
	EXPECT_EQ(rc_command("unbindall extra"), 0);
}

// "cheat" takes Game Genie and GameShark codes, several to a word or one
// a word; "uncheatall" undoes them. FF1-00B-E6A: 0xFF at 0x4100 where the
// ROM holds 0x00; 01FF00C1: 0xFF at 0xC100 each frame.
TEST_F(RcCommand, CheatPatchesRomAndWritesRamUntilUncheatall)
{
	rom.bank.assign(0x8000, 0);
	ram = {};
	EXPECT_EQ(rc_command("cheat FF1-00B-E6A+01FF00C1"), 0);
	EXPECT_EQ(rom.bank[0x4100], 0xFF);
	cheat_frame();
	EXPECT_EQ(ram.ibank[0][0x100], 0xFF);
	EXPECT_EQ(rc_command("uncheatall"), 0);
	EXPECT_EQ(rom.bank[0x4100], 0x00);
	ram.ibank[0][0x100] = 0;
	cheat_frame();
	EXPECT_EQ(ram.ibank[0][0x100], 0);

	// One bad code: a line on standard error, and none of them applied.
	testing::internal::CaptureStderr();
	EXPECT_EQ(rc_command("cheat FF1-00B 01FF0040"), -1);
	EXPECT_EQ(rc_command("cheat"), -1);
	std::string said = testing::internal::GetCapturedStderr();
	EXPECT_EQ(said, "cheat: 01FF0040: a GameShark code writes RAM, 0x8000-0xFFFF\n"
	                "cheat: no code given\n");
	EXPECT_EQ(rom.bank[0x4100], 0x00);
	rom = {};
}

} // namespace
