/*
 * Lumbrix: driver of the 128x64 SSD1306 OLED panel on SPI2 (PB13 clock, PB15
 * data), with D/C on PB12 and reset on PB14, and its 1-bit frame buffer.
 *
 * Drawing changes only the frame buffer; Refresh (and Clear, the
 * initialisation and the panel controls) send bytes, one blocking single-byte
 * SPI transfer per byte, each preceded by a write of the D/C line. Main loop
 * only; nothing here is safe in an interrupt.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frame buffer, [column][page]: 128 visible columns, 16 off-screen columns
 * (128..143) for the marquee, 8 pages of 8 rows. Pixel (x, y) is bit y % 8 of
 * [x][y / 8]; bit 0 is the page's top row, as in the controller's RAM. */
#define ABS_OLED_COLUMNS 144
#define ABS_OLED_VISIBLE_COLUMNS 128
#define ABS_OLED_PAGES 8
extern uint8_t ABS_OLED_GRAM[ABS_OLED_COLUMNS][ABS_OLED_PAGES];

typedef enum _OLED_STATE {
  ABS_OLED_OK = 0,    /* the byte transfer completed */
  ABS_OLED_ERROR = 1, /* the SPI layer reported anything but HAL_OK */
} Lumbrix_STATE;

/* The driver object: ten operations, no data of its own. */
typedef struct _ABS_OLED_Drive {
  void (*ShowString)(uint8_t x, uint8_t y, char* chr, uint8_t size1, uint8_t mode);
  void (*ShowNum)(uint8_t x, uint8_t y, uint32_t num, uint8_t len, uint8_t size1, uint8_t mode);
  void (*Showdecimal)(uint8_t x, uint8_t y, float num, uint8_t z_len, uint8_t f_len, uint8_t size2, uint8_t mode);
  void (*ShowChinese)(uint8_t x, uint8_t y, uint8_t num, uint8_t size1, uint8_t mode);
  void (*DrawPoint)(uint8_t x, uint8_t y, uint8_t mode);
  void (*DrawLine)(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t mode);
  void (*DrawCircle)(uint8_t x, uint8_t y, uint8_t r);
  void (*ShowImage)(uint8_t x, uint8_t y, uint8_t sizex, uint8_t sizey, uint8_t* BMP, uint8_t mode);
  void (*Clear)(void);
  void (*Refresh)(void);
} ABS_OLED_Drive;

/* Transport: D/C low (command) or high (data), then one byte. */
Lumbrix_STATE AbsOledWriteCMD(uint8_t ABScmd);
Lumbrix_STATE AbsOledWriteDATA(uint8_t ABSdata);

/* Releases reset, sends the 28 set-up commands, clears and refreshes. */
void ABS_OLED_Init(void);
/* Sends the visible columns 0..127: 8 pages x (3 commands + 128 bytes). */
void ABS_OLED_Refresh(void);
/* Zeroes the visible columns (not 128..143), then refreshes. */
void ABS_OLED_Clear(void);
/* Sets (mode != 0) or clears pixel (x, y); a point outside the buffer
 * (x >= 144 or y >= 64) is dropped. */
void ABS_OLED_DrawPoint(uint8_t x, uint8_t y, uint8_t mode);
/* Fills the driver object, then initialises the panel. Lines, circles,
 * Chinese glyphs and pictures are not in this driver yet: those slots are
 * null. */
ABS_OLED_Drive Create_OLED(void);

/* Text in the fonts of size 8 (6x8 cell), 12 (6x16), 16 (8x16) and 24
 * (12x24); other sizes draw nothing. Every pixel of a cell is painted, the
 * glyph with `mode` and the background with its opposite (mode 0 inverts).
 * A code without a glyph (outside 0x20..0x7E, and 0x7C..0x7E at size 8)
 * draws a blank cell. Positions wrap modulo 256; nothing is clipped. */
void ABS_OLED_ShowChar(uint8_t x, uint8_t y, uint8_t chr, uint8_t size1, uint8_t mode);
/* Stops at the first byte outside 0x20..0x7E; no line wrap. */
void ABS_OLED_ShowString(uint8_t x, uint8_t y, char* chr, uint8_t size1, uint8_t mode);
/* num modulo 10^len in exactly len digits, leading zeros shown. */
void ABS_OLED_ShowNum(uint8_t x, uint8_t y, uint32_t num, uint8_t len, uint8_t size1, uint8_t mode);
/* z_len integer cells, the point, f_len fraction digits truncated (never
 * rounded) in single precision. A negative value shows '-' in the first
 * integer cell; a value the cells cannot hold honestly (negative and too
 * long, NaN, infinite, magnitude 2^31 or more) shows '#' in every digit
 * cell. The cells drawn never depend on the value. Details at the
 * definition. */
void ABS_OLED_Showdecimal(uint8_t x, uint8_t y, float num, uint8_t z_len, uint8_t f_len, uint8_t size2, uint8_t mode);

#ifdef __cplusplus
}
#endif
