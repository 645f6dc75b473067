// Two vespar-headless runs linked through the loopback address: the sender
// gets back what the answerer makes of each byte, in every speed, the same
// way every run; alone it gets 1s.
#include "link/link_carts.h"
#include "link/link_runs.h"
#include "support/rom_builder.h"
#include "support/scratch_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace
{

struct pair_result {
	headless_result sender, answerer;
};

std::vector<uint8_t> file_bytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both sides save their state after frame 8, in the middle of the bytes.
pair_result run_pair(const scratch_dir &dir, link_cart_kind kind, const std::string &tag)
{
	write_rom_file(dir.file("sender.gb"), link_sender(kind));
	write_rom_file(dir.file("answerer.gb"), link_answerer(kind));
	std::string port = std::to_string(free_port());
	headless_child answerer({"--frames", "60", "--link-listen", port, "--savestate-at", "8",
	                         dir.file("answerer" + tag + ".state"), dir.file("answerer.gb")},
	                        dir.file("answerer.err"));
	headless_child sender({"--frames", "60", "--mooneye", "--link-connect", "127.0.0.1:" + port,
	                       "--savestate-at", "8", dir.file("sender" + tag + ".state"),
	                       dir.file("sender.gb")},
	                      dir.file("sender.err"));
	pair_result r;
	r.sender = sender.finish();
	r.answerer = answerer.finish();
	return r;
}

constexpr struct {
	const char *what;
	link_cart_kind kind;
} kinds[] = {
        {"monochrome", {false, false, false}},
        {"colour, normal speed", {true, false, false}},
        {"colour, double speed", {true, true, false}},
        {"colour, fast serial", {true, false, true}},
        {"colour, double speed and fast serial", {true, true, true}},
};

} // namespace

TEST(HeadlessPair, SenderGetsTheAnswersEveryRun)
{
	for (const auto &k : kinds) {
		SCOPED_TRACE(k.what);
		scratch_dir dir;
		pair_result first = run_pair(dir, k.kind, "1");
		EXPECT_EQ(first.sender.status, 0) << first.sender.err;
		EXPECT_NE(first.sender.err.find("registers hold the pass signature"),
		          std::string::npos)
		        << first.sender.err;
		EXPECT_EQ(first.answerer.status, 0) << first.answerer.err;
		// Lockstep: the second run is the first again, to the machine cycle.
		pair_result second = run_pair(dir, k.kind, "2");
		EXPECT_EQ(second.sender.status, 0) << second.sender.err;
		EXPECT_EQ(file_bytes(dir.file("sender1.state")),
		          file_bytes(dir.file("sender2.state")));
		EXPECT_EQ(file_bytes(dir.file("answerer1.state")),
		          file_bytes(dir.file("answerer2.state")));
		EXPECT_FALSE(file_bytes(dir.file("answerer1.state")).empty());
	}
}

TEST(HeadlessPair, SenderAloneFails)
{
	scratch_dir dir;
	write_rom_file(dir.file("sender.gb"), link_sender({false, false, false}));
	headless_child alone({"--frames", "60", "--mooneye", dir.file("sender.gb")},
	                     dir.file("sender.err"));
	headless_result r = alone.finish();
	EXPECT_EQ(r.status, 1) << r.err;
	EXPECT_NE(r.err.find("registers hold the fail signature"), std::string::npos) << r.err;
}
