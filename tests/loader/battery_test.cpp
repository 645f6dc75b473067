#include "loader_fixture.h"

#include "support/rom_builder.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::vector<uint8_t> cart(int type, int ram_code = 0, const char *title = "BATTERY")
{
	return rom_builder().title(title).type(type).ram_size(ram_code).rom_size(0).build();
}

std::vector<uint8_t> pattern(size_t n, int seed)
{
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = static_cast<uint8_t>(i * 13 + seed + (i >> 8));
	return v;
}

std::vector<std::string> folder_names(const std::filesystem::path &dir)
{
	std::vector<std::string> names;
	for (const auto &e : std::filesystem::directory_iterator(dir))
		names.push_back(e.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}

// Whether some other open file holds the lock of path.
bool locked_elsewhere(const std::string &path)
{
	int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0)
		return false;
	bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
	close(fd);
	return held;
}

class LoaderFiles : public LoaderFixture
{
      protected:
	void TearDown() override
	{
		mbc = {};
		rtc = {};
		LoaderFixture::TearDown();
	}

	void start(const std::vector<uint8_t> &image, const std::string &name = "cart.gb")
	{
		rom_file(image, name);
		loader_init(romfile);
	}
};

TEST_F(LoaderFiles, SaveNames)
{
	struct {
		const char *savename;
		const char *rom;
		const char *title;
		const char *base;
	} cases[] = {
	        {nullptr, "Quest.DX.gbc", "QUEST", "Quest"},
	        {nullptr, "plain", "QUEST", "plain"},
	        {"", "Quest.DX.gbc", "QUEST", "Quest"},
	        {"my.game", "Quest.DX.gbc", "QUEST", "my.game"},
	        {"-", "Quest.DX.gbc", "F-1 CUP", "f1cup"},
	        {nullptr, ".gb", "QUEST", ""},
	};
	for (auto c : cases) {
		set_text(savename, c.savename);
		start(cart(0, 0, c.title), c.rom);
		std::string prefix = dir.string() + "/" + c.base;
		EXPECT_EQ(saveprefix, prefix) << c.rom;
		EXPECT_EQ(sramfile, prefix + ".sav");
		EXPECT_EQ(rtcfile, prefix + ".rtc");
	}
}

TEST_F(LoaderFiles, StandardInputNamesFromTheTitle)
{
	rom_file(cart(0, 0, "SPACE RACE 2"));
	std::string p = rom_path, expected = dir.string() + "/spacerace2";
	EXPECT_EXIT(
	        {
		        if (!freopen(p.c_str(), "rb", stdin))
			        exit(2);
		        loader_init("-");
		        bool ok = saveprefix == expected;
		        release_images();
		        exit(ok ? 0 : 3);
	        },
	        testing::ExitedWithCode(0), "");
}

TEST_F(LoaderFiles, BatteryFileRoundTrip)
{
	memfill = 0;
	start(cart(0x03, 0x03));
	EXPECT_EQ(ram.loaded, 1);
	// Empty until the first write: something to hold the lock on.
	EXPECT_EQ(read_file(sramfile).size(), 0u);
	std::vector<uint8_t> contents = pattern(32768, 5);
	ram.sbank = contents;
	loader_exit();
	EXPECT_EQ(read_file(sramfile), contents);
	EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"cart.gb", "cart.sav"}));

	start(cart(0x03, 0x03));
	EXPECT_EQ(ram.sbank, contents);
}

TEST_F(LoaderFiles, ShortBatteryFileReplacesWhatItHolds)
{
	for (int fill : {0x22, -1}) {
		SCOPED_TRACE(fill);
		memfill = fill;
		write_file(path("cart.sav"), std::vector<uint8_t>(100, 0x11));
		start(cart(0x03, 0x02));
		ASSERT_EQ(ram.sbank.size(), 8192u);
		for (size_t i = 0; i < ram.sbank.size(); i++)
			ASSERT_EQ(ram.sbank[i], i < 100 ? 0x11 : fill & 0xFF) << i;
		loader_exit();
		EXPECT_EQ(read_file(path("cart.sav")).size(), 8192u);
		std::filesystem::remove(path("cart.sav"));
	}
}

