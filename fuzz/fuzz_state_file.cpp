// The state-file parser on any text, into a machine that holds something.
// Properties: it never goes wrong; a refused text leaves the machine as it
// was and says which line; the text of an accepted machine parses again
// (into another machine) to a machine with the same text.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "machine/machine.h"
#include "board/state_text.h"

namespace {

// A machine that differs from a fresh one: memory in two pages, the A20
// gate open.
ulmak::Machine make_base() {
    ulmak::Machine m;
    m.memory().write(0x00410, 0x5A);
    m.memory().write(0x1FFFFF, 0xA5);
    m.kbc().set_output_port(0x03);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ulmak::Machine base = make_base();
    static const std::string base_text = ulmak::format_state(base);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ulmak::Machine m = base;
    std::string error;
    if (!ulmak::parse_state(text, m, error)) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0, "message: %s", error.c_str());
        FUZZ_CHECK(std::none_of(error.begin(), error.end(), [](char c) { return c >= 0 && c < 0x20; }) && error.size() < 300, "message: %s", error.c_str());
        FUZZ_CHECK(ulmak::format_state(m) == base_text, "a refused text changed the machine (%s)", error.c_str());
        return 0;
    }
    const std::string formatted = ulmak::format_state(m);
    ulmak::Machine again = base;
    FUZZ_CHECK(ulmak::parse_state(formatted, again, error), "the formatted text is refused: %s", error.c_str());
    FUZZ_CHECK(ulmak::format_state(again) == formatted, "format, parse, format differs");
    return 0;
}
