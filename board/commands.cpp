/*
 * Turns a board request's words into a checked Command, runs it on a Machine, and encodes requests
 * and replies for the live socket. read_command is the one parser: check_board_request,
 * board_request_changes and run_board_request each call it afresh on the same words, so all three
 * agree on what a request means. Running a command either appends text to the reply's out, through
 * appendf and the print_ functions, or changes the machine. Failures become one line on err,
 * prefixed with the program's name. On the wire, each word or text is a decimal length, a colon,
 * its bytes and a line feed, after a head line.
 */
#include "board/commands.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>

#include "board/shown.h"

namespace ulmak {

namespace {

// --- output -------------------------------------------------------------------------

[[gnu::format(printf, 2, 3)]] void appendf(std::string& out, const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would need, so a longer line is cut to 511 bytes
    // (the buffer less its terminator) rather than running past it; a negative return or 0 appends
    // nothing.
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0) out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

std::string name_of(std::string_view s) {
    // The copy gives a terminated string for %s; as a temporary it lives until the end of the
    // appendf call that uses its c_str().
    return std::string(s);
}

// The bits of a register by name: those set, then those clear.
void append_bits(std::string& out, std::uint8_t value, const char* const (&names)[8]) {
    // Bits are taken from 0 to 7, each name going to one list with single blanks between; e.g. 05h
    // with kCcr0Names gives "set: NC0 A20M; clear: NC1 KEN FLUSH BARB CO SUSPEND", and 00h gives
    // "set: none".
    std::string set, clear;
    for (unsigned bit = 0; bit < 8; ++bit) {
        std::string& to = (value >> bit) & 1 ? set : clear;
        to += (to.empty() ? "" : " ") + std::string(names[bit]);
    }
    out += "set: " + (set.empty() ? std::string("none") : set) + "; clear: " + (clear.empty() ? "none" : clear);
}

// CR0's cache bits, the configuration registers by name and each address
// region as the processor uses it, below the raw values (which stay as
// they are for scripts).
void print_decoded(std::string& out, const Machine& m) {
    // Indexed by bit number, bit 0 first, the order append_bits reads them in.
    static const char* const kCcr0Names[8] = {"NC0", "NC1", "A20M", "KEN", "FLUSH", "BARB", "CO", "SUSPEND"};
    static const char* const kCcr1Names[8] = {"RPL", "SMI", "SMAC", "MMAC", "WP1", "WP2", "WP3", "SM4"};
    const Processor& cpu = m.cpu();
    const std::uint32_t cr0 = cpu.cr0();
    out += "Decoded\n";
    appendf(out, "  CR0              CD %u (%s), NW %u (%s)\n", (cr0 & kCr0Cd) != 0 ? 1u : 0u,
            (cr0 & kCr0Cd) != 0 ? "no line filled" : "lines filled on read misses", (cr0 & kCr0Nw) != 0 ? 1u : 0u,
            (cr0 & kCr0Nw) != 0 ? "write hits stay in the cache" : "write-through");
    out += "  CCR0             ";
    append_bits(out, cpu.config_register(0xC0), kCcr0Names);
    out += "\n  CCR1             ";
    append_bits(out, cpu.config_register(0xC1), kCcr1Names);
    out += "\n";
    // Regions 1 to 4, each as address_region gives it; one that is not enabled prints as disabled
    // with size code 0.
    for (unsigned n = 1; n <= 4; ++n) {
        const AddressRegion r = address_region(cpu, n);
        if (r.enabled)
            appendf(out, "  ARR%u             %08Xh, %s, %s\n", n, static_cast<unsigned>(r.base), size_text(r.size).c_str(),
                    region_type_name(r.type));
        else
            appendf(out, "  ARR%u             disabled (size code 0)\n", n);
    }
    if (!cpu.has_config_registers()) out += "  (a plain 486 has no configuration registers: none of them acts)\n";
}

void print_show(std::string& out, const Machine& m, const std::filesystem::path& path) {
    const Processor& cpu = m.cpu();
    const KeyboardController& kbc = m.kbc();
    out += "State file         " + shown_text(path.string()) + "\n";
    appendf(out, "Processor          %s\n", name_of(cpu_model_name(cpu.model())).c_str());
    appendf(out, "CR0                %08Xh\n", static_cast<unsigned>(cpu.cr0()));
    appendf(out, "EFLAGS             %08Xh\n", static_cast<unsigned>(cpu.eflags()));
    appendf(out, "Configuration registers%s\n",
            cpu.has_config_registers() ? "" : " (kept, but not reachable on this processor)");
    for (std::uint8_t index : kConfigIndices)
        appendf(out, "  %-6s (%02Xh) = %02X\n", name_of(config_register_name(index)).c_str(),
                static_cast<unsigned>(index), static_cast<unsigned>(cpu.config_register(index)));
    // The counter is unsigned rather than uint8_t, which would wrap from FFh to 0 and never end
    // the loop; only nonzero values at indices is_config_index rejects are listed, since the named
    // ones are printed above.
    for (unsigned i = 0; i < 256; ++i) {
        auto index = static_cast<std::uint8_t>(i);
        if (!is_config_index(index) && cpu.config_register(index) != 0)
            appendf(out, "  index  (%02Xh) = %02X  (no register there)\n", i,
                    static_cast<unsigned>(cpu.config_register(index)));
    }
    print_decoded(out, m);
    appendf(out, "8042 output port   %02Xh (A20 gate %s)\n", static_cast<unsigned>(kbc.output_port()),
            kbc.a20_unmasked() ? "unmasked" : "masked");
    // The buffer's byte is shown only while the 8042 reports it full.
    if (kbc.output_buffer_full())
        appendf(out, "8042 output buffer %02Xh\n", static_cast<unsigned>(kbc.output_buffer()));
    appendf(out, "8042 ready delay   %u status reads\n", static_cast<unsigned>(kbc.ready_delay()));
    appendf(out, "8042 fault         %s\n", name_of(kbc_fault_name(kbc.fault())).c_str());
    appendf(out, "POST port 80h      last %02Xh, %llu writes\n", static_cast<unsigned>(m.post().last()),
            static_cast<unsigned long long>(m.post().count()));
    const BoardWiring& w = m.wiring();
    appendf(out, "Wiring             FLSH# %s, A20M# %s, KEN# %s, A20 gate %s\n", name_of(wiring_name(w.flsh)).c_str(),
            name_of(wiring_name(w.a20m)).c_str(), name_of(wiring_name(w.ken)).c_str(),
            name_of(wiring_name(kbc.gate())).c_str());
    appendf(out, "Cache              %s, %u of %u lines valid (ulmak-board cache)\n",
            (m.ccr0() & kCcr0Co) != 0 ? "direct mapped" : "two-way set associative", m.cache().valid_lines(),
            Cache::kLines);
    // For each drive: its image's format and path with the media state, or empty. Then the BIOS
    // data area byte: 0 reads as never read since reset, and a nonzero value unlike the media
    // state as left from an earlier read.
    for (unsigned unit = 0; unit < DisketteDrives::kDrives; ++unit) {
        const auto& image = m.diskettes().image(unit);
        const unsigned media = m.diskettes().media_state(unit);
        if (image) {
            appendf(out, "Drive %c:           %s diskette, ", 'A' + unit, image->format->name);
            out += shown_text(image->path);
            appendf(out, " (media state %02Xh), ", media);
        } else {
            appendf(out, "Drive %c:           empty, ", 'A' + unit);
        }
        // The BIOS data area's byte as a program reads it: the BIOS sets it
        // when it reads the drive, and nothing clears it but a reset.
        const unsigned bios = m.peek(Machine::kMediaStateA + unit);
        appendf(out, "BIOS byte %02Xh%s\n", bios,
                bios == 0 ? ": not read since reset" : bios != media ? ": left from an earlier read" : "");
    }
}

void print_cache(std::string& out, const Machine& m) {
    const Cache& cache = m.cache();
    const Cache::Counters& c = cache.counters();
    const std::uint32_t cr0 = m.cpu().cr0();
    appendf(out, "Organisation       %s (CCR0.CO %u), 1 Kbyte, lines of 4 bytes\n",
            (m.ccr0() & kCcr0Co) != 0 ? "direct mapped, 256 lines" : "two-way set associative, 128 sets",
            (m.ccr0() & kCcr0Co) != 0 ? 1u : 0u);
    appendf(out, "CR0                CD %u (%s), NW %u (%s)\n", (cr0 & kCr0Cd) != 0 ? 1u : 0u,
            (cr0 & kCr0Cd) != 0 ? "no fills" : "fills on read misses", (cr0 & kCr0Nw) != 0 ? 1u : 0u,
            (cr0 & kCr0Nw) != 0 ? "write hits stay in the cache" : "write-through");
    appendf(out, "Counters           %llu hits, %llu misses, %llu fills, %llu invalidations\n",
            static_cast<unsigned long long>(c.hits), static_cast<unsigned long long>(c.misses),
            static_cast<unsigned long long>(c.fills), static_cast<unsigned long long>(c.invalidations));
    appendf(out, "Lines valid        %u\n", cache.valid_lines());
    // Slot modulo kSets is the set and slot divided by kSets the way; with the 128 sets the
    // two-way text names, slot 130 is set 2, way 1. Invalid lines are skipped.
    for (unsigned slot = 0; slot < Cache::kLines; ++slot) {
        const Cache::Line& l = cache.line(slot);
        if (!l.valid) continue;
        appendf(out, "  set %3u way %u  %08X: %02X %02X %02X %02X\n", slot % Cache::kSets, slot / Cache::kSets,
                static_cast<unsigned>(l.address), l.bytes[0], l.bytes[1], l.bytes[2], l.bytes[3]);
    }
}

// Physical memory as the bus holds it, 16 bytes a line; the range ends at
// the top of the 4 Gbyte address space at the latest (checked before).
void print_memory(std::string& out, const Machine& m, std::uint32_t at, std::uint32_t count) {
    // The inner loop advances done as well, so the outer loop has no step of its own; e.g. at
    // 000FFFF0h with count 20 gives a line of 16 bytes, then 00100000: with 4. at + done cannot
    // wrap, as read_command keeps the last address at or below FFFFFFFFh.
    for (std::uint32_t done = 0; done < count;) {
        appendf(out, "%08X:", static_cast<unsigned>(at + done));
        for (unsigned i = 0; i < 16 && done < count; ++i, ++done)
            appendf(out, " %02X", static_cast<unsigned>(m.bus_read(at + done)));
        out += '\n';
    }
}

// --- the words of a command -----------------------------------------------------------

// An address: hexadecimal (with or without a trailing h or a leading 0x),
// or a real-mode SEGMENT:OFFSET pair of hexadecimal words.
std::optional<std::uint32_t> parse_hex(std::string_view s, std::uint64_t max) {
    // 0x is stripped only when something follows it, and a trailing h is stripped after, so
    // "0x1Fh" reads as 1Fh. Bare "0x" fails because from_chars stops at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    if (!s.empty() && (s.back() == 'h' || s.back() == 'H')) s.remove_suffix(1);
    std::uint64_t v = 0;
    // At most 8 digits, so the value fits 32 bits before it is compared with max (FFh for register
    // bytes, FFFFh for each half of a SEGMENT:OFFSET pair).
    if (s.empty() || s.size() > 8) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc{} || end != s.data() + s.size() || v > max) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> parse_address(std::string_view s) {
    std::size_t colon = s.find(':');
    // Without a colon the word is one 32-bit address. With one, each half must be at most FFFFh,
    // and a second colon makes the offset fail to parse.
    if (colon == std::string_view::npos) return parse_hex(s, UINT32_MAX);
    auto seg = parse_hex(s.substr(0, colon), 0xFFFF);
    auto off = parse_hex(s.substr(colon + 1), 0xFFFF);
    if (!seg || !off) return std::nullopt;
    return Machine::real_mode_linear(static_cast<std::uint16_t>(*seg), static_cast<std::uint16_t>(*off));
}

// A plain decimal count: no sign, no base prefix, within 32 bits.
std::optional<std::uint32_t> parse_count(std::string_view s) {
    std::uint32_t v = 0;
    // Only digits pass, so signs and prefixes are refused; a value over 32 bits makes from_chars
    // report out of range, so "4294967296" is refused.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The drive letter of a command line: a or b (either case).
std::optional<unsigned> parse_drive(std::string_view s) {
    if (s == "a" || s == "A") return 0u;
    if (s == "b" || s == "B") return 1u;
    return std::nullopt;
}

std::string in_quotes(std::string_view s) {
    return "\"" + shown_text(s) + "\"";
}

enum class Op { Show, Cache, Why, Mem, Insert, Eject, Reset, Cpu, KbcDelay, KbcFault, Flsh, A20m, Ken, Gate, Cr0, Reg };

struct CommandShape {
    Op op;
    const char* name;  // as the words give it ("set cr0")
    std::size_t least, most;  // arguments after the name
};

// read_command takes the first row that matches. Names starting "set " match two words. least and
// most count the words after the name; set reg's 2 to 28 is one to fourteen pairs, and an odd
// count is refused later.
const CommandShape kCommands[] = {
    {Op::Show, "show", 0, 0},          {Op::Cache, "cache", 0, 0},          {Op::Why, "why", 1, 1},
    {Op::Mem, "mem", 1, 2},            {Op::Insert, "insert", 2, 2},        {Op::Eject, "eject", 1, 1},
    {Op::Reset, "reset", 0, 0},        {Op::Cpu, "set cpu", 1, 1},          {Op::KbcDelay, "set kbc-delay", 1, 1},
    {Op::KbcFault, "set kbc-fault", 1, 1}, {Op::Flsh, "set flsh", 1, 1},   {Op::A20m, "set a20m", 1, 1},
    {Op::Ken, "set ken", 1, 1},        {Op::Gate, "set gate", 1, 1},        {Op::Cr0, "set cr0", 1, 1},
    {Op::Reg, "set reg", 2, 28},  // index and value, for one to fourteen registers
};

// A request, its words checked and read.
struct Command {
    // Points into the static kCommands, so it stays valid after read_command returns. Only the
    // fields of the chosen op are filled; the rest keep their defaults.
    const CommandShape* shape = nullptr;
    std::uint32_t a = 0, b = 0;  // address and count; CR0; delay
    std::vector<std::pair<std::uint8_t, std::uint8_t>> regs;  // index and value of each register set
    unsigned drive = 0;
    std::string path;  // an image
    CpuModel model{};
    KbcFault fault{};
    FlshWiring flsh{};
    A20mWiring a20m{};
    KenWiring ken{};
    GateWiring gate{};
};

// The command of the words, or the usage error's message.
std::optional<Command> read_command(const BoardRequest& request, std::string& why) {
    const auto& w = request.words;
    if (w.empty()) {
        why = "a command is required";
        return std::nullopt;
    }
    Command c;
    // Becomes 2 only when a "set" row matches; e.g. {"set", "cr0", "10"} matches "set cr0" with
    // one argument.
    std::size_t name_words = 1;
    for (const CommandShape& shape : kCommands) {
        std::string_view name = shape.name;
        if (name.starts_with("set ")) {
            if (w[0] != "set" || w.size() < 2 || w[1] != name.substr(4)) continue;
            name_words = 2;
        } else if (w[0] != name) {
            continue;
        }
        c.shape = &shape;
        break;
    }
    if (c.shape == nullptr) {
        // "set" alone asks for a part. Otherwise the word quoted is the second after "set", so
        // {"set", "foo"} gives unknown command "foo", or else the first word.
        if (w[0] == "set" && w.size() < 2)
            why = "set: a part of the board to set is required";
        else
            why = "unknown command " + in_quotes(w[0] == "set" ? w[1] : w[0]);
        return std::nullopt;
    }
    const std::size_t args = w.size() - name_words;
    const std::string_view cmd = c.shape->name;
    // The last word of the name, as the messages give it: "cr0: ...".
    const std::string label(cmd.substr(cmd.rfind(' ') + 1));
    // Forms: most 0 gives "takes no arguments", equal bounds "takes 1 argument", bounds one apart
    // "takes 1 or 2 arguments", else "takes 2 to 28 arguments".
    if (args < c.shape->least || args > c.shape->most) {
        why = std::string(cmd) + ": " +
              (c.shape->most == 0 ? std::string("takes no arguments")
                                  : "takes " + std::to_string(c.shape->least) +
                                        (c.shape->most == c.shape->least ? std::string()
                                         : c.shape->most == c.shape->least + 1
                                             ? " or " + std::to_string(c.shape->most)
                                             : " to " + std::to_string(c.shape->most)) +
                                        (c.shape->most == 1 ? " argument" : " arguments"));
        return std::nullopt;
    }
    // The count check above guarantees each required index exists; fail writes why with the label,
    // e.g. "cr0: ...", and returns nullopt.
    auto arg = [&](std::size_t i) -> const std::string& { return w[name_words + i]; };
    auto fail = [&](const std::string& what) {
        why = label + ": " + what;
        return std::nullopt;
    };
    switch (c.shape->op) {
        case Op::Show: case Op::Cache: case Op::Reset:
            break;
        case Op::Why: {
            auto address = parse_address(arg(0));
            if (!address) return fail(in_quotes(arg(0)) + " is not an address (hexadecimal, or SEGMENT:OFFSET)");
            c.a = *address;
            break;
        }
        case Op::Mem: {
            auto address = parse_hex(arg(0), UINT32_MAX);
            if (!address) return fail(in_quotes(arg(0)) + " is not a hexadecimal address");
            // Without a count, 16 bytes are shown; 0 and counts over 65536 are refused.
            auto count = args < 2 ? std::optional<std::uint32_t>(16) : parse_count(arg(1));
            if (!count || *count == 0 || *count > 0x10000)
                return fail(in_quotes(args < 2 ? "" : arg(1)) + " is not a count of 1 to 65536 bytes");
            // The address space of 4 Gbytes ends at FFFFFFFFh: nothing
            // follows it, and the count does not wrap round to 0.
            if (*count - 1 > UINT32_MAX - *address) {
                char top[96];
                std::snprintf(top, sizeof top, "%u bytes from %08X go past FFFFFFFF, the top of the address space",
                              static_cast<unsigned>(*count), static_cast<unsigned>(*address));
                return fail(top);
            }
            c.a = *address;
            c.b = *count;
            break;
        }
        case Op::Insert: case Op::Eject: {
            auto drive = parse_drive(arg(0));
            if (!drive) return fail(in_quotes(arg(0)) + " is not a diskette drive (a or b)");
            c.drive = *drive;
            if (c.shape->op == Op::Insert) {
                // The path is kept as given; it must be absolute only for a live request, which
                // run_board_request checks.
                if (arg(1).empty()) return fail("the image's path is empty");
                c.path = arg(1);
            }
            break;
        }
        case Op::Cpu: {
            auto model = cpu_model_from_name(arg(0));
            if (!model) return fail(in_quotes(arg(0)) + " is not a processor (ulmak or 486)");
            c.model = *model;
            break;
        }
        case Op::KbcDelay: {
            auto delay = parse_count(arg(0));
            if (!delay) return fail(in_quotes(arg(0)) + " is not a decimal count of at most 4294967295");
            c.a = *delay;
            break;
        }
        case Op::KbcFault: {
            auto fault = kbc_fault_from_name(arg(0));
            if (!fault) return fail(in_quotes(arg(0)) + " is not a fault (none, never-ready or never-answers)");
            c.fault = *fault;
            break;
        }
        case Op::Flsh: {
            auto v = flsh_wiring_from_name(arg(0));
            if (!v) return fail(in_quotes(arg(0)) + " is not a wiring of FLSH# (none or dma)");
            c.flsh = *v;
            break;
        }
        case Op::A20m: {
            auto v = a20m_wiring_from_name(arg(0));
            if (!v) return fail(in_quotes(arg(0)) + " is not a wiring of A20M# (none or gate)");
            c.a20m = *v;
            break;
        }
        case Op::Ken: {
            auto v = ken_wiring_from_name(arg(0));
            if (!v) return fail(in_quotes(arg(0)) + " is not a wiring of KEN# (none or board)");
            c.ken = *v;
            break;
        }
        case Op::Gate: {
            auto v = gate_wiring_from_name(arg(0));
            if (!v) return fail(in_quotes(arg(0)) + " is not a wiring of the A20 gate (8042, masked or unmasked)");
            c.gate = *v;
            break;
        }
        case Op::Cr0: {
            auto cr0 = parse_hex(arg(0), UINT32_MAX);
            if (!cr0) return fail(in_quotes(arg(0)) + " is not a hexadecimal value of at most FFFFFFFF");
            // cr0_refusal gives a reason or null. The inner why hides the parameter, but fail
            // still writes the parameter, which it captured when it was made. A refused value is
            // rejected before write_cr0, when the request is checked as well as when it runs.
            if (const char* why = Machine::cr0_refusal(*cr0))
                return fail(in_quotes(arg(0)) + " " + why + ", which a 486 refuses");
            c.a = *cr0;
            break;
        }
        case Op::Reg: {
            // Pairs of index and value, all checked before any is set.
            const std::size_t n = args;
            // Here n is at least 2. An odd count names the last word, e.g. {"set", "reg", "C0",
            // "12", "C1"} gives reg: "C1" has no value after it.
            if (n % 2 != 0) return fail(in_quotes(arg(n - 1)) + " has no value after it");
            // Every pair is parsed into regs first, so one bad pair leaves the machine untouched.
            // Pairs keep their order, and are applied in that order at run time.
            for (std::size_t i = 0; i < n; i += 2) {
                auto index = parse_hex(arg(i), 0xFF);
                if (!index || !is_config_index(static_cast<std::uint8_t>(*index)))
                    return fail(in_quotes(arg(i)) + " is not a configuration register index (C0, C1, C4-CF)");
                auto value = parse_hex(arg(i + 1), 0xFF);
                if (!value) return fail(in_quotes(arg(i + 1)) + " is not a hexadecimal byte");
                c.regs.emplace_back(static_cast<std::uint8_t>(*index), static_cast<std::uint8_t>(*value));
            }
            break;
        }
    }
    return c;
}

// Only a board at rest, or a processor no program runs on, takes these: a
// reset switches the running program's machine off under it, and the
// processor model, CR0 and the configuration registers are the running
// program's own to set.
bool refused_while_running(Op op) {
    // Only these four are refused while a program runs.
    return op == Op::Reset || op == Op::Cpu || op == Op::Reg || op == Op::Cr0;
}

BoardReply failure(std::string_view message) {
    BoardReply r;
    r.status = kBoardStatusFailed;
    // Status kBoardStatusFailed, one line on err prefixed with the program's name.
    r.err = std::string(kBoardProgram) + ": " + std::string(message) + "\n";
    return r;
}

}  // namespace

BoardReply board_usage_error(std::string_view message) {
    // A message of several lines (CLI11's) stays one: its breaks become
    // blanks.
    std::string text(message);
    // Breaks become blanks before shown_text sees them, so they do not turn into shown control
    // characters. Trailing blanks, such as those from a final break, are trimmed.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::string line = shown_text(text);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    BoardReply r;
    r.status = kBoardStatusUsage;
    r.err = std::string(kBoardProgram) + ": " + line + " (see " + std::string(kBoardProgram) + " --help)\n";
    return r;
}

std::optional<BoardReply> check_board_request(const BoardRequest& request) {
    std::string why;
    if (!read_command(request, why)) return board_usage_error(why);
    return std::nullopt;
}

// Decided from the words alone, before anything runs; words read_command refuses count as no
// change. show, cache, why and mem are the only commands that leave the machine as it is.
bool board_request_changes(const BoardRequest& request) {
    std::string why;
    auto c = read_command(request, why);
    if (!c) return false;
    switch (c->shape->op) {
        case Op::Show: case Op::Cache: case Op::Why: case Op::Mem:
            return false;
        default:
            return true;
    }
}

BoardReply run_board_request(const BoardRequest& request, Machine& m, const std::filesystem::path& state_file,
                             const RunningProgram* running) {
    std::string why;
    // The words are read again, so running does not depend on an earlier check_board_request.
    std::optional<Command> c = read_command(request, why);
    if (!c) return board_usage_error(why);
    // A non-null running means a live request; refusals come before any change.
    if (running != nullptr && refused_while_running(c->shape->op))
        return failure(std::string(c->shape->name) + " is refused while " + shown_text(running->name) +
                       " (process " + std::to_string(running->pid) +
                       ") runs on the machine: the processor is running it; give the command again once it has "
                       "ended");
    // A relative path is a usage error (status 2) here, while the ops above are refused with
    // status 1.
    if (running != nullptr && c->shape->op == Op::Insert && !std::filesystem::path(c->path).is_absolute())
        return board_usage_error("insert: " + in_quotes(c->path) + " is not an absolute path");

    BoardReply r;
    switch (c->shape->op) {
        case Op::Show: print_show(r.out, m, state_file); break;
        case Op::Cache: print_cache(r.out, m); break;
        case Op::Why:
            for (const std::string& line : explain_cacheability(m, c->a)) r.out += line + "\n";
            break;
        case Op::Mem: print_memory(r.out, m, c->a, c->b); break;
        case Op::Insert: {
            std::string error;
            // The machine's error text goes through shown_text before it reaches err.
            if (!m.insert_diskette(c->drive, c->path, error)) return failure("insert: " + shown_text(error));
            break;
        }
        case Op::Eject: m.eject_diskette(c->drive); break;
        case Op::Reset: m.power_on(); break;
        case Op::Cpu: m.cpu().set_model(c->model); break;
        case Op::KbcDelay: m.kbc().set_ready_delay(c->a); break;
        case Op::KbcFault: m.kbc().set_fault(c->fault); break;
        case Op::Flsh: m.wiring().flsh = c->flsh; break;
        case Op::A20m: m.wiring().a20m = c->a20m; break;
        case Op::Ken: m.wiring().ken = c->ken; break;
        case Op::Gate: m.kbc().set_gate(c->gate); break;
        case Op::Cr0: m.cpu().write_cr0(c->a); break;
        case Op::Reg:
            // Applied in the order given, each pair by itself.
            for (const auto& [index, value] : c->regs) m.cpu().set_config_register(index, value);
            break;
    }
    // On success the status stays 0 and err stays empty.
    return r;
}

// --- the encoding -----------------------------------------------------------------------

namespace {

// Each decoder requires its head as an exact prefix, version line included.
constexpr std::string_view kRequestHead = "ulmak-board-request 1\n";
constexpr std::string_view kReplyHead = "ulmak-board-reply 1\n";

// E.g. "cr0" becomes "3:cr0\n", and an empty field becomes "0:\n".
void put_field(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
    out += '\n';
}

// Reads one field from the front of data.
bool take_field(std::string_view& data, std::string& field, std::size_t most) {
    // The length is 1 to 8 decimal digits before the colon and at most most. Exactly len bytes
    // must follow, then a line feed, so a field may itself contain colons or line feeds. E.g.
    // "3:cr0\n" has its colon at 1, needs the line feed at 5 and takes 6 bytes.
    std::size_t colon = data.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 8) return false;
    std::size_t len = 0;
    auto [end, ec] = std::from_chars(data.data(), data.data() + colon, len);
    if (ec != std::errc{} || end != data.data() + colon || len > most) return false;
    // colon is inside data, so the subtraction cannot wrap; the test also keeps data[colon + 1 +
    // len] in range.
    if (data.size() - colon - 1 < len + 1 || data[colon + 1 + len] != '\n') return false;
    field.assign(data.substr(colon + 1, len));
    data.remove_prefix(colon + 2 + len);
    return true;
}

}  // namespace

std::string encode_board_request(const BoardRequest& request) {
    std::string out(kRequestHead);
    for (const std::string& w : request.words) put_field(out, w);
    return out;
}

bool decode_board_request(std::string_view data, BoardRequest& request, std::string& error) {
    // The size is checked before anything is parsed.
    if (data.size() > kBoardRequestMaxBytes) {
        error = "request larger than " + std::to_string(kBoardRequestMaxBytes) + " bytes";
        return false;
    }
    if (!data.starts_with(kRequestHead)) {
        error = "not a board request";
        return false;
    }
    data.remove_prefix(kRequestHead.size());
    BoardRequest r;
    while (!data.empty()) {
        std::string word;
        // Checked before each word, so at most kBoardRequestMaxWords are taken. A head with no
        // words gives an empty request, which read_command then refuses.
        if (r.words.size() == kBoardRequestMaxWords) {
            error = "more than " + std::to_string(kBoardRequestMaxWords) + " words";
            return false;
        }
        if (!take_field(data, word, kBoardRequestMaxBytes)) {
            error = "a word cut short or malformed";
            return false;
        }
        r.words.push_back(std::move(word));
    }
    // The caller's request is replaced only on success.
    request = std::move(r);
    return true;
}

std::string encode_board_reply(const BoardReply& reply) {
    std::string out(kReplyHead);
    // A decimal line; decode_board_reply accepts only 1 to 3 digits from 0 to 255.
    out += std::to_string(reply.status);
    out += '\n';
    put_field(out, reply.out);
    put_field(out, reply.err);
    return out;
}

bool decode_board_reply(std::string_view data, BoardReply& reply, std::string& error) {
    // Preset so that every false return below carries it; cleared on success.
    error = "a malformed reply";
    if (data.size() > kBoardReplyMaxBytes || !data.starts_with(kReplyHead)) return false;
    data.remove_prefix(kReplyHead.size());
    std::size_t nl = data.find('\n');
    // from_chars reads "-1" as -1 into the int, which the range test then refuses.
    if (nl == std::string_view::npos || nl == 0 || nl > 3) return false;
    BoardReply r;
    auto [end, ec] = std::from_chars(data.data(), data.data() + nl, r.status);
    if (ec != std::errc{} || end != data.data() + nl || r.status < 0 || r.status > 255) return false;
    data.remove_prefix(nl + 1);
    // Exactly two fields, standard output then standard error, with nothing after them.
    if (!take_field(data, r.out, kBoardReplyMaxBytes) || !take_field(data, r.err, kBoardReplyMaxBytes) ||
        !data.empty())
        return false;
    error.clear();
    // The caller's reply is replaced only once the whole message has been read.
    reply = std::move(r);
    return true;
}

}  // namespace ulmak
