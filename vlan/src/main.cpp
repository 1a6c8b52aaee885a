/*
 * Runs vlan_main only when the front door returns a negative status.
 */
#include "vlan.h"

int main(int argc, char** argv) {
  if (const int status = vlan::vlan_front_door(argc, argv); status >= 0) return status;
  return vlan::vlan_main(argc, argv);
}
