// corvantix: the program entry. Everything start-up does lives in host/session.cpp so that its
// pieces can be tested; this file only hands over the arguments.
#include "host/session.h"

int main(int argc, char** argv) { return CorvantixV4::psx_host_program_main(argc, argv); }
