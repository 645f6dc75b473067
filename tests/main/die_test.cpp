#include "main/main.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <string>

namespace
{

std::jmp_buf iteration;
std::string last_message;

void end_iteration(const char *message)
{
	last_message = message;
	std::longjmp(iteration, 1);
}

TEST(MainDie, PrintsAndExitsWithOne)
{
	EXPECT_EXIT(die("bad header %d\n", 7), testing::ExitedWithCode(1), "^bad header 7\n$");
}

TEST(MainDie, HookEndsAnIterationInstead)
{
	die_hook = end_iteration;
	int rounds = 0;
	if (setjmp(iteration) == 0)
		die("invalid opcode %02X\n", 0xD3);
	rounds++;
	die_hook = nullptr;
	EXPECT_EQ(rounds, 1);
	EXPECT_EQ(last_message, "invalid opcode D3\n");
}

void returning_hook(const char *) {}

TEST(MainDie, HookThatReturnsStillExits)
{
	EXPECT_EXIT(
	        {
		        die_hook = returning_hook;
		        die("out of memory\n");
	        },
	        testing::ExitedWithCode(1), "^out of memory\n$");
}

struct signal_case {
	int sig;
	bool in_loop;
	const char *output; // regular expression for standard error
};

// A stop request inside the loop waits for the frame boundary; everything
// else, and a second request, ends the program at once.
TEST(MainSignals, StopRequestsWaitForTheFrameBoundary)
{
	const signal_case cases[] = {
	        {SIGTERM, true, "^between frames\nSignal 15\n$"},
	        {SIGINT, true, "^between frames\nSignal 2\n$"},
	        {SIGQUIT, true, "^between frames\nSignal 3\n$"},
	        {SIGPIPE, true, "^between frames\nSignal 13\n$"},
	        {SIGTERM, false, "^Signal 15\n$"},
	        {SIGINT, false, "^Signal 2\n$"},
	        {SIGSEGV, true, "^Signal 11\n$"},
	        {SIGFPE, true, "^Signal 8\n$"},
	        {SIGILL, true, "^Signal 4\n$"},
	        {SIGABRT, true, "^Signal 6\n$"},
	};
	for (const auto &c : cases)
		EXPECT_EXIT(
		        {
			        signal_install();
			        if (c.in_loop)
				        signal_enter_loop();
			        raise(c.sig);
			        fprintf(stderr, "between frames\n");
			        signal_checkpoint();
			        fprintf(stderr, "not reached\n");
		        },
		        testing::ExitedWithCode(1), c.output)
		        << c.sig;
}

TEST(MainSignals, SecondRequestDoesNotWait)
{
	EXPECT_EXIT(
	        {
		        signal_install();
		        signal_enter_loop();
		        raise(SIGTERM);
		        raise(SIGINT);
		        fprintf(stderr, "not reached\n");
		        signal_checkpoint();
	        },
	        testing::ExitedWithCode(1), "^Signal 2\n$");
}

TEST(MainSignals, CheckpointWithoutARequestReturns)
{
	signal_checkpoint();
	SUCCEED();
}

} // namespace
