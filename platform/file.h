// Files, opened and closed within one routine call: DOS handles on DOS,
// POSIX descriptors on the host (names relative to the working folder).
#ifndef ULMAK_PLATFORM_FILE_H
#define ULMAK_PLATFORM_FILE_H

#include <stdint.h>

// A handle, or -1 when the file cannot be created or opened.
int16_t file_create(const char* name);     // create or truncate, for writing
int16_t file_open_read(const char* name);

// Bytes transferred, or -1 on an error. A write that returns fewer bytes
// than asked for means the disk is full.
int16_t file_read(int16_t handle, void* buf, uint16_t len);
int16_t file_write(int16_t handle, const void* buf, uint16_t len);

// 0, or -1 when the close failed (data may not have reached the disk).
int16_t file_close(int16_t handle);

// A file name of a program holds at most FILE_NAME_CHARS characters. On
// DOS the whole name counts; on the host a path's folders do not, and the
// path may hold FILE_PATH_CHARS characters in all.
enum { FILE_NAME_CHARS = 14 };
#if defined(ULMAK_DOS)
enum { FILE_PATH_CHARS = FILE_NAME_CHARS };
static inline const char* file_name_part(const char* path) {
    return path;
}
#else
enum { FILE_PATH_CHARS = 1023 };
// What follows the last '/' of path.
const char* file_name_part(const char* path);
#endif

#endif
