// The BIOS: interrupts 10h (video), 16h (keyboard) and 25h (DOS's
// absolute disk read, which goes to the diskette BIOS), and the keys.
//
//   10h  01h cursor shape, 02h cursor position (page 0), 03h cursor
//        position and shape, 0Eh teletype, 0Fh video mode (3: 80 x 25
//        colour text)
//   16h  00h/10h read a key, 01h/11h is a key waiting
//   25h  DOS's absolute disk read (register and packet forms): the
//        diskette drives, by DMA
// Anything else stops the run and names the function.
//
// Keys come from the console: a key script, the terminal, or the runner's
// redirected standard input. A key without a character
// is 0 and its scan code, as DOS function 07h delivers it; interrupt 16h
// gives it in one word, and for a key with a character adds the scan code
// of that key on a US keyboard.
#include <string_view>

#include "machine/dos_disk.h"
#include "platform/screen.h"
#include "runner/dos_runner.h"

#include <x86emu.h>  // last: it defines macros such as u8 and u32

namespace ulmak::dos {

namespace {

// Cursor shapes as the start and end lines of the 8-line character cell
// (CH, CL); bit 5 of CH hides the cursor.
constexpr std::uint16_t kShapeNone = 0x2000;
constexpr std::uint16_t kShapeSolid = 0x0007;
constexpr std::uint16_t kShapeNormal = 0x0607;

std::uint8_t shape_of(std::uint16_t lines) {
    unsigned start = (lines >> 8) & 0x1F, end = lines & 0x1F;
    if ((lines & 0x2000) != 0 || start > end) return CURSOR_NONE;
    return start <= 2 ? CURSOR_SOLID : CURSOR_NORMAL;
}

// The scan code of a character's key on a US keyboard, 0 for none.
std::uint8_t scan_code(std::uint8_t ch) {
    static constexpr struct {
        std::uint8_t first_scan;
        const char* keys;
        const char* shifted;
    } kRows[] = {
        {0x02, "1234567890-=", "!@#$%^&*()_+"},
        {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
        {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
        {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    };
    switch (ch) {
        case 0x1B: return SCAN_ESC;
        case 0x08: return SCAN_BKSP;
        case 0x09: return SCAN_TAB;
        case 0x0D: return SCAN_ENTER;
        case ' ': return SCAN_SPACE;
        default: break;
    }
    if (ch >= 1 && ch <= 26) ch = static_cast<std::uint8_t>('a' + ch - 1);  // Ctrl and a letter
    for (const auto& row : kRows)
        for (unsigned i = 0; row.keys[i] != '\0'; ++i)
            if (row.keys[i] == ch || row.shifted[i] == ch) return static_cast<std::uint8_t>(row.first_scan + i);
    return 0;
}

}  // namespace

void DosRunner::bios_unsupported(std::uint8_t vector) {
    stop(kStatusStopped,
         "unsupported BIOS function " + hex(vector, 2) + "h AH=" + hex(live_->x86.R_AH, 2) + "h" + at_cs_ip());
}

void DosRunner::int10() {
    auto& x = live_->x86;
    switch (x.R_AH) {
        case 0x01:
            console_.set_cursor_shape(shape_of(x.R_CX));
            break;
        case 0x02:
            if (x.R_BH != 0) return bios_unsupported(0x10);  // one page only
            console_.set_cursor(x.R_DL, x.R_DH);
            break;
        case 0x03: {
            if (x.R_BH != 0) return bios_unsupported(0x10);
            const hostcon::TextScreen& s = console_.screen();
            x.R_DH = s.cursor_row;
            x.R_DL = s.cursor_col;
            x.R_CX = s.cursor_shape == CURSOR_NONE    ? kShapeNone
                     : s.cursor_shape == CURSOR_SOLID ? kShapeSolid
                                                      : kShapeNormal;
            break;
        }
        case 0x0E:
            if (x.R_AL == 0x07) {
                console_.beep();
            } else {
                char c = static_cast<char>(x.R_AL);
                video_stores([&] { console_.screen().teletype(std::string_view(&c, 1)); });
            }
            break;
        case 0x0F:
            x.R_AL = 0x03;
            x.R_AH = SCREEN_COLS;
            x.R_BH = 0;
            break;
        default:
            bios_unsupported(0x10);
            break;
    }
}

void DosRunner::int16() {
    auto& x = live_->x86;
    switch (x.R_AH) {
        case 0x00:
        case 0x10:
        case 0x01:
        case 0x11: {
            bool status = x.R_AH == 0x01 || x.R_AH == 0x11;
            if (status && !key_ready()) {
                x.R_EFLG |= FB_ZF;
                break;
            }
            // Both bytes of the key, kept for DOS and the BIOS alike until
            // a read takes them.
            auto fill = [this](std::size_t n) {
                while (key_bytes_.size() < n) {
                    int b = source_byte();
                    if (b < 0) return false;
                    key_bytes_.push_back(static_cast<std::uint8_t>(b));
                }
                return true;
            };
            if (!fill(1) || (key_bytes_.front() == 0 && !fill(2))) {
                keys_run_out();
                return;
            }
            std::uint8_t ch = key_bytes_[0];
            x.R_AX = ch == 0 ? static_cast<std::uint16_t>(key_bytes_[1] << 8)
                             : static_cast<std::uint16_t>(scan_code(ch) << 8 | ch);
            if (status) {
                x.R_EFLG &= ~FB_ZF;
            } else {
                key_bytes_.pop_front();
                if (ch == 0) key_bytes_.pop_front();
            }
            break;
        }
        default:
            bios_unsupported(0x16);
            break;
    }
}

// Absolute disk read, in both of DOS's forms: AL drive, and either CX
// sectors, DX first sector, DS:BX buffer, or (from DOS 4 on) CX = FFFFh and
// DS:BX a packet: dword first sector, word count, far pointer to the
// buffer (offset, segment). DOS splits a transfer at 64 KB boundaries
// (dos_disk_read). Like DOS, it returns with the caller's flags still on
// the stack; an error sets the carry flag, AL the DOS error code and AH the
// BIOS status.
void DosRunner::int25() {
    auto& x = live_->x86;
    if (!push(x.R_FLG & 0xFFFF, 2)) return;
    std::uint32_t first = x.R_DX;
    std::uint16_t count = x.R_CX;
    std::uint32_t linear = (std::uint32_t{x.R_DS} << 4) + x.R_BX;
    if (count == 0xFFFF) {
        // DOS reads the caller's packet as the processor would.
        auto field = [&](unsigned offset, unsigned bytes) {
            std::uint32_t v = 0;
            for (unsigned i = 0; i < bytes; ++i)
                v |= std::uint32_t{bus_read(x.R_DS_BASE + ((x.R_BX + offset + i) & 0xFFFF))} << (8 * i);
            return v;
        };
        first = field(0, 4);
        count = static_cast<std::uint16_t>(field(4, 2));
        linear = (field(8, 2) << 4) + field(6, 2);
    }
    std::uint16_t error = dos_disk_read(machine_, x.R_AL, count, first, linear);
    if (error == 0) {
        x.R_EFLG &= ~FB_CF;
        return;
    }
    x.R_AX = static_cast<std::uint16_t>(bios_disk_status(error) << 8 | (error & 0xFF));
    x.R_EFLG |= FB_CF;
}

// --- keys --------------------------------------------------------------------

int DosRunner::key_byte() {
    if (!key_bytes_.empty()) {
        std::uint8_t b = key_bytes_.front();
        key_bytes_.pop_front();
        return b;
    }
    return source_byte();
}

// When a key script runs out, the console ends the run itself, as in the
// host build; redirected keys that have ended, and an in-memory console's
// empty queue, give -1.
int DosRunner::source_byte() {
    return console_.read_key();
}

bool DosRunner::key_ready() {
    return !key_bytes_.empty() || console_.key_waiting();
}

void DosRunner::keys_run_out() {
    stop(kStatusKeysExhausted, "key script exhausted");
}

}  // namespace ulmak::dos
