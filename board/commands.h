// The board tool's commands, one place for both ways they reach a machine:
// at rest, on the machine loaded from the state file (which the tool then
// saves), and live, on the machine of the program that runs (served
// through board/live). A request is the command's words; running it gives
// the text of standard output and standard error and the exit status, the
// same either way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace ulmak {

inline constexpr std::string_view kBoardProgram = "ulmak-board";
inline constexpr int kBoardStatusFailed = 1;
inline constexpr int kBoardStatusUsage = 2;

// One command of the board tool: its words after the options, e.g.
// {"set", "cr0", "80000010"} or {"insert", "a", "/abs/path.img"} (an
// image's path is absolute: the program that serves a live request has a
// working folder of its own).
struct BoardRequest {
    std::vector<std::string> words;
    friend bool operator==(const BoardRequest&, const BoardRequest&) = default;
};

struct BoardReply {
    int status = 0;   // 0, kBoardStatusFailed, kBoardStatusUsage
    std::string out;  // standard output
    std::string err;  // standard error: whole lines, each starting "ulmak-board: "
    friend bool operator==(const BoardReply&, const BoardReply&) = default;
};

// The program that runs on the machine of a live request.
struct RunningProgram {
    std::string name;
    long pid = 0;
};

// A usage error: one line naming what is wrong (control characters shown
// as <xNN>), status kBoardStatusUsage.
BoardReply board_usage_error(std::string_view message);

// Checks a request's words: the usage error, or nothing for a request the
// tool takes.
std::optional<BoardReply> check_board_request(const BoardRequest& request);

// Whether the request changes the machine (at rest, the state file is then
// written).
bool board_request_changes(const BoardRequest& request);

// Runs the request on m, kept in state_file (show names it). At rest
// running is null. Live, running names the program that runs on m: what
// only a switched-off board or an idle processor allows (reset, set cpu,
// set reg, set cr0) is refused with status kBoardStatusFailed, and an
// image's path must be absolute.
BoardReply run_board_request(const BoardRequest& request, Machine& m, const std::filesystem::path& state_file,
                             const RunningProgram* running);

// --- the live socket's encoding ---------------------------------------------------
// A request: the line "ulmak-board-request 1", then each word as its length
// in decimal, ':', its bytes and a line feed. A reply: the line
// "ulmak-board-reply 1", the status as a decimal line, then standard output
// and standard error each as length, ':', bytes and a line feed. Each side
// ends its message by ending its half of the connection.
inline constexpr std::size_t kBoardRequestMaxBytes = 64 * 1024;
inline constexpr std::size_t kBoardRequestMaxWords = 32;  // set reg with all fourteen registers: 30
inline constexpr std::size_t kBoardReplyMaxBytes = 4 * 1024 * 1024;

std::string encode_board_request(const BoardRequest& request);
bool decode_board_request(std::string_view data, BoardRequest& request, std::string& error);
std::string encode_board_reply(const BoardReply& reply);
bool decode_board_reply(std::string_view data, BoardReply& reply, std::string& error);

}  // namespace ulmak