// Another program's clock data after the RAM, or the save of a bigger
// cartridge by the same name: what lies past the RAM stays.
TEST_F(LoaderFiles, LongerBatteryFileKeepsItsTail)
{
	for (size_t extra : {48, 3 * 8192}) {
		std::vector<uint8_t> old = pattern(8192 + extra, 6);
		write_file(path("cart.sav"), old);
		memfill = 0;
		start(cart(0x03, 0x02));
		EXPECT_TRUE(std::equal(ram.sbank.begin(), ram.sbank.end(), old.begin())) << extra;
		ram.sbank = pattern(8192, 7);
		loader_exit();
		std::vector<uint8_t> want = ram.sbank;
		want.insert(want.end(), old.begin() + 8192, old.end());
		EXPECT_EQ(read_file(path("cart.sav")), want) << extra;
	}
}

// A battery or clock file that is there but cannot be read would be
// replaced by a blank one at exit; the start ends instead.
TEST_F(LoaderFiles, UnreadableFilesEndTheStart)
{
	struct {
		const char *file;
		int type;
	} cases[] = {{"cart.sav", 0x03}, {"cart.rtc", 0x10}};
	for (auto c : cases) {
		std::filesystem::create_directory(path(c.file));
		std::vector<uint8_t> image = cart(c.type, 0x02);
		EXPECT_EXIT(
		        {
			        start(image);
			        release_images();
			        exit(0);
		        },
		        testing::ExitedWithCode(1),
		        "^cannot read " + path(c.file) + ": Is a directory\n$");
		EXPECT_TRUE(std::filesystem::is_directory(path(c.file)));
		std::filesystem::remove(path(c.file));
	}
}

TEST_F(LoaderFiles, BatteryFlagDecidesReadAndWrite)
{
	struct {
		int type, nobatt, forcebatt;
		bool used;
	} cases[] = {
	        {0x01, 0, 0, false}, {0x03, 1, 0, false}, {0x00, 0, 1, true},
	        {0x03, 0, 0, true},  {0x03, 1, 1, true},
	};
	for (auto c : cases) {
		SCOPED_TRACE(testing::Message() << c.type << " " << c.nobatt << c.forcebatt);
		std::vector<uint8_t> old = pattern(8192, 1);
		write_file(path("cart.sav"), old);
		nobatt = c.nobatt;
		forcebatt = c.forcebatt;
		memfill = 0;
		start(cart(c.type, 0x02));
		EXPECT_EQ(ram.sbank == old, c.used) << "read";
		EXPECT_EQ(ram.loaded, c.used ? 1 : 0);
		ram.sbank = pattern(8192, 2);
		loader_exit();
		EXPECT_EQ(read_file(path("cart.sav")), c.used ? ram.sbank : old) << "write";
		ram.loaded = 0;
	}
}

TEST_F(LoaderFiles, ClockFile)
{
	write_file(path("cart.rtc"), {'1', ' ', '0', ' ', '1', '0', '0', ' ', '0',  '5', ' ',
	                              '0', '6', ' ', '0', '7', ' ', '0', '8', '\n', '0', '\n'});
	start(cart(0x10, 0x02));
	EXPECT_EQ(rtc.batt, 1);
	EXPECT_EQ(rtc.carry, 1);
	EXPECT_EQ(rtc.d, 100);
	EXPECT_EQ(rtc.h, 5);
	EXPECT_EQ(rtc.m, 6);
	EXPECT_EQ(rtc.s, 7);
	EXPECT_EQ(rtc.t, 8);

	rtc.carry = 0;
	rtc.stop = 1;
	rtc.d = 300;
	rtc.h = 1;
	rtc.m = 2;
	rtc.s = 3;
	rtc.t = 4;
	loader_exit();
	std::vector<uint8_t> text = read_file(path("cart.rtc"));
	std::string s(text.begin(), text.end());
	EXPECT_EQ(s.substr(0, 20), "0 1 300 01 02 03 04\n");
	EXPECT_GT(std::stoll(s.substr(20)), 0);
	EXPECT_EQ(s.back(), '\n');
	EXPECT_TRUE(std::filesystem::exists(path("cart.sav")));
}

TEST_F(LoaderFiles, NoClockNoClockFile)
{
	start(cart(0x13, 0x02));
	loader_exit();
	EXPECT_FALSE(std::filesystem::exists(path("cart.rtc")));
}

