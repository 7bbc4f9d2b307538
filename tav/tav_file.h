// TAV's configuration file: a header line and fourteen KEY=hex lines, one
// per field of the register image, every line ending in CR LF.
#ifndef ULMAK_TAV_FILE_H
#define ULMAK_TAV_FILE_H

#include <stdint.h>

#include "platform/file.h"

enum { FILENAME_MAX_CHARS = FILE_NAME_CHARS };

// The file read and the file written; both "tav.cfg" at start.
extern char filename_in[FILE_PATH_CHARS + 1];
extern char filename_out[FILE_PATH_CHARS + 1];

// Answers of chk_files and write_file.
enum {
    FILE_IN_NOT_FOUND = 1,     // filename_in cannot be opened
    FILE_OUT_NOT_CREATED = 2,  // the output file cannot be created
    FILE_OUT_NOT_WRITTEN = 3,  // a write or the close failed: the file is incomplete
};

// i = 1: can filename_in be opened (0, or FILE_IN_NOT_FOUND)? i = 2: create
// or truncate filename_out, leaving it empty (0, or FILE_OUT_NOT_CREATED).
int16_t chk_files(int16_t i);

// Fills all fourteen fields of the image from filename_in; a key the file
// does not give loads 0.
int16_t rd_file_to_struct();

// The value the file gives for a key: the first line (or 80-character
// piece of a line) that holds the key and an equals sign decides, with the
// hexadecimal number after its first equals sign (its low 16 bits). 0 when
// no line gives one, or the file cannot be opened.
int16_t read_file(const char* filename_str, const char* token_str);

// The number of the fourteen keys that some line of the file gives (holds
// with an equals sign after it), whatever their values; 0 also when the
// file cannot be opened. A file that gives none is not a configuration
// file.
int16_t keys_given(const char* filename_str);

// Writes the header and the fourteen key lines from the image. 0, or
// FILE_OUT_NOT_CREATED / FILE_OUT_NOT_WRITTEN; a file not written whole is
// cut back to empty.
int16_t write_file(const char* filename_str);

// The file utilities dialog over the screen (white on red, screen columns
// 5 to 76, rows 3 to 17): I and O edit the names, R loads the image from
// filename_in, W saves it to filename_out, Esc or Q closes it. The screen,
// the active window and the attribute are put back; the processor is not
// touched.
int16_t file_utils();

// Edits filename_in (i = 1) or filename_out (i = 2) in its dialog field:
// any bytes as typed, Backspace, up to 12 characters, ended by Return or
// the twelfth character.
int16_t edit_filename(int16_t i);

#endif
