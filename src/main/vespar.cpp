#include "main/main.h"
#include "sys/link/link_net.h"

int main(int argc, char **argv)
{
	link_install(false);
	return vespar_main(argc, argv);
}
