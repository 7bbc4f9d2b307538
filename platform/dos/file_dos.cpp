// Files on DOS: handle functions of interrupt 21h. DOS reports a failure
// with the carry flag set and an error code in AX; callers get -1.
#include <stdint.h>

#include "platform/dos/dos_int.h"
#include "platform/file.h"

// One handle call: AX function, BX handle, CX count or attribute, DS:DX
// name or buffer. AX comes back, or -1 when the carry flag is set.
static int16_t dos_file_call(uint16_t ax, uint16_t bx, uint16_t cx, const void* dx) {
    dos_regs r = {ax, bx, cx, (uint16_t)(uintptr_t)dx};
    return dos_int<0x21>(r) ? (int16_t)-1 : (int16_t)r.ax;
}

// Function 3Ch: create or truncate, normal attribute (CX = 0); the handle
// is open for reading and writing.
int16_t file_create(const char* name) {
    return dos_file_call(0x3C00, 0, 0, name);
}

// Function 3Dh, AL = 0: open for reading.
int16_t file_open_read(const char* name) {
    return dos_file_call(0x3D00, 0, 0, name);
}

// Function 3Fh: fewer bytes than asked for only at the end of the file.
int16_t file_read(int16_t handle, void* buf, uint16_t len) {
    return dos_file_call(0x3F00, (uint16_t)handle, len, buf);
}

// Function 40h. (A count of 0 cuts the file at the current position, which
// for a file written from its start is its end.)
int16_t file_write(int16_t handle, const void* buf, uint16_t len) {
    return dos_file_call(0x4000, (uint16_t)handle, len, buf);
}

// Function 3Eh: DOS writes its buffers for the file to the disk here.
int16_t file_close(int16_t handle) {
    return dos_file_call(0x3E00, (uint16_t)handle, 0, 0) < 0 ? (int16_t)-1 : (int16_t)0;
}
