// Text from outside (a path, a word of a command line or of a file) as a
// message shows it.
#pragma once

#include <string>
#include <string_view>

namespace ulmak {

// s with every control character (00h-1Fh and 7Fh) written as <xnn> (two
// lower-case hexadecimal digits, as the state file's messages give them), so
// that none reaches the terminal: no escape sequence, no line break.
std::string shown_text(std::string_view s);

}  // namespace ulmak
