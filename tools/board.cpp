// ulmak-board: inspect and set the simulated Ulmak board kept in the
// machine state file, or live, the machine of the program that runs on it.
// A thin front end: the command line becomes a request (board/commands),
// sent to the running program (board/live) or run on the file's machine.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/commands.h"
#include "board/live.h"
#include "board/shown.h"
#include "board/state_file.h"
#include "machine/machine.h"

namespace {

// Serves both as the CLI11 application name and as the prefix of this tool's own error messages,
// so both read the same.
constexpr const char* kProgram = "ulmak-board";

// Text for the terminal: every control character but the line feed shown
// as <xNN>, whatever produced it.
std::string for_terminal(std::string_view text) {
    std::string out;
    // Works line by line so that only the line feeds survive as they are. For example "a\x01\nb"
    // becomes shown_text("a\x01"), then a line feed, then shown_text("b"). Empty text gives empty
    // output.
    for (std::size_t start = 0; start < text.size();) {
        // find gives npos when no line feed is left; the min turns that into the text's end, so
        // the last piece runs to the end.
        std::size_t nl = std::min(text.find('\n', start), text.size());
        out += ulmak::shown_text(text.substr(start, nl - start));
        if (nl < text.size()) out += '\n';
        // After the last piece start passes size() and the loop ends. A text that ends in a line
        // feed leaves no empty piece behind it.
        start = nl + 1;
    }
    return out;
}

// Writes a reply out; its status, or 1 when standard output failed.
int deliver(const ulmak::BoardReply& reply) {
    // Both streams go through for_terminal, so a reply cannot put raw control characters on the
    // terminal, whatever text it carries.
    const std::string out = for_terminal(reply.out), err = for_terminal(reply.err);
    // Standard error is written first and its result is not checked. Only a failed standard output
    // turns the status into a failure.
    std::fwrite(err.data(), 1, err.size(), stderr);
    // A short write, a failed flush or the stream's error flag all count as failure. Flushing here
    // makes a full pipe or disk show up before the status is returned.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0 ||
        std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write standard output\n", kProgram);
        return ulmak::kBoardStatusFailed;
    }
    return reply.status;
}

int usage_error(const std::string& message) {
    // The reply, including its status, comes from board_usage_error, so usage errors look the same
    // here as from the request checks.
    return deliver(ulmak::board_usage_error(message));
}

int failed(const std::string& message) {
    // Builds a reply of standard error only, prefixed with the tool's name and ended with a line
    // feed, so deliver prints it like any other reply.
    ulmak::BoardReply r;
    r.status = ulmak::kBoardStatusFailed;
    r.err = std::string(kProgram) + ": " + message + "\n";
    return deliver(r);
}

// The words of the command line from its first command on, past the
// options before it.
std::vector<std::string> command_words(int argc, char** argv) {
    std::vector<std::string> words;
    int i = 1;
    // Skips the leading options. --machine also skips the word after it, its path, so that path is
    // never taken for a command. Example: "--machine m.state insert -x a" gives {"insert", "-x",
    // "a"}.
    for (; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--machine") {
            ++i;
            continue;
        }
        // The first word without a leading dash starts the command. Everything from there on is
        // kept, later options included.
        if (!word.starts_with("-")) break;
    }
    for (; i < argc; ++i) words.emplace_back(argv[i]);
    return words;
}

