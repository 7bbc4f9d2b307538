// main() of every host program.
#include "platform/host/seam.h"
#include "platform/out.h"

int main(int argc, char** argv) {
    return ulmak::host::run_program(argc, argv, program_main);
}
