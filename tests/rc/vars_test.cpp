#include "rc/rc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

int32_t t_int = 7;
int32_t t_bool = 0;
int32_t t_vec[4] = {10, 20, 30, 40};
int32_t t_vec3[3] = {0, 0, 32};
char *t_str;

rcvar test_exports[] = {RCV_INT_ENTRY("t_int", &t_int),
                        RCV_BOOL_ENTRY("t_bool", &t_bool),
                        RCV_VECTOR_ENTRY("t_vec", t_vec, 4),
                        RCV_VECTOR_ENTRY("t_vec3", t_vec3, 3),
                        RCV_STRING_ENTRY("t_str", &t_str),
                        RCV_INT_ENTRY("t_int", &t_bool),
                        RCV_END_ENTRY};

// Sets a variable from a list of words, as the "set" command does.
int set(const char *name, std::vector<std::string> words)
{
	std::vector<char *> values;
	for (auto &w : words)
		values.push_back(w.data());
	values.push_back(nullptr);
	return rc_setvar(name, static_cast<int>(words.size()), values.data());
}

class RcVars : public ::testing::Test
{
      protected:
	static void SetUpTestSuite()
	{
		init_exports();
		rc_exportvars(test_exports);
	}
};

struct atoi_case {
	const char *text;
	int32_t value;
};

TEST(RcVarsAtoi, Bases)
{
	const atoi_case cases[] = {
	        {"0x4167", 16743}, {"0X1f", 31}, {"0x", 0},    {"040", 32},        {"0", 0},
	        {"09", 0},         {"-12", -12}, {"-0x10", 0}, {"12abc", 12},      {"abc", 0},
	        {"+5", 0},         {" 5", 0},    {"", 0},      {"0xffffffff", -1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(my_atoi(c.text), c.value) << c.text;
}

// A number too large counts as the nearest end of the range, never as what
// is left after wrapping (--volume=1000000000000 would be silent): decimal
// numbers of the signed 32-bit range, hexadecimal and octal ones of the
// 32-bit patterns.
TEST(RcVarsAtoi, OutOfRangeCountsAsTheNearestEnd)
{
	const atoi_case cases[] = {
	        {"2147483647", INT32_MAX},
	        {"2147483648", INT32_MAX},
	        {"4294967297", INT32_MAX},
	        {"1000000000000", INT32_MAX},
	        {"-2147483648", INT32_MIN},
	        {"-2147483649", INT32_MIN},
	        {"-99999999999999999999", INT32_MIN},
	        {"0x100000000", -1},
	        {"0x123456789abcdef0", -1},
	        {"077777777777", -1},
	        {"037777777777", -1},
	        {"017777777777", INT32_MAX},
	};
	for (const auto &c : cases)
		EXPECT_EQ(my_atoi(c.text), c.value) << c.text;
}

TEST_F(RcVars, HugeVolumeIsFullVolume)
{
	EXPECT_EQ(set("volume", {"1000000000000"}), 0);
	EXPECT_EQ(rc_getint("volume"), INT32_MAX);
	EXPECT_EQ(set("volume", {"100"}), 0);
}

TEST_F(RcVars, IntegerTakesFirstValueAndNeedsOne)
{
	EXPECT_EQ(set("t_int", {"0x10", "99"}), 0);
	EXPECT_EQ(t_int, 16);
	EXPECT_EQ(set("t_int", {}), -1);
	EXPECT_EQ(t_int, 16);
	EXPECT_EQ(rc_getint("t_int"), 16);
}

struct bool_case {
	const char *text;
	int result;
	int32_t value; // after starting from 5
};

TEST_F(RcVars, BooleanRules)
{
	const bool_case cases[] = {
	        {"2", 0, 1},   {"yes", 0, 1},  {"True", 0, 1}, {"", 0, 1},
	        {" -3", 0, 1}, {"no", 0, 0},   {"0x1", 0, 0},  {"false", 0, 0},
	        {"N", 0, 0},   {"off", -1, 5}, {"-0", -1, 5},  {"maybe", -1, 5},
	};
	for (const auto &c : cases) {
		t_bool = 5;
		EXPECT_EQ(set("t_bool", {c.text}), c.result) << c.text;
		EXPECT_EQ(t_bool, c.value) << c.text;
	}
	t_bool = 0;
	EXPECT_EQ(set("t_bool", {}), 0);
	EXPECT_EQ(t_bool, 1);
}

TEST_F(RcVars, VectorKeepsUnsetElementsAndIgnoresExtraValues)
{
	EXPECT_EQ(set("t_vec", {"1", "2"}), 0);
	EXPECT_EQ(std::vector<int32_t>(t_vec, t_vec + 4), (std::vector<int32_t>{1, 2, 30, 40}));
	EXPECT_EQ(set("t_vec3", {"1", "2", "3", "4"}), 0);
	EXPECT_EQ(std::vector<int32_t>(t_vec3, t_vec3 + 3), (std::vector<int32_t>{1, 2, 3}));
	EXPECT_EQ(set("t_vec3", {}), 0);
	EXPECT_EQ(rc_getvec("t_vec3"), t_vec3);
	EXPECT_EQ(rc_getint("t_vec"), 0);
}

TEST_F(RcVars, StringOwnsACopy)
{
	std::string first = "first";
	EXPECT_EQ(set("t_str", {first}), 0);
	ASSERT_NE(t_str, nullptr);
	EXPECT_NE(t_str, first.data());
	EXPECT_STREQ(rc_getstr("t_str"), "first");
	// Setting from the variable's own text must not read freed memory.
	char *self[] = {t_str, nullptr};
	EXPECT_EQ(rc_setvar("t_str", 1, self), 0);
	EXPECT_EQ(set("t_str", {"second"}), 0);
	EXPECT_STREQ(rc_getstr("t_str"), "second");
	EXPECT_EQ(set("t_str", {}), -1);
	EXPECT_STREQ(t_str, "second");
	EXPECT_EQ(rc_getint("t_str"), 0);
	EXPECT_EQ(rc_getvec("t_str"), nullptr);
	EXPECT_EQ(rc_getstr("t_int"), nullptr);
}

TEST_F(RcVars, LookupIsExactAndFirstNameWins)
{
	t_bool = 0;
	EXPECT_EQ(set("T_INT", {"1"}), -1);
	EXPECT_EQ(set("nosuchvar", {"1"}), -1);
	EXPECT_EQ(set("t_int", {"3"}), 0);
	EXPECT_EQ(t_int, 3);
	EXPECT_EQ(t_bool, 0);
	EXPECT_EQ(rc_getint("nosuchvar"), 0);
	EXPECT_EQ(rc_getstr("nosuchvar"), nullptr);
	EXPECT_EQ(rc_getvec("nosuchvar"), nullptr);
	EXPECT_EQ(rc_setvar_n(-1, 0, nullptr), -1);
}

TEST_F(RcVars, ShowExportsStartsWithTheSearchPath)
{
	testing::internal::CaptureStdout();
	show_exports();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out.rfind("rcpath\n", 0), 0u) << out;
	EXPECT_EQ(out.find("t_int"), std::string::npos);
}

} // namespace