// insert with a word that starts with '-': CLI11 takes it for an option.
// An image of such a name goes after --, which ends the options.
std::optional<std::string> dash_image_hint(const std::vector<std::string>& words) {
    // Only insert has a file name among its arguments, so no other command gets this hint.
    if (words.empty() || words[0] != "insert") return std::nullopt;
    std::vector<std::string> plain;
    std::optional<std::string> dashed;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // When -- is already there, or help is asked for, the dash was not the problem, and no
        // hint is given.
        if (w == "--") return std::nullopt;
        if (w == "-h" || w == "--help") return std::nullopt;
        // A lone "-" counts as a plain word. Only the first dashed word is moved behind --, and
        // any later one stays where it was.
        if (w.size() > 1 && w[0] == '-' && !dashed)
            dashed = w;
        else
            plain.push_back(w);
    }
    if (!dashed) return std::nullopt;
    // Rebuilds the command line with the dashed word after --. For example {"insert", "-x", "a"}
    // gives "ulmak-board insert a -- -x".
    std::string suggestion = std::string(kProgram) + " insert";
    for (const std::string& w : plain) suggestion += " " + w;
    suggestion += " -- " + *dashed;
    return "insert: \"" + *dashed + "\" is taken for an option; an image whose name starts with \"-\" goes after --, "
           "which ends the options: " + suggestion;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Inspect and set the simulated Ulmak board that the host builds of the cache utilities run on.\n"
        "The board is kept in the machine state file: --machine, else ULMAK_MACHINE, else\n"
        "$XDG_STATE_HOME/ulmak/machine.state, else ~/.local/state/ulmak/machine.state.\n"
        "While a program runs on the machine, the commands reach it there (live); reset, set cpu,\n"
        "set reg and set cr0 are then refused until the program has ended.",
        kProgram};
    // Exactly one top-level command per call. Because of this, only one of the parsed() branches
    // below can fill the request.
    app.require_subcommand(1);

    std::string machine_path;
    app.add_option("--machine", machine_path, "Machine state file to use instead of ULMAK_MACHINE")
        ->type_name("PATH");

    CLI::App* show = app.add_subcommand("show", "Show the processor, its registers, the 8042, the POST port and the diskette drives");
    CLI::App* reset = app.add_subcommand("reset", "Switch the board off and on (see below)");
    CLI::App* set = app.add_subcommand("set", "Change one part of the board");
    // set alone does nothing: one of its parts must be named.
    set->require_subcommand(1);

    std::string cpu_name;
    CLI::App* set_cpu = set->add_subcommand("cpu", "Fit the Ulmak processor or a plain 486; nothing else changes");
    // IsMember makes CLI11 refuse any other word while parsing, before a request is built. The
    // same holds for the other wiring and fault choices below.
    set_cpu->add_option("model", cpu_name, "ulmak or 486")->required()->check(CLI::IsMember({"ulmak", "486"}));

    std::string delay_text;
    CLI::App* set_delay =
        set->add_subcommand("kbc-delay", "Status reads the 8042 stays busy after each byte written to it");
    // The count is kept as text and passed on in the request as given; CLI11 does not check it
    // here.
    set_delay->add_option("reads", delay_text, "decimal count")->required();

    std::string fault_name;
    CLI::App* set_fault = set->add_subcommand("kbc-fault", "Make the 8042 misbehave for tests, or behave again");
    set_fault->add_option("fault", fault_name, "none, never-ready or never-answers")
        ->required()
        ->check(CLI::IsMember({"none", "never-ready", "never-answers"}));

    std::string flsh_name, a20m_name, ken_name, gate_name, cr0_text;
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
    CLI::App* set_cr0 = set->add_subcommand("cr0", "Set CR0 (hexadecimal; a value a 486 refuses, such as NW without CD, is refused)");
    set_cr0->add_option("value", cr0_text, "hexadecimal")->required();
    std::vector<std::string> reg_words;
    CLI::App* set_reg = set->add_subcommand(
        "reg", "Set configuration registers (index C0h, C1h or C4h-CFh, then the value; several pairs at once)");
    set_reg->add_option("index-value", reg_words, "hexadecimal index and byte, e.g. ca 00 cb 08 cc 01")
        ->required()
        ->expected(2, 28);

    CLI::App* cache_cmd = app.add_subcommand("cache", "Show the processor's cache: organisation, counters and valid lines");
    std::string why_text, mem_text, count_text;
    CLI::App* why = app.add_subcommand(
        "why", "Say whether a processor read of an address would be cached now, and every rule that decides it");
    why->add_option("address", why_text, "linear address in hexadecimal, or SEGMENT:OFFSET")->required();
    CLI::App* mem = app.add_subcommand("mem", "Show physical memory as the bus holds it (not through the cache)");
    mem->add_option("address", mem_text, "physical address in hexadecimal")->required();
    // Optional. It is added to the request only when it was given (see below).
    mem->add_option("count", count_text, "bytes, decimal (16 if not given)");

    std::string drive_text, image_path;
    CLI::App* insert = app.add_subcommand(
        "insert", "Put a diskette image into drive A: or B: (an image named -x: insert a -- -x)");
    // insert and eject share drive_text. Since only one command parses, the two never compete for
    // it.
    insert->add_option("drive", drive_text, "a or b")->required();
    insert->add_option("image", image_path,
                       "raw diskette image of 512-byte sectors: 360 KB, 720 KB, 1.2 MB, 1.44 MB or 2.88 MB")
        ->required();
    CLI::App* eject = app.add_subcommand("eject", "Take the diskette out of drive A: or B:");
    eject->add_option("drive", drive_text, "a or b")->required();

    // Each paragraph once: the whole on the tool's own help, its part on
    // the help of the commands it is about (a subcommand made after a
    // footer would take it over).
    const std::string reset_text =
        "reset gives the board its power-on state: configuration registers 00h, CR0 00000010h,\n"
        "EFLAGS 00000202h, 8042 output port DDh (A20 gate masked), POST port and memory cleared.\n"
        "It empties the cache, and keeps the processor model, the 8042's kbc-delay and kbc-fault\n"
        "settings, the board's wiring (flsh, a20m, ken, gate) and the diskettes in their drives.";
    const std::string media_text =
        "insert and eject write no memory: the BIOS media-state byte of a drive (0040:0090h for A:,\n"
        "0040:0091h for B:) is 0 from reset until a program reads the drive, as on the hardware.";
    app.footer(reset_text + "\n" + media_text);
    // Each top-level command gets only its own paragraph, or an empty footer. The subcommands of
    // set get an empty footer, so none of them repeats the tool-wide text.
    for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string& name = sub->get_name();
        sub->footer(name == "reset" ? reset_text : name == "insert" || name == "eject" ? media_text : "");
        for (CLI::App* inner : sub->get_subcommands([](const CLI::App*) { return true; })) inner->footer("");
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests are not errors. app.exit prints them and returns CLI11's
        // status for them.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A word that is no command leaves CLI11 saying only that a command
        // is missing: name the word instead.
        const CLI::App* level = &app;
        // Walks the words as CLI11 would, skipping options and the path after --machine, and moves
        // down one command level for each known name.
        for (int i = 1; i < argc; ++i) {
            std::string word = argv[i];
            if (word.starts_with("-")) {
                if (word == "--machine") ++i;
                continue;
            }
            auto subs = level->get_subcommands([](const CLI::App*) { return true; });
            // Once a level has no subcommands, the words left are its arguments, not commands, so
            // the search stops.
            if (subs.empty()) break;
            auto it = std::find_if(subs.begin(), subs.end(), [&](const CLI::App* a) { return a->get_name() == word; });
            // Only a word that stands where a command is expected is reported as unknown.
            if (it == subs.end()) return usage_error("unknown command \"" + word + "\"");
            level = *it;
        }
        // When every command word was known, the likely cause is a dashed image name after insert.
        // Otherwise CLI11's own message is shown.
        if (auto hint = dash_image_hint(command_words(argc, argv))) return usage_error(*hint);
        return usage_error(e.what());
    }
    // An empty --machine would otherwise fall through to the path resolution below as if no file
    // had been named.
    if (app.count("--machine") > 0 && machine_path.empty()) return usage_error("--machine: empty path");

    // The request: the command's words as given, an image's path made
    // absolute (the program that serves a live request has a working
    // folder of its own).
    ulmak::BoardRequest request;
    // Replaces the words rather than adding to them. With exactly one command parsed, one
    // assignment wins.
    auto words = [&](std::initializer_list<std::string> w) { request.words = w; };
    if (show->parsed()) words({"show"});
    if (reset->parsed()) words({"reset"});
    if (cache_cmd->parsed()) words({"cache"});
    if (why->parsed()) words({"why", why_text});
    if (mem->parsed()) {
        words({"mem", mem_text});
        if (mem->count("count") > 0) request.words.push_back(count_text);
    }
    if (insert->parsed()) {
        std::error_code ec;
        std::filesystem::path image = image_path;
        // If making the path absolute fails, ec is set and the path is sent as typed. An empty
        // path stays empty.
        if (!image.empty()) image = std::filesystem::absolute(image, ec);
        words({"insert", drive_text, ec ? image_path : image.string()});
    }
    if (eject->parsed()) words({"eject", drive_text});
    if (set_cpu->parsed()) words({"set", "cpu", cpu_name});
    if (set_delay->parsed()) words({"set", "kbc-delay", delay_text});
    if (set_fault->parsed()) words({"set", "kbc-fault", fault_name});
    if (set_flsh->parsed()) words({"set", "flsh", flsh_name});
    if (set_a20m->parsed()) words({"set", "a20m", a20m_name});
    if (set_ken->parsed()) words({"set", "ken", ken_name});
    if (set_gate->parsed()) words({"set", "gate", gate_name});
    if (set_cr0->parsed()) words({"set", "cr0", cr0_text});
    // Built apart from the others because its number of words varies with the number of pairs.
    if (set_reg->parsed()) {
        std::vector<std::string> w = {"set", "reg"};
        w.insert(w.end(), reg_words.begin(), reg_words.end());
        request.words = w;
    }
    // check_board_request gives a reply only for a request it refuses. That reply, and its status,
    // is the answer, and no machine is touched.
    if (auto wrong = ulmak::check_board_request(request)) return deliver(*wrong);

    const std::filesystem::path path = app.count("--machine") > 0 ? std::filesystem::path(machine_path)
                                                                  : ulmak::state_path_from_env();
    // Used in every message that names the file, so a path with control characters is shown
    // safely.
    const std::string name = ulmak::shown_text(path.string());

    // A program that runs on the machine answers for it.
    std::filesystem::path file;
    int err = 0;
    // An empty or unresolvable path skips the live attempt. The file is then opened directly
    // below, whose error says what went wrong.
    const bool resolved = !path.empty() && ulmak::resolve_state_path(path, file, err);
    if (resolved) {
        ulmak::BoardReply reply;
        std::string why_not;
        switch (ulmak::live_request(file, request, reply, why_not)) {
            case ulmak::LiveOutcome::Answered:
                return deliver(reply);
            case ulmak::LiveOutcome::Failed: {
                // The lock holder may not be known; the message then says "a program" instead of a
                // name and process number.
                auto holder = ulmak::state_lock_holder(file);
                return failed("machine state file " + name + " is in use by " +
                              (holder ? ulmak::shown_text(holder->program) + " (process " +
                                            std::to_string(holder->pid) + ")"
                                      : std::string("a program")) +
                              ", which did not answer: " + why_not +
                              "; give the command again once that program has ended");
            }
            // No running program serves the file, so the request runs on the stored machine below.
            case ulmak::LiveOutcome::NoServer:
                break;
        }
    }

    // None does: the machine at rest, in its file.
    ulmak::Machine m;
    std::string error;
    // Only a request that changes the board is saved afterwards. The flag is also passed to
    // StateFile::open.
    const bool changes = ulmak::board_request_changes(request);
    std::unique_ptr<ulmak::StateFile> state = ulmak::StateFile::open(path, m, error, changes);
    if (!state) {
        // Held by a program that does not answer (one that serves no board
        // requests, or one between its start and its first wait).
        if (auto holder = resolved ? ulmak::state_lock_holder(file) : std::nullopt)
            return failed("machine state file " + name + " is in use by " + ulmak::shown_text(holder->program) +
                          " (process " + std::to_string(holder->pid) +
                          "), which does not answer board requests now; give the command again in a moment, or "
                          "once that program has ended");
        return failed(error);
    }
    std::error_code ec;
    // The absolute path is for display in the reply. If it cannot be made, the path as opened is
    // shown.
    std::filesystem::path shown_path = std::filesystem::absolute(state->path(), ec);
    if (ec) shown_path = state->path();
    ulmak::BoardReply reply = ulmak::run_board_request(request, m, shown_path, nullptr);
    // A failed command saves nothing. A failed save replaces the reply with the save error, so the
    // command's own output is not printed.
    if (reply.status == 0 && changes && !state->save(m, error)) return failed(error);
    return deliver(reply);
}
