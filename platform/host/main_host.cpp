// main() of every host program, compiled into each with its name: --help
// and --version first, then the program on the machine of the state file.
#include "platform/host/help_host.h"
#include "platform/host/seam.h"
#include "platform/out.h"

int main(int argc, char** argv) {
    if (int status = ulmak::host::help_or_version(ULMAK_PROGRAM_NAME, argc, argv); status >= 0) return status;
    return ulmak::host::run_program(argc, argv, program_main);
}
