#pragma once
// Frames of the PC-9801's single-width ruled-line pieces. A line joins the ruled lines
// already on the screen, so lines drawn one after another form tees and crossings.
#include "console/screen.h"
#include <cstdint>

// Ruled-line piece codes of the PC-9801 character set.
inline constexpr uint16_t FRAME_CROSS = 0x8F;              // ┼
inline constexpr uint16_t FRAME_TEE_UP = 0x90;             // ┴
inline constexpr uint16_t FRAME_TEE_DOWN = 0x91;           // ┬
inline constexpr uint16_t FRAME_TEE_LEFT = 0x92;           // ┤
inline constexpr uint16_t FRAME_TEE_RIGHT = 0x93;          // ├
inline constexpr uint16_t FRAME_HORIZONTAL = 0x95;         // ─
inline constexpr uint16_t FRAME_VERTICAL = 0x96;           // │
inline constexpr uint16_t FRAME_TOP_LEFT = 0x98;           // ┌
inline constexpr uint16_t FRAME_TOP_RIGHT = 0x99;          // ┐
inline constexpr uint16_t FRAME_BOTTOM_LEFT = 0x9A;        // └
inline constexpr uint16_t FRAME_BOTTOM_RIGHT = 0x9B;       // ┘
inline constexpr uint16_t FRAME_ROUND_TOP_LEFT = 0x9C;     // ╭
inline constexpr uint16_t FRAME_ROUND_TOP_RIGHT = 0x9D;    // ╮
inline constexpr uint16_t FRAME_ROUND_BOTTOM_LEFT = 0x9E;  // ╰
inline constexpr uint16_t FRAME_ROUND_BOTTOM_RIGHT = 0x9F; // ╯

// The attribute every frame cell gets from now on (0x07 until first set).
void set_frame_color(ColorCode color);

// Draws a horizontal or vertical line, both ends included, ends in any order, merging with
// the pieces it crosses. Returns 0, or -1 (nothing drawn) when the points make no such line.
// A line that runs past the last cell of the screen stops there.
int16_t draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// Draws the four sides from top-left (x1, y1) to bottom-right (x2, y2), then stores the
// corners unmerged: rounded when `rounded` is non-zero, square otherwise. Returns 0.
int16_t draw_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t rounded);
