#include "main/main.h"

int main(int argc, char **argv)
{
	return vespar_main(argc, argv);
}
