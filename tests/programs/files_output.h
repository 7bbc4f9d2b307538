// What tests/programs/files.cpp prints on DOS (text-mode line ends): one
// line per file call, with what the call returned.
#pragma once

inline constexpr const char kFilesProgramOutput[] =
    "open missing: -1\r\n"
    "create in missing folder: -1\r\n"
    "create: 1\r\n"
    "write: 11\r\n"
    "write nothing: 0\r\n"
    "close: 0\r\n"
    "close again: -1\r\n"
    "open: 1\r\n"
    "read 5: 5 \"hello\"\r\n"
    "read to the end: 6 \", file\"\r\n"
    "read at the end: 0 \"\"\r\n"
    "write to a file open for reading: -1\r\n"
    "close: 0\r\n"
    "write: 3\r\n"
    "close: 0\r\n"
    "read again: 3 \"abc\"\r\n"
    "close: 0\r\n"
    "read from no file: -1\r\n";
