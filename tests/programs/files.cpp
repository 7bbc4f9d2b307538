// Test program, DOS only: runs the file functions through their cases and
// writes one line per call to standard output, for the tests to compare
// with what DOS must answer.
#include "common/fmt.h"
#include "platform/file.h"
#include "platform/out.h"

static char buf[32];

// The bytes read, as text (the test writes no NUL).
static void show_read(const char* what, int16_t h, uint16_t len) {
    int16_t n = file_read(h, buf, len);
    buf[n > 0 ? n : 0] = '\0';
    out_printf("%s: %d \"%s\"\n", what, n, buf);
}

int program_main(int, char**) {
    out_printf("open missing: %d\n", file_open_read("MISSING.TXT"));
    out_printf("create in missing folder: %d\n", file_create("NODIR/F.TXT"));

    int16_t h = file_create("F.TXT");
    out_printf("create: %d\n", h >= 0);
    out_printf("write: %d\n", file_write(h, "hello, file", 11));
    out_printf("write nothing: %d\n", file_write(h, "", 0));
    out_printf("close: %d\n", file_close(h));
    out_printf("close again: %d\n", file_close(h));

    h = file_open_read("F.TXT");
    out_printf("open: %d\n", h >= 0);
    show_read("read 5", h, 5);
    show_read("read to the end", h, 20);
    show_read("read at the end", h, 20);
    out_printf("write to a file open for reading: %d\n", file_write(h, "x", 1));
    out_printf("close: %d\n", file_close(h));

    // Creating an existing file empties it.
    h = file_create("F.TXT");
    out_printf("write: %d\n", file_write(h, "abc", 3));
    out_printf("close: %d\n", file_close(h));
    h = file_open_read("F.TXT");
    show_read("read again", h, 20);
    out_printf("close: %d\n", file_close(h));
    out_printf("read from no file: %d\n", file_read(-1, buf, 1));
    return 0;
}
