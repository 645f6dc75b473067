// The link cable's settings and commands, handed to the network side.
#include "sys/link.h"

#include "rc/rcvar.h"
#include "sys/osd.h"

const link_driver *link_net = nullptr;
char *link_listen_at = nullptr;
char *link_connect_to = nullptr;
int32_t link_joypad = 0;
int32_t link_timeout = 5000;

rcvar link_exports[] = {
        RCV_STRING_ENTRY("linklisten", &link_listen_at),
        RCV_STRING_ENTRY("linkconnect", &link_connect_to),
        RCV_BOOL_ENTRY("linkjoypad", &link_joypad),
        RCV_INT_ENTRY("linktimeout", &link_timeout),
        RCV_END_ENTRY,
};

int link_listen(const char *where)
{
	if (!link_net) {
		osd_show("link: not in this program");
		return -1;
	}
	return link_net->listen(where);
}

int link_connect(const char *where)
{
	if (!link_net) {
		osd_show("link: not in this program");
		return -1;
	}
	return link_net->connect(where);
}

void link_close()
{
	if (link_net)
		link_net->close();
}

void link_frame()
{
	if (link_net)
		link_net->frame();
}

void link_wait(int ms)
{
	if (link_net)
		link_net->wait(ms);
}

void link_start()
{
	if (link_listen_at && *link_listen_at)
		link_listen(link_listen_at);
	if (link_connect_to && *link_connect_to && link_connect(link_connect_to) == 0)
		link_net->settle(link_timeout);
}
