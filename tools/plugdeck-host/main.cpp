/*
 * Passes the arguments to RunHost, whose result becomes the exit status.
 */
#include "tools/plugdeck-host/HostMain.h"

int main(int argc, char** argv) {
  return pv::host::RunHost(argc, argv);
}
