// nasprobe: asks the modem's QMI network-access service one question (cell location, serving system or
// LTE carrier aggregation) and writes the answer as name=value lines into the report file.
#include "probe.h"

int main(int argc, char** argv) { return nasprobe::main_entry(argc, argv); }
