#include "rc/rc.h"
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{

class SysPaths : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/vespar-paths-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
	}
	void TearDown() override
	{
		fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
		fs::remove_all(dir_);
	}
	// sys_checkdir works on writable text.
	static int check(std::string path, int writable = 1)
	{
		return sys_checkdir(path.data(), writable);
	}
	fs::path dir_;
};

TEST_F(SysPaths, CheckdirCreatesMissingParents)
{
	EXPECT_EQ(check(dir_.string()), 0);
	const fs::path saves = dir_ / ".vespar" / "saves";
	EXPECT_EQ(check(saves.string()), 0);
	EXPECT_TRUE(fs::is_directory(saves));
	// A trailing slash is the same directory, not an error.
	EXPECT_EQ(check((dir_ / "other").string() + "/"), 0);
	EXPECT_TRUE(fs::is_directory(dir_ / "other"));
}

struct fatal_case {
	const char *what;
	std::string path;
	const char *message; // regular expression
};

TEST_F(SysPaths, CheckdirFailuresAreFatal)
{
	std::ofstream(dir_ / "file") << "x";
	fs::create_directory(dir_ / "locked");
	chmod((dir_ / "locked").c_str(), 0500);
	const fatal_case cases[] = {
	        {"relative", "vespar-no-such-dir-here",
	         "^descended to root trying to create dirs\n$"},
	        {"below root", "/vespar-no-such-dir-here",
	         "^descended to root trying to create dirs\n$"},
	        {"plain file", (dir_ / "file").string(),
	         "^cannot access .*/file: Not a directory\n$"},
	        {"under a file", (dir_ / "file/x").string(),
	         "^cannot access .*/file: Not a directory\n$"},
	};
	for (const auto &c : cases)
		EXPECT_EXIT(check(c.path), testing::ExitedWithCode(1), c.message) << c.what;
	if (geteuid() != 0) {
		EXPECT_EXIT(check((dir_ / "locked").string()), testing::ExitedWithCode(1),
		            "^cannot access .*/locked: Permission denied\n$");
		EXPECT_EQ(check((dir_ / "locked").string(), 0), 0);
		EXPECT_EXIT(check((dir_ / "locked/sub").string()), testing::ExitedWithCode(1),
		            "^cannot access .*/locked: Permission denied\n$");
	}
}

TEST(SysInitpath, FromHome)
{
	init_exports();
	const char *old = getenv("HOME");
	std::string saved = old ? old : "";
	setenv("HOME", "/home/u", 1);
	sys_initpath(nullptr);
	EXPECT_STREQ(rc_getstr("rcpath"), "/home/u/.vespar:.");
	EXPECT_STREQ(rc_getstr("savedir"), "/home/u/.vespar/saves");
	unsetenv("HOME");
	sys_initpath(nullptr);
	EXPECT_STREQ(rc_getstr("rcpath"), ".");
	EXPECT_STREQ(rc_getstr("savedir"), ".");
	setenv("HOME", "", 1);
	sys_initpath(nullptr);
	EXPECT_STREQ(rc_getstr("savedir"), ".");
	if (old)
		setenv("HOME", saved.c_str(), 1);

	char text[] = "./some/path.gb";
	sys_sanitize(text);
	EXPECT_STREQ(text, "./some/path.gb");
}

} // namespace
