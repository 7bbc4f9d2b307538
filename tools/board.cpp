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
#include "machine/state_file.h"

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
    for (unsigned unit = 0; unit < ulmak::DisketteDrives::kDrives; ++unit) {
        const auto& image = m.diskettes().image(unit);
        if (image)
            std::printf("Drive %c:           %s diskette, %s (media state %02Xh)\n", 'A' + unit, image->format->name,
                        image->path.c_str(), static_cast<unsigned>(m.diskettes().media_state(unit)));
        else
            std::printf("Drive %c:           empty\n", 'A' + unit);
    }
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
        "It keeps the processor model and the 8042's kbc-delay and kbc-fault settings.\n"
        "The diskettes stay in their drives.");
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
    std::unique_ptr<ulmak::StateFile> file = ulmak::StateFile::open(path, m, error);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return kStatusFailed;
    }

    if (show->parsed()) {
        print_show(m, file->path());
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
