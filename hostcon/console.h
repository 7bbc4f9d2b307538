// The PC's console on the host: the 80 x 25 text screen, the keyboard and
// standard output of one program. A Console owns its TextScreen and works
// in one mode, each a strategy of its own (console.cpp):
//
//   in memory   the screen kept in memory, keys from a queue the caller
//               fills (an empty queue: the keys have run out): tests and
//               tools that drive a program in-process
//   scripted    the screen kept in memory, keys from a key script
//               (ULMAK_KEYS; its <wait:PATH> steps wait for a file), a
//               frame appended to the screen file (ULMAK_SCREEN) at each
//               key wait and at the end
//   terminal    the screen shown on the terminal (ncursesw), keys typed
//               there
//   redirected  keys are the bytes of a redirected descriptor (the
//               emulation runner's standard input); the screen is shown on
//               the terminal should the program use it
//
// The screen is set up on its first use, so a program that never draws
// never touches the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hostcon/key_script.h"
#include "hostcon/text_screen.h"
#include "machine/memory.h"

namespace ulmak::hostcon {

class Run;
class Mode;

class Console {
public:
    // In memory: the screen in memory, always in use, keys from key_queue().
    Console();
    // The keys of a parsed key script; frames, when not null, is the
    // screen file (named frames_path in messages), which the console then
    // owns and closes.
    static std::unique_ptr<Console> scripted(std::vector<Key> script, std::FILE* frames, std::string frames_path);
    static std::unique_ptr<Console> terminal();
    // Keys from the descriptor fd, which stays the caller's.
    static std::unique_ptr<Console> redirected(int fd);
    // The console a program run asks for in its environment: scripted when
    // ULMAK_KEYS is set (its frames to ULMAK_SCREEN), else redirected from
    // standard input when keys_from_redirected_input is set and standard
    // input is not a terminal, else the terminal. Null, after a message on
    // standard error, with the status to end with in `status`: 2 for a key
    // script with a token it does not know, 1 for a screen file that
    // cannot be opened.
    static std::unique_ptr<Console> from_environment(const char* program, bool keys_from_redirected_input,
                                                     int& status);

    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The program's name in messages (default "ulmak").
    void set_program(const char* name) { program_ = name; }
    const char* program() const { return program_; }

    // The run this console belongs to (set by the run): its end ends the
    // run, and its signals are acted on. Null outside a run.
    void attach(Run* run) { run_ = run; }

    // When a sink is set, standard output is appended to it as raw bytes
    // instead of being written out.
    void capture_output(std::string* sink) { capture_ = sink; }

    // --- the screen -------------------------------------------------------------

    // The screen, set up on first use (the terminal opened, or the
    // in-memory screen of a scripted run). Its cells are the video memory
    // of an emulated PC, its cursor the 6845's.
    TextScreen& screen();

    // The colour text buffer B8000h-B8F9Fh of an emulated PC as a device
    // for a machine's memory map: the screen's cells, character and
    // attribute.
    static constexpr std::uint32_t kVideoBase = 0xB8000;
    static constexpr std::uint32_t kVideoBytes = SCREEN_COLS * SCREEN_ROWS * 2;
    MemoryDevice& video_memory() { return video_; }

    // Cell by cell, 0-based screen coordinates; anything off the screen is
    // ignored (and reads as 0).
    void put(unsigned col, unsigned row, std::uint8_t ch, std::uint8_t attr);
    std::uint16_t get(unsigned col, unsigned row);  // character | attribute << 8
    void set_cursor(unsigned col, unsigned row);
    void set_cursor_shape(std::uint8_t shape);
    void beep();

    // --- keys -------------------------------------------------------------------

    // Waits for the next byte of keyboard input: a character, or 0 and then
    // the scan code of a key without a character. -1 when redirected keys
    // have run out. A key script that runs out ends the run itself (its
    // wait frame written, "key script exhausted", status 125).
    int read_key();

    // Whether a key is waiting, without waiting for one: a byte still to
    // come of a key read in part, a key left in the script or the queue, a
    // byte left in the redirected keys (read ahead), or a key typed on the
    // terminal (which read_key then delivers).
    bool key_waiting();

    // Whether the keys come from a redirected descriptor (a file or pipe).
    bool keys_redirected() const;

    // The in-memory console's key queue: the bytes read_key delivers, in
    // order. Reading from it empty is a fault of the caller and aborts.
    std::deque<std::uint8_t>& key_queue();

    // --- standard output ----------------------------------------------------------

    // True when standard output is a terminal and the screen is in use:
    // then, as on DOS, output goes through the console device onto the
    // screen.
    bool stdout_on_screen() const;

    // DOS's console device: the bytes go through the BIOS teletype at the
    // cursor as they are (no line-feed translation: that is the C run
    // time's business), a tab as blanks up to the next multiple of eight
    // columns, and BEL beeps the terminal.
    void console_write(const char* data, std::size_t len);

    // Standard output as a DOS program writes it: captured, onto the
    // screen through the console device, or to standard output (code page
    // 437 shown as Unicode on a terminal with a UTF-8 locale).
    void write_stdout(const char* data, std::size_t len);

    // Standard output of a host program: as write_stdout, but on the
    // screen a line feed goes out as CR LF, as the DOS C run time sends it.
    void write_program_stdout(const char* data, std::size_t len);

    // The error (errno) of the first write to standard output that failed,
    // 0 while none has: the output is lost, and the run says so at its end.
    int stdout_error() const { return stdout_error_; }

    // --- the end ------------------------------------------------------------------

    // The program has ended: a scripted run writes its exit frame (when
    // exit_frame is set and the script did not run out), the terminal shows
    // the last screen and is given back. Nothing when the screen was never
    // used.
    void end(bool exit_frame);

    // Ends the program with this status: the run's end (screen ended,
    // machine saved) and the process's. Outside a run: the screen ended,
    // standard output flushed, the process ended.
    [[noreturn]] void finish(int status);

    // A pending SIGINT/SIGTERM/SIGHUP ends the run (see Run::poll_signals).
    void poll_signals();

    // --- the board tool -------------------------------------------------------------

    // The run's requests of the board tool (live requests on its machine)
    // that wait now are served; nothing outside a run.
    void serve_board();

    // Waits until fd (when not -1) has input or is hung up, a signal
    // arrives (acted on: a run ends), or timeout_ms milliseconds pass (-1:
    // no limit), serving the board tool's requests meanwhile. Returns what
    // poll(2) saw of fd: 0 when nothing.
    short wait_input(int fd, int timeout_ms);

    // Waits until a file of that name exists (a key script's <wait:PATH>),
    // serving the board tool's requests meanwhile; a signal still ends the
    // run.
    void wait_for_file(const std::string& path);

private:
    explicit Console(std::unique_ptr<Mode> mode);

    class VideoMemory final : public MemoryDevice {
    public:
        explicit VideoMemory(Console& console) : console_(console) {}
        std::uint8_t read(std::uint32_t offset) const override;
        void write(std::uint32_t offset, std::uint8_t value) override;

    private:
        Console& console_;
    };
    VideoMemory video_{*this};

    void write_out(const char* data, std::size_t len);

    std::unique_ptr<Mode> mode_;
    TextScreen screen_;
    bool active_ = false;  // the screen is in use
    int pending_ = -1;     // the scan code of a key without a character, not yet read
    const char* program_ = "ulmak";
    Run* run_ = nullptr;
    std::string* capture_ = nullptr;
    bool stdout_tty_;      // standard output is a terminal
    bool stdout_unicode_;  // ... with a UTF-8 locale
    int stdout_error_ = 0;
};

}  // namespace ulmak::hostcon
