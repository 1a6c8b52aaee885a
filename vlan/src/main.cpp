/*
 * Hands the command line to vlan_main and exits with its result.
 */
#include "vlan.h"

int main(int argc, char** argv) { return vlan::vlan_main(argc, argv); }