TEST_F(LoaderFiles, ReplacedFileKeepsItsMode)
{
	write_file(path("cart.sav"), pattern(8192, 1));
	chmod(path("cart.sav").c_str(), 0640);
	start(cart(0x03, 0x02));
	ram.sbank = pattern(8192, 9);
	loader_exit();
	struct stat st;
	ASSERT_EQ(stat(path("cart.sav").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	EXPECT_EQ(read_file(path("cart.sav")), ram.sbank);
}

// A write that cannot finish leaves the previous battery and clock files
// as they were, and no temporary file behind.
TEST_F(LoaderFiles, FailedWritesKeepTheOldFiles)
{
	std::vector<uint8_t> old_sav = pattern(32768, 3);
	std::vector<uint8_t> old_rtc = {'0', ' ', '0', ' ', '7', ' ', '0', '1',  ' ', '0',
	                                '2', ' ', '0', '3', ' ', '0', '4', '\n', '0', '\n'};
	write_file(path("cart.sav"), old_sav);
	write_file(path("cart.rtc"), old_rtc);
	start(cart(0x10, 0x03));
	ram.sbank = pattern(32768, 4);
	std::vector<std::string> names = folder_names(dir);

	// Disk full: the files may not grow past a few bytes.
	child_result full = in_child([] {
		signal(SIGXFSZ, SIG_IGN);
		rlimit lim = {5, 5};
		setrlimit(RLIMIT_FSIZE, &lim);
		loader_exit();
		release_images();
	});
	EXPECT_EQ(full.status, 0);
	EXPECT_EQ(full.err, "cannot save " + path("cart.sav") + ": File too large\n" +
	                            "cannot save " + path("cart.rtc") + ": File too large\n");
	EXPECT_EQ(read_file(path("cart.sav")), old_sav);
	EXPECT_EQ(read_file(path("cart.rtc")), old_rtc);
	EXPECT_EQ(folder_names(dir), names);

	// A folder that may not be written, for an unprivileged user, even
	// though the files themselves may.
	chmod(path("cart.sav").c_str(), 0666);
	chmod(path("cart.rtc").c_str(), 0666);
	std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
	                                          std::filesystem::perms::group_read |
	                                          std::filesystem::perms::group_exec |
	                                          std::filesystem::perms::others_read |
	                                          std::filesystem::perms::others_exec);
	child_result denied = in_child([] {
		if (geteuid() == 0 && setuid(65534) != 0)
			_exit(4);
		loader_exit();
		release_images();
	});
	EXPECT_EQ(denied.status, 0);
	EXPECT_EQ(denied.err, "cannot save " + path("cart.sav") + ": Permission denied\n" +
	                              "cannot save " + path("cart.rtc") + ": Permission denied\n");
	EXPECT_EQ(read_file(path("cart.sav")), old_sav);
	EXPECT_EQ(read_file(path("cart.rtc")), old_rtc);
	EXPECT_EQ(folder_names(dir), names);
}

// A battery file that is a symbolic link stays one: the file it names is
// replaced, in its own folder, and holds the lock; a link that names no
// file yet gets its file where it points.
TEST_F(LoaderFiles, LinkedBatteryFileIsWrittenThrough)
{
	struct link_case {
		const char *name;
		std::string link_text; // what cart.sav points at
		std::string target;    // the file that holds the RAM
		bool target_exists;
	};
	const std::string other = path("other");
	const link_case cases[] = {
	        {"absolute", other + "/kept.sav", other + "/kept.sav", true},
	        {"relative", "other/kept.sav", other + "/kept.sav", true},
	        {"dangling", other + "/new.sav", other + "/new.sav", false},
	        {"chain", "other/link.sav", other + "/kept.sav", true},
	};
	for (const link_case &c : cases) {
		SCOPED_TRACE(c.name);
		std::filesystem::create_directory(other);
		if (c.target_exists)
			write_file(c.target, pattern(8192, 1));
		std::filesystem::create_symlink("kept.sav", other + "/link.sav");
		std::filesystem::create_symlink(c.link_text, path("cart.sav"));
		start(cart(0x03, 0x02));
		EXPECT_TRUE(locked_elsewhere(c.target));
		ram.sbank = pattern(8192, 7);
		loader_exit();
		EXPECT_TRUE(std::filesystem::is_symlink(path("cart.sav")));
		EXPECT_EQ(read_file(c.target), ram.sbank);
		EXPECT_TRUE(locked_elsewhere(c.target));
		EXPECT_EQ(folder_names(dir),
		          (std::vector<std::string>{"cart.gb", "cart.sav", "other"}));
		std::filesystem::remove(path("cart.sav"));
		std::filesystem::remove_all(other);
	}
}

// Only a regular file is replaced: a pipe or a folder by the save's name
// stays what it is (as does a device, for a program run as root).
TEST_F(LoaderFiles, NothingButAFileIsReplaced)
{
	ASSERT_EQ(mkfifo(path("pipe").c_str(), 0666), 0);
	std::filesystem::create_directory(path("folder"));
	const struct {
		const char *name;
		int err;
	} cases[] = {{"pipe", EPERM}, {"folder", EISDIR}};
	for (auto c : cases) {
		errno = 0;
		EXPECT_EQ(safe_replace(path(c.name), [](FILE *f) { fputs("state", f); }), -1)
		        << c.name;
		EXPECT_EQ(errno, c.err) << c.name;
	}
	EXPECT_TRUE(std::filesystem::is_fifo(path("pipe")));
	EXPECT_TRUE(std::filesystem::is_directory(path("folder")));
	EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"folder", "pipe"}));
}

