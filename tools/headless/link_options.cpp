// --link-listen and --link-connect: the link cable to a second run, in
// lockstep, opened before the first frame.
#include "headless_tool.h"

#include "sys/link/link_net.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

std::string listen_at, connect_to;

// Long enough for the other run to start beside this one.
constexpr int OPEN_SECONDS = 30;

} // namespace

bool set_link_listen(const char *where)
{
	listen_at = where;
	return *where != '\0' && connect_to.empty();
}

bool set_link_connect(const char *where)
{
	connect_to = where;
	return std::strchr(where, ':') != nullptr && listen_at.empty();
}

void link_before_start()
{
	if (listen_at.empty() && connect_to.empty())
		return;
	link_install(true);
	if (!link_open_now(listen_at.empty() ? nullptr : listen_at.c_str(),
	                   connect_to.empty() ? nullptr : connect_to.c_str(), OPEN_SECONDS))
		std::exit(VERDICT_UNDECIDED);
}
