// The headless audio output: its variables, the discarded buffer, WAV files.
#include "rc/rcvar.h"
#include "support/scratch_dir.h"
#include "sys/headless/headless.h"
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

const rcvar *pcm_var(const char *name)
{
	for (const rcvar *v = pcm_exports; v->name; v++)
		if (std::strcmp(v->name, name) == 0)
			return v;
	return nullptr;
}

int32_t &int_var(const char *name)
{
	return *static_cast<int32_t *>(pcm_var(name)->mem);
}

uint32_t le(const std::vector<uint8_t> &b, size_t at, int size)
{
	uint32_t v = 0;
	for (int i = size - 1; i >= 0; i--)
		v = v << 8 | b[at + i];
	return v;
}

std::vector<uint8_t> file_bytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
	                            std::istreambuf_iterator<char>());
}

class HeadlessPcm : public ::testing::Test
{
      protected:
	scratch_dir scratch;
	std::string path = scratch.file("out.wav");

	void TearDown() override
	{
		pcm_close();
		pcm_record(nullptr);
		int_var("sound") = 1;
		int_var("stereo") = 1;
		int_var("samplerate") = 44100;
	}

	static void submit(std::initializer_list<uint8_t> bytes)
	{
		std::copy(bytes.begin(), bytes.end(), pcm.buf + pcm.pos);
		pcm.pos += static_cast<int>(bytes.size());
		EXPECT_EQ(pcm_submit(), 0);
		EXPECT_EQ(pcm.pos, 0);
	}
};

TEST_F(HeadlessPcm, VariablesMatchTheRealOutput)
{
	struct var_case {
		const char *name;
		int32_t type;
	};
	const var_case order[] = {{"sound", RCV_BOOL},
	                          {"stereo", RCV_INT},
	                          {"samplerate", RCV_INT},
	                          {"esd_server", RCV_STRING},
	                          {"soundbuffer", RCV_INT}};
	const rcvar *v = pcm_exports;
	for (const auto &c : order) {
		ASSERT_NE(v->name, nullptr);
		EXPECT_STREQ(v->name, c.name);
		EXPECT_EQ(v->type, c.type) << c.name;
		v++;
	}
	EXPECT_EQ(v->name, nullptr);
	EXPECT_EQ(int_var("sound"), 1);
	EXPECT_EQ(int_var("stereo"), 1);
	EXPECT_EQ(int_var("samplerate"), 44100);
	EXPECT_EQ(*static_cast<char **>(pcm_var("esd_server")->mem), nullptr);
	EXPECT_EQ(int_var("soundbuffer"), 40);
}

TEST_F(HeadlessPcm, SoundOnRunsTheMixerIntoADiscardedBuffer)
{
	pcm_init();
	EXPECT_EQ(pcm.hz, 44100);
	EXPECT_EQ(pcm.stereo, 1);
	EXPECT_EQ(pcm.len, 4096);
	ASSERT_NE(pcm.buf, nullptr);
	submit({1, 2, 3, 4});
}

TEST_F(HeadlessPcm, SoundOffStopsTheMixer)
{
	int_var("sound") = 0;
	pcm_init();
	EXPECT_EQ(pcm.hz, 0);
	EXPECT_EQ(pcm.buf, nullptr);
	EXPECT_EQ(pcm_submit(), 0);
	pcm_close();
	pcm_close();
	EXPECT_EQ(pcm.len, 0);
}

TEST_F(HeadlessPcm, WavKeepsEverySubmittedByte)
{
	struct wav_case {
		int stereo;
		int rate;
		uint32_t channels;
	};
	const wav_case cases[] = {{1, 44100, 2}, {0, 22050, 1}};
	for (const auto &c : cases) {
		int_var("stereo") = c.stereo;
		int_var("samplerate") = c.rate;
		pcm_record(path.c_str());
		pcm_init();
		submit({128, 130, 140});
		submit({});
		submit({7, 255});
		// Whole after every submit, with or without pcm_close.
		std::vector<uint8_t> b = file_bytes(path);
		ASSERT_EQ(b.size(), 44u + 5u);
		EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
		EXPECT_EQ(le(b, 4, 4), 36u + 5u);
		EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
		EXPECT_EQ(le(b, 16, 4), 16u);
		EXPECT_EQ(le(b, 20, 2), 1u);
		EXPECT_EQ(le(b, 22, 2), c.channels);
		EXPECT_EQ(le(b, 24, 4), static_cast<uint32_t>(c.rate));
		EXPECT_EQ(le(b, 28, 4), c.rate * c.channels);
		EXPECT_EQ(le(b, 32, 2), c.channels);
		EXPECT_EQ(le(b, 34, 2), 8u);
		EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
		EXPECT_EQ(le(b, 40, 4), 5u);
		EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()),
		          (std::vector<uint8_t>{128, 130, 140, 7, 255}));
		pcm_close();
	}
}

} // namespace
