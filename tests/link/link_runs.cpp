// vespar-headless children for the link tests (see link_runs.h).
#include "link/link_runs.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

int free_port()
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof a;
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
	    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
		throw std::runtime_error("no free port");
	close(fd);
	return ntohs(a.sin_port);
}

headless_child::headless_child(const std::vector<std::string> &args, const std::string &err_file)
    : err_file_(err_file)
{
	pid_ = fork();
	if (pid_ < 0)
		throw std::runtime_error("fork failed");
	if (pid_ == 0) {
		int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int null = open("/dev/null", O_WRONLY);
		dup2(fd, 2);
		dup2(null, 1);
		std::vector<char *> argv;
		std::string program = VESPAR_HEADLESS;
		argv.push_back(program.data());
		std::vector<std::string> copy = args;
		for (std::string &a : copy)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(program.c_str(), argv.data());
		_exit(127);
	}
}

headless_child::~headless_child()
{
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
	}
}

headless_result headless_child::finish()
{
	int st = 0;
	waitpid(pid_, &st, 0);
	pid_ = -1;
	std::ifstream in(err_file_);
	std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, err};
}
