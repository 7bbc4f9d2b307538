// Standard output on the host. The bytes are code page 437 text, as on
// DOS: written unchanged when standard output is a file or a pipe, shown as
// their Unicode characters on a terminal with a UTF-8 locale. Lines end as
// the program writes them (no line-feed translation on the host). While the
// program's screen is in use and standard output is a terminal, the text
// goes onto that screen at the cursor instead, as DOS's console device puts
// it there.
#include <langinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/host_run.h"
#include "platform/host/screen_host.h"
#include "platform/out.h"

namespace {

std::string* g_capture = nullptr;

bool stdout_wants_unicode() {
    static const bool wants = isatty(STDOUT_FILENO) == 1 && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    return wants;
}

}  // namespace

namespace ulmak::host {
void capture_output(std::string* sink) {
    g_capture = sink;
}
}  // namespace ulmak::host

void out_write(const char* data, uint16_t len) {
    if (g_capture != nullptr) {
        g_capture->append(data, len);
        return;
    }
    if (ulmak::host::stdout_on_screen()) {
        ulmak::host::write_stdout_to_screen(data, len);
        return;
    }
    if (!stdout_wants_unicode()) {
        std::fwrite(data, 1, len, stdout);
    } else {
        std::string text;
        for (uint16_t i = 0; i < len; ++i) {
            auto b = static_cast<std::uint8_t>(data[i]);
            if (b < 0x80)
                text += static_cast<char>(b);
            else
                ulmak::append_utf8(text, ulmak::cp437_to_unicode(b));
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    // DOS writes through at once; so does the host, so that what a program
    // wrote is out before it waits or is ended by a signal.
    std::fflush(stdout);
}

void plat_exit(uint8_t status) {
    ulmak::host::finish(status);
}
