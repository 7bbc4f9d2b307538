// Code page 437 pieces of the screens' constant texts, as string literals
// to splice into them: the shade ramps that frame every title, runs of the
// single horizontal line (C4h) that separate a window's title from its
// text, and the line characters of the double-line boxes.
//
// A piece is one literal, so "\xC9" followed by a letter never merges into
// one escape; a single character is PIECE[0].
#ifndef ULMAK_COMMON_BOX_TEXT_H
#define ULMAK_COMMON_BOX_TEXT_H

// Light to dark (B0h B0h B1h B1h B2h B2h) before a title, dark to light
// after it.
#define SHADE_RAMP "\xB0\xB0\xB1\xB1\xB2\xB2"
#define SHADE_RAMP_BACK "\xB2\xB2\xB1\xB1\xB0\xB0"

// Single horizontal line runs, by length.
#define HLINE_1 "\xC4"
#define HLINE_2 HLINE_1 HLINE_1
#define HLINE_4 HLINE_2 HLINE_2
#define HLINE_10 HLINE_4 HLINE_4 HLINE_2
#define HLINE_20 HLINE_10 HLINE_10
#define HLINE_60 HLINE_20 HLINE_20 HLINE_20
#define HLINE_66 HLINE_60 HLINE_4 HLINE_2
#define HLINE_67 HLINE_66 HLINE_1
#define HLINE_68 HLINE_66 HLINE_2
#define HLINE_71 HLINE_67 HLINE_4
#define HLINE_76 HLINE_66 HLINE_10

// Double-line box: corners, edges, and the tees where a single vertical
// line (SLINE_V) meets the top and bottom edges.
#define DBOX_TOP_LEFT "\xC9"
#define DBOX_TOP_RIGHT "\xBB"
#define DBOX_BOTTOM_LEFT "\xC8"
#define DBOX_BOTTOM_RIGHT "\xBC"
#define DBOX_H "\xCD"
#define DBOX_V "\xBA"
#define DBOX_TEE_DOWN "\xD1"
#define DBOX_TEE_UP "\xCF"
#define SLINE_V "\xB3"

// Double horizontal line runs, by length.
#define DLINE_2 DBOX_H DBOX_H
#define DLINE_4 DLINE_2 DLINE_2
#define DLINE_10 DLINE_4 DLINE_4 DLINE_2
#define DLINE_11 DLINE_10 DBOX_H
#define DLINE_12 DLINE_10 DLINE_2
#define DLINE_15 DLINE_11 DLINE_4

#endif
