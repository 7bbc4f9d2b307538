/*
 * Prints a program's help text or version line when its command line asks for one, before anything
 * else runs. help_or_version looks the program's name up in a fixed table and scans the arguments
 * for --help or --version. For --help it writes that program's text, then the shared text about
 * the machine state file. For --version it writes a version line. An unknown name, or a command
 * line with neither option, returns -1 with nothing written.
 */
#include "platform/host/help_host.h"

#include <cstdio>
#include <cstring>

namespace ulmak::host {

namespace {

struct ProgramHelp {
    const char* name;
    const char* text;  // usage line, then what the program does and its arguments
};

// Written after each program's own text, so the state file, the environment variables and the two
// options are described in one place.
constexpr const char kMachine[] =
    "\n"
    "The program runs on the simulated Ulmak board kept in the machine state file:\n"
    "$ULMAK_MACHINE, else $XDG_STATE_HOME/ulmak/machine.state, else\n"
    "~/.local/state/ulmak/machine.state (see ulmak-board). With ULMAK_KEYS set, keys\n"
    "come from that key script and the screen is kept in memory; ULMAK_SCREEN names a\n"
    "file that receives a frame of the screen at every key wait.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n";

constexpr ProgramHelp kHelp[] = {
    {"tav",
     "Usage: tav [FILE]\n"
     "  or:  tav Q FILE\n"
     "View and edit the Ulmak processor's cache configuration registers (CCR0, CCR1,\n"
     "ARR1-ARR4) on five pages, write them to the processor, and keep them in a\n"
     "configuration file.\n"
     "\n"
     "  FILE      the configuration file of the file dialog (default tav.cfg)\n"
     "  Q FILE    load FILE, write the registers, print a banner and exit\n"
     "            without a screen (status 1 when FILE cannot be opened)\n"},
    {"zanther",
     "Usage: zanther\n"
     "  or:  zanther Q\n"
     "Show whether a DMA transfer from the diskette leaves the processor's cache\n"
     "stale: A or B fills 512 bytes at 8000:0000 so that the cache holds them, has\n"
     "DOS read the diskette's boot sector there by DMA, and shows what the processor\n"
     "reads then; I invalidates the cache and reads again. The exit status is 0, or\n"
     "the DOS error code of the last failed diskette read.\n"
     "\n"
     "  Q         print the version line and exit with status 2\n"},
    {"quilvare",
     "Usage: quilvare\n"
     "  or:  quilvare Q\n"
     "Show whether the processor's cache honours the A20 gate: R writes 0000:040A\n"
     "and FFFF:041A, which are one byte while the gate is masked, and reads each\n"
     "with the gate unmasked and masked; T toggles the gate.\n"
     "\n"
     "  Q         print the version line and exit with status 2\n"},
    {"orbelt",
     "Usage: orbelt\n"
     "Tell in one line whether the processor is the Ulmak processor.\n"},
};

}  // namespace

int help_or_version(const char* name, int argc, char** argv) {
    const ProgramHelp* help = nullptr;
    // There is no break, so the last entry with a matching name wins; each name appears once in
    // the table.
    for (const ProgramHelp& h : kHelp)
        if (std::strcmp(h.name, name) == 0) help = &h;
    if (help == nullptr) return -1;
    // Starting at 1 skips argv[0]. The first of the two options decides: in "orbelt --version
    // --help" the loop stops at --version, so the version line is printed.
    int i = 1;
    while (i < argc && std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "--version") != 0) ++i;
    if (i == argc) return -1;
    if (std::strcmp(argv[i], "--help") == 0) {
        std::fputs(help->text, stdout);
        std::fputs(kMachine, stdout);
    } else {
        std::printf("%s (Ulmak cache utilities) %s\n", name, ULMAK_VERSION);
    }
    // fflush catches a write that fails when the buffer goes out, and ferror one that failed
    // earlier. An example is standard output redirected to a full disk.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write standard output\n", name);
        return 1;
    }
    return 0;
}

}  // namespace ulmak::host
