// The key-script parser on any text. Properties: it never goes wrong; a
// refused script says why; the keys of an accepted script, written back
// as a script (<xNN> for a byte, the key's name for a key without a
// character, <wait:PATH> for a wait), parse to the same keys.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "hostcon/key_script.h"
#include "platform/screen.h"

namespace {

using ulmak::hostcon::Key;

// The names of the keys without a character, by scan code.
const char* extended_name(std::uint8_t scan) {
    struct Named {
        std::uint8_t scan;
        const char* name;
    };
    static const Named kNames[] = {
        {SCAN_PGUP, "<PgUp>"}, {SCAN_PGDN, "<PgDn>"}, {SCAN_UP, "<Up>"},   {SCAN_DOWN, "<Down>"},
        {SCAN_LEFT, "<Left>"}, {SCAN_RIGHT, "<Right>"}, {SCAN_HOME, "<Home>"}, {SCAN_END, "<End>"},
        {SCAN_INS, "<Ins>"},   {SCAN_DEL, "<Del>"},   {SCAN_F1, "<F1>"},   {SCAN_F2, "<F2>"},
        {SCAN_F3, "<F3>"},     {SCAN_F4, "<F4>"},     {SCAN_F5, "<F5>"},   {SCAN_F6, "<F6>"},
        {SCAN_F7, "<F7>"},     {SCAN_F8, "<F8>"},     {SCAN_F9, "<F9>"},   {SCAN_F10, "<F10>"},
    };
    for (const Named& n : kNames)
        if (n.scan == scan) return n.name;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    std::vector<Key> keys;
    std::string error;
    if (!ulmak::hostcon::parse_key_script(script, keys, error)) {
        FUZZ_CHECK(!error.empty(), "refused without a message");
        FUZZ_CHECK(std::none_of(error.begin(), error.end(), [](char c) { return c >= 0 && c < 0x20; }) && error.size() < 260, "message: %s", error.c_str());
        return 0;
    }

    std::string again;
    for (const Key& k : keys) {
        FUZZ_CHECK(k.size == 1 || (k.size == 2 && k.bytes[0] == 0) || (k.size == 0 && !k.wait_for.empty()),
                   "key of size %u", k.size);
        if (k.size == 0) {
            FUZZ_CHECK(k.wait_for.find_first_of(" \t\r\n") == std::string::npos, "a wait for %s", k.wait_for.c_str());
            again += "<wait:" + k.wait_for + "> ";
        } else if (k.size == 1) {
            char token[8];
            std::snprintf(token, sizeof token, "<x%02X> ", k.bytes[0]);
            again += token;
        } else {
            const char* name = extended_name(k.bytes[1]);
            FUZZ_CHECK(name != nullptr, "a key without a character and scan code %02X", k.bytes[1]);
            again += name;
            again += ' ';
        }
    }
    std::vector<Key> reparsed;
    FUZZ_CHECK(ulmak::hostcon::parse_key_script(again, reparsed, error), "%s: %s", again.c_str(), error.c_str());
    FUZZ_CHECK(reparsed == keys, "written back as %s", again.c_str());
    return 0;
}
