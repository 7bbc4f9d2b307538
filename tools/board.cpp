// ulmak-board: inspect and set the simulated Ulmak board kept in the
// machine state file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "machine/machine.h"
#include "board/state_file.h"

namespace {

constexpr const char* kProgram = "ulmak-board";
constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

void print_show(const ulmak::Machine& m, const std::filesystem::path& path) {
    const ulmak::Processor& cpu = m.cpu();
    const ulmak::KeyboardController& kbc = m.kbc();
    std::printf("State file         %s\n", path.c_str());
    std::printf("Processor          %s\n", std::string(ulmak::cpu_model_name(cpu.model())).c_str());
    std::printf("CR0                %08Xh\n", static_cast<unsigned>(cpu.cr0()));
    std::printf("EFLAGS             %08Xh\n", static_cast<unsigned>(cpu.eflags()));
    std::printf("Configuration registers%s\n",
                cpu.has_config_registers() ? "" : " (kept, but not reachable on this processor)");
    for (std::uint8_t index : ulmak::kConfigIndices) {
        std::string name(ulmak::config_register_name(index));
        std::printf("  %-6s (%02Xh) = %02X\n", name.c_str(), static_cast<unsigned>(index),
                    static_cast<unsigned>(cpu.config_register(index)));
    }
    for (unsigned i = 0; i < 256; ++i) {
        auto index = static_cast<std::uint8_t>(i);
        if (!ulmak::is_config_index(index) && cpu.config_register(index) != 0)
            std::printf("  index  (%02Xh) = %02X  (no register there)\n", i,
                        static_cast<unsigned>(cpu.config_register(index)));
    }
    std::printf("8042 output port   %02Xh (A20 gate %s)\n", static_cast<unsigned>(kbc.output_port()),
                kbc.a20_unmasked() ? "unmasked" : "masked");
    if (kbc.output_buffer_full())
        std::printf("8042 output buffer %02Xh\n", static_cast<unsigned>(kbc.output_buffer()));
    std::printf("8042 ready delay   %u status reads\n", static_cast<unsigned>(kbc.ready_delay()));
    std::printf("8042 fault         %s\n", std::string(ulmak::kbc_fault_name(kbc.fault())).c_str());
    std::printf("POST port 80h      last %02Xh, %llu writes\n", static_cast<unsigned>(m.post().last()),
                static_cast<unsigned long long>(m.post().count()));
    const ulmak::BoardWiring& w = m.wiring();
    std::printf("Wiring             FLSH# %s, A20M# %s, KEN# %s, A20 gate %s\n",
                std::string(ulmak::wiring_name(w.flsh)).c_str(), std::string(ulmak::wiring_name(w.a20m)).c_str(),
                std::string(ulmak::wiring_name(w.ken)).c_str(), std::string(ulmak::wiring_name(kbc.gate())).c_str());
    std::printf("Cache              %s, %u of %u lines valid (ulmak-board cache)\n",
                (m.ccr0() & ulmak::kCcr0Co) != 0 ? "direct mapped" : "two-way set associative",
                m.cache().valid_lines(), ulmak::Cache::kLines);
    for (unsigned unit = 0; unit < ulmak::DisketteDrives::kDrives; ++unit) {
        const auto& image = m.diskettes().image(unit);
        const unsigned media = m.diskettes().media_state(unit);
        if (image)
            std::printf("Drive %c:           %s diskette, %s (media state %02Xh), ", 'A' + unit, image->format->name,
                        image->path.c_str(), media);
        else
            std::printf("Drive %c:           empty, ", 'A' + unit);
        // The BIOS data area's byte as a program reads it: the BIOS sets it
        // when it reads the drive, and nothing clears it but a reset.
        const unsigned bios = m.peek(ulmak::Machine::kMediaStateA + unit);
        std::printf("BIOS byte %02Xh%s\n", bios,
                    bios == 0 ? ": not read since reset" : bios != media ? ": left from an earlier read" : "");
    }
}

void print_cache(const ulmak::Machine& m) {
    const ulmak::Cache& cache = m.cache();
    const ulmak::Cache::Counters& c = cache.counters();
    const std::uint32_t cr0 = m.cpu().cr0();
    std::printf("Organisation       %s (CCR0.CO %u), 1 Kbyte, lines of 4 bytes\n",
                (m.ccr0() & ulmak::kCcr0Co) != 0 ? "direct mapped, 256 lines" : "two-way set associative, 128 sets",
                (m.ccr0() & ulmak::kCcr0Co) != 0 ? 1u : 0u);
    std::printf("CR0                CD %u (%s), NW %u (%s)\n", (cr0 & ulmak::kCr0Cd) != 0 ? 1u : 0u,
                (cr0 & ulmak::kCr0Cd) != 0 ? "no fills" : "fills on read misses", (cr0 & ulmak::kCr0Nw) != 0 ? 1u : 0u,
                (cr0 & ulmak::kCr0Nw) != 0 ? "write hits stay in the cache" : "write-through");
    std::printf("Counters           %llu hits, %llu misses, %llu fills, %llu invalidations\n",
                static_cast<unsigned long long>(c.hits), static_cast<unsigned long long>(c.misses),
                static_cast<unsigned long long>(c.fills), static_cast<unsigned long long>(c.invalidations));
    std::printf("Lines valid        %u\n", cache.valid_lines());
    for (unsigned slot = 0; slot < ulmak::Cache::kLines; ++slot) {
        const ulmak::Cache::Line& l = cache.line(slot);
        if (!l.valid) continue;
        std::printf("  set %3u way %u  %08X: %02X %02X %02X %02X\n", slot % ulmak::Cache::kSets,
                    slot / ulmak::Cache::kSets, static_cast<unsigned>(l.address), l.bytes[0], l.bytes[1], l.bytes[2],
                    l.bytes[3]);
    }
}

// Physical memory as the bus holds it, 16 bytes a line.
void print_memory(const ulmak::Machine& m, std::uint32_t at, std::uint32_t count) {
    for (std::uint32_t done = 0; done < count;) {
        std::printf("%08X:", static_cast<unsigned>(at + done));
        for (unsigned i = 0; i < 16 && done < count; ++i, ++done)
            std::printf(" %02X", static_cast<unsigned>(m.bus_read(at + done)));
        std::printf("\n");
    }
}

// An address: hexadecimal (with or without a trailing h or a leading 0x),
// or a real-mode SEGMENT:OFFSET pair of hexadecimal words.
std::optional<std::uint32_t> parse_hex(std::string_view s, std::uint64_t max) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    if (!s.empty() && (s.back() == 'h' || s.back() == 'H')) s.remove_suffix(1);
    std::uint64_t v = 0;
    if (s.empty() || s.size() > 8) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc{} || end != s.data() + s.size() || v > max) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> parse_address(std::string_view s) {
    std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return parse_hex(s, UINT32_MAX);
    auto seg = parse_hex(s.substr(0, colon), 0xFFFF);
    auto off = parse_hex(s.substr(colon + 1), 0xFFFF);
    if (!seg || !off) return std::nullopt;
    return ulmak::Machine::real_mode_linear(static_cast<std::uint16_t>(*seg), static_cast<std::uint16_t>(*off));
}

