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

#endif
