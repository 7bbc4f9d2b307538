// The machine's state as text: what one program leaves in the machine,
// the next one finds. Human-readable and versioned; a text that cannot be
// parsed is reported with its line and leaves the machine alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace ulmak {

// The text of the state file for m.
std::string format_state(const Machine& m);

// Parses a state file's text into m. Keys the text does not name take
// the values Machine::power_on() gives them (it keeps the processor model
// and the 8042's ready delay and fault mode).
// On failure m is left unchanged and error says "line N: what is wrong".
bool parse_state(std::string_view text, Machine& m, std::string& error);

// The largest state file read: twice the text of the fullest machine,
// room enough for a file written by hand. A larger one is refused.
std::uint64_t state_file_max_bytes();

}  // namespace ulmak