std::string one_line(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, one_line(message).c_str(), kProgram);
    return kStatusUsage;
}

// A plain decimal count: no sign, no base prefix, within 32 bits.
std::optional<std::uint32_t> parse_count(std::string_view s) {
    std::uint32_t v = 0;
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The drive letter of a command line: a or b (either case).
std::optional<unsigned> parse_drive(const std::string& s) {
    if (s == "a" || s == "A") return 0u;
    if (s == "b" || s == "B") return 1u;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Inspect and set the simulated Ulmak board that the host builds of the cache utilities run on.\n"
        "The board is kept in the machine state file: --machine, else ULMAK_MACHINE, else\n"
        "$XDG_STATE_HOME/ulmak/machine.state, else ~/.local/state/ulmak/machine.state.",
        kProgram};
    app.require_subcommand(1);

    std::string machine_path;
    app.add_option("--machine", machine_path, "Machine state file to use instead of ULMAK_MACHINE")
        ->type_name("PATH");

    CLI::App* show = app.add_subcommand("show", "Show the processor, its registers, the 8042, the POST port and the diskette drives");
    CLI::App* reset = app.add_subcommand("reset", "Switch the board off and on (see below)");
    app.footer(
        "reset gives the board its power-on state: configuration registers 00h, CR0 00000010h,\n"
        "EFLAGS 00000202h, 8042 output port DDh (A20 gate masked), POST port and memory cleared.\n"
        "It empties the cache, and keeps the processor model, the 8042's kbc-delay and kbc-fault\n"
        "settings, the board's wiring (flsh, a20m, ken, gate) and the diskettes in their drives.\n"
        "insert and eject write no memory: the BIOS media-state byte of a drive (0040:0090h for A:,\n"
        "0040:0091h for B:) is 0 from reset until a program reads the drive, as on the hardware.");
    CLI::App* set = app.add_subcommand("set", "Change one part of the board");
    set->require_subcommand(1);

    std::string cpu_name;
    CLI::App* set_cpu = set->add_subcommand("cpu", "Fit the Ulmak processor or a plain 486; nothing else changes");
    set_cpu->add_option("model", cpu_name, "ulmak or 486")->required()->check(CLI::IsMember({"ulmak", "486"}));

    std::string delay_text;
    CLI::App* set_delay =
        set->add_subcommand("kbc-delay", "Status reads the 8042 stays busy after each byte written to it");
    set_delay->add_option("reads", delay_text, "decimal count")->required();

    std::string fault_name;
    CLI::App* set_fault = set->add_subcommand("kbc-fault", "Make the 8042 misbehave for tests, or behave again");
    set_fault->add_option("fault", fault_name, "none, never-ready or never-answers")
        ->required()
        ->check(CLI::IsMember({"none", "never-ready", "never-answers"}));

    std::string flsh_name, a20m_name, ken_name, gate_name, cr0_text, reg_index_text, reg_value_text;
    CLI::App* set_flsh = set->add_subcommand("flsh", "Wire FLSH#: not connected, or to a DMA/bus-master detector");
    set_flsh->add_option("wiring", flsh_name, "none or dma")->required()->check(CLI::IsMember({"none", "dma"}));
    CLI::App* set_a20m = set->add_subcommand("a20m", "Wire A20M#: not connected, or driven by the A20 gate");
    set_a20m->add_option("wiring", a20m_name, "none or gate")->required()->check(CLI::IsMember({"none", "gate"}));
    CLI::App* set_ken = set->add_subcommand(
        "ken", "Wire KEN#: not connected (reads not cacheable), or the board's decode (not A0000h-FFFFFh)");
    set_ken->add_option("wiring", ken_name, "none or board")->required()->check(CLI::IsMember({"none", "board"}));
    CLI::App* set_gate = set->add_subcommand(
        "gate", "The A20 gate: follows the 8042's output port, or is stuck masked or unmasked (a faulty board)");
    set_gate->add_option("wiring", gate_name, "8042, masked or unmasked")
        ->required()
        ->check(CLI::IsMember({"8042", "masked", "unmasked"}));
    CLI::App* set_cr0 = set->add_subcommand("cr0", "Set CR0 (hexadecimal; NW without CD is refused, as a 486 refuses it)");
    set_cr0->add_option("value", cr0_text, "hexadecimal")->required();
    CLI::App* set_reg = set->add_subcommand("reg", "Set a configuration register (index C0h, C1h or C4h-CFh)");
    set_reg->add_option("index", reg_index_text, "hexadecimal index")->required();
    set_reg->add_option("value", reg_value_text, "hexadecimal byte")->required();

    CLI::App* cache_cmd = app.add_subcommand("cache", "Show the processor's cache: organisation, counters and valid lines");
    std::string why_text, mem_text, count_text;
    CLI::App* why = app.add_subcommand(
        "why", "Say whether a processor read of an address would be cached now, and every rule that decides it");
    why->add_option("address", why_text, "linear address in hexadecimal, or SEGMENT:OFFSET")->required();
    CLI::App* mem = app.add_subcommand("mem", "Show physical memory as the bus holds it (not through the cache)");
    mem->add_option("address", mem_text, "physical address in hexadecimal")->required();
    mem->add_option("count", count_text, "bytes, decimal (16 if not given)");

    std::string drive_text, image_path;
    CLI::App* insert = app.add_subcommand("insert", "Put a diskette image into drive A: or B:");
    insert->add_option("drive", drive_text, "a or b")->required();
    insert->add_option("image", image_path,
                       "raw diskette image of 512-byte sectors: 360 KB, 720 KB, 1.2 MB, 1.44 MB or 2.88 MB")
        ->required();
    CLI::App* eject = app.add_subcommand("eject", "Take the diskette out of drive A: or B:");
    eject->add_option("drive", drive_text, "a or b")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A word that is no command leaves CLI11 saying only that a command
        // is missing: name the word instead.
        const CLI::App* level = &app;
        for (int i = 1; i < argc; ++i) {
            std::string word = argv[i];
            if (word.starts_with("-")) {
                if (word == "--machine") ++i;
                continue;
            }
            auto subs = level->get_subcommands([](const CLI::App*) { return true; });
            if (subs.empty()) break;
            auto it = std::find_if(subs.begin(), subs.end(), [&](const CLI::App* a) { return a->get_name() == word; });
            if (it == subs.end()) return usage_error("unknown command \"" + word + "\"");
            level = *it;
        }
        return usage_error(e.what());
    }

    std::optional<std::uint32_t> delay;
    if (set_delay->parsed()) {
        delay = parse_count(delay_text);
        if (!delay)
            return usage_error("kbc-delay: \"" + delay_text + "\" is not a decimal count of at most 4294967295");
    }

    std::optional<std::uint32_t> cr0, reg_index, reg_value, address, count;
    if (set_cr0->parsed()) {
        cr0 = parse_hex(cr0_text, UINT32_MAX);
        if (!cr0) return usage_error("cr0: \"" + cr0_text + "\" is not a hexadecimal value of at most FFFFFFFF");
        if (!ulmak::Machine::cr0_allowed(*cr0))
            return usage_error("cr0: " + cr0_text + " sets NW with CD clear, which a 486 refuses");
    }
    if (set_reg->parsed()) {
        reg_index = parse_hex(reg_index_text, 0xFF);
        if (!reg_index || !ulmak::is_config_index(static_cast<std::uint8_t>(*reg_index)))
            return usage_error("reg: \"" + reg_index_text + "\" is not a configuration register index (C0, C1, C4-CF)");
        reg_value = parse_hex(reg_value_text, 0xFF);
        if (!reg_value) return usage_error("reg: \"" + reg_value_text + "\" is not a hexadecimal byte");
    }
    if (why->parsed()) {
        address = parse_address(why_text);
        if (!address) return usage_error("why: \"" + why_text + "\" is not an address (hexadecimal, or SEGMENT:OFFSET)");
    }
    if (mem->parsed()) {
        address = parse_hex(mem_text, UINT32_MAX);
        if (!address) return usage_error("mem: \"" + mem_text + "\" is not a hexadecimal address");
        count = count_text.empty() ? std::optional<std::uint32_t>(16) : parse_count(count_text);
        if (!count || *count == 0 || *count > 0x10000)
            return usage_error("mem: \"" + count_text + "\" is not a count of 1 to 65536 bytes");
    }

    std::optional<unsigned> drive;
    if (insert->parsed() || eject->parsed()) {
        drive = parse_drive(drive_text);
        if (!drive)
            return usage_error(std::string(insert->parsed() ? "insert" : "eject") + ": \"" + drive_text +
                               "\" is not a diskette drive (a or b)");
    }

    std::filesystem::path path = app.count("--machine") > 0 ? std::filesystem::path(machine_path)
                                                            : ulmak::state_path_from_env();
    if (app.count("--machine") > 0 && machine_path.empty()) return usage_error("--machine: empty path");

    ulmak::Machine m;
    std::string error;
    const bool inspect_only = show->parsed() || cache_cmd->parsed() || why->parsed() || mem->parsed();
    std::unique_ptr<ulmak::StateFile> file = ulmak::StateFile::open(path, m, error, !inspect_only);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return kStatusFailed;
    }

    if (inspect_only) {
        if (show->parsed()) print_show(m, file->path());
        if (cache_cmd->parsed()) print_cache(m);
        if (why->parsed())
            for (const std::string& line : ulmak::explain_cacheability(m, *address)) std::printf("%s\n", line.c_str());
        if (mem->parsed()) print_memory(m, *address, *count);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
            return kStatusFailed;
        }
        return 0;
    }

    if (reset->parsed()) {
        m.power_on();
    } else if (set_cpu->parsed()) {
        m.cpu().set_model(*ulmak::cpu_model_from_name(cpu_name));
    } else if (set_delay->parsed()) {
        m.kbc().set_ready_delay(*delay);
    } else if (set_fault->parsed()) {
        m.kbc().set_fault(*ulmak::kbc_fault_from_name(fault_name));
    } else if (set_flsh->parsed()) {
        m.wiring().flsh = *ulmak::flsh_wiring_from_name(flsh_name);
    } else if (set_a20m->parsed()) {
        m.wiring().a20m = *ulmak::a20m_wiring_from_name(a20m_name);
    } else if (set_ken->parsed()) {
        m.wiring().ken = *ulmak::ken_wiring_from_name(ken_name);
    } else if (set_gate->parsed()) {
        m.kbc().set_gate(*ulmak::gate_wiring_from_name(gate_name));
    } else if (set_cr0->parsed()) {
        m.cpu().write_cr0(*cr0);
    } else if (set_reg->parsed()) {
        m.cpu().set_config_register(static_cast<std::uint8_t>(*reg_index), static_cast<std::uint8_t>(*reg_value));
    } else if (insert->parsed()) {
        if (!m.insert_diskette(*drive, image_path, error)) {
            std::fprintf(stderr, "%s: insert: %s\n", kProgram, error.c_str());
            return kStatusFailed;
        }
    } else if (eject->parsed()) {
        m.eject_diskette(*drive);
    }

    if (!file->save(m, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return kStatusFailed;
    }
    return 0;
}
