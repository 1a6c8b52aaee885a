// usagemond: the router's usage statistics daemon.
#include "dashboard_main.h"

int main(int argc, char** argv) { return usagemond::usagemond_main(argc, argv); }
