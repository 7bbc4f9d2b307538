// --help and --version of the host programs, as GNU programs give them:
// on standard output, status 0, before the machine, the state file or the
// terminal is touched. The DOS builds read their command lines as they
// always have.
#pragma once

namespace ulmak::host {

// When an argument is exactly --help or --version and the program has a
// help text, prints it and returns the status to end with: 0, or 1 (after
// a message) when standard output could not be written. -1 otherwise.
// name is the program's own name (tav, zanther, quilvare, orbelt).
int help_or_version(const char* name, int argc, char** argv);

}  // namespace ulmak::host