// The save folder removed while playing is made again for the next save:
// neither a state nor the battery RAM is lost.
TEST_F(LoaderFiles, RemovedSaveFolderIsMadeAgain)
{
	const std::string saves = path("saves/deeper");
	set_text(savedir, saves.c_str());
	start(cart(0x03, 0x02));
	ram.sbank = pattern(8192, 3);
	std::filesystem::remove_all(path("saves"));
	EXPECT_EQ(state_save(1), 0);
	std::filesystem::remove_all(path("saves"));
	loader_exit();
	EXPECT_EQ(read_file(saves + "/cart.sav"), ram.sbank);
	std::filesystem::remove_all(path("saves"));
	EXPECT_EQ(state_save(2), 0);
	EXPECT_TRUE(std::filesystem::exists(saves + "/cart.002"));
}

// The lock is held from the start, also on a file made for it, and passes
// to each new copy as it takes the name.
TEST_F(LoaderFiles, LockIsHeldWhileRunning)
{
	start(cart(0x03, 0x02));
	EXPECT_TRUE(locked_elsewhere(path("cart.sav")));
	ram.sbank = pattern(8192, 8);
	for (int i = 0; i < 2; i++) {
		loader_exit();
		EXPECT_EQ(read_file(path("cart.sav")), ram.sbank);
		EXPECT_TRUE(locked_elsewhere(path("cart.sav"))) << i;
	}
	// Only the first file written holds it: the clock file when there is
	// no battery RAM to save.
	start(cart(0x0F, 0x00));
	EXPECT_FALSE(locked_elsewhere(path("cart.sav")));
	EXPECT_TRUE(locked_elsewhere(path("cart.rtc")));
}

// Another vespar holds the file: this one says so, plays, and writes
// neither file, at exit or while playing.
TEST_F(LoaderFiles, FileInUseIsNotSaved)
{
	struct {
		int type;
		const char *locked;
		const char *what;
	} cases[] = {
	        {0x03, "cart.sav", "battery RAM"},
	        {0x10, "cart.sav", "battery RAM and clock"},
	        {0x0F, "cart.rtc", "clock"},
	};
	for (auto c : cases) {
		SCOPED_TRACE(c.type);
		std::vector<uint8_t> old_sav = pattern(8192, 1);
		std::vector<uint8_t> old_rtc = {'0', ' ', '0', ' ', '7', ' ', '0', '1',  ' ', '0',
		                                '2', ' ', '0', '3', ' ', '0', '4', '\n', '0', '\n'};
		write_file(path("cart.sav"), old_sav);
		write_file(path("cart.rtc"), old_rtc);
		int other = open(path(c.locked).c_str(), O_RDONLY);
		ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

		testing::internal::CaptureStderr();
		start(cart(c.type, 0x02));
		EXPECT_EQ(testing::internal::GetCapturedStderr(),
		          path(c.locked) + " is in use by another vespar: this session's " +
		                  c.what + " will not be saved\n");
		EXPECT_EQ(ram.sbank == old_sav, c.type != 0x0F) << "still read";
		EXPECT_FALSE(sram_saved_here());
		ram.sbank = pattern(8192, 2);
		for (int i = 0; i < 10 * AUTOSAVE_LATEST_FRAMES; i++)
			autosave_frame();
		loader_exit();
		EXPECT_EQ(read_file(path("cart.sav")), old_sav);
		EXPECT_EQ(read_file(path("cart.rtc")), old_rtc);
		close(other);
	}
	// Once it is free again, the next start has it.
	start(cart(0x03, 0x02));
	EXPECT_TRUE(sram_saved_here());
}

} // namespace
