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
/* Fills the driver object's ten slots (ShowImage holds ABS_OLED_ShowPicture),
 * then initialises the panel. */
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

/* Line from (x1, y1) towards (x2, y2), stepped with integer error terms;
 * the end point itself is not plotted (a line of major-axis length d is d
 * pixels; equal ends plot the one point). mode 0 clears, else sets. */
void ABS_OLED_DrawLine(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t mode);
/* Outline of radius r around (x, y), set pixels only; the centre is not
 * drawn, and a radius of 0 draws nothing. */
void ABS_OLED_DrawCircle(uint8_t x, uint8_t y, uint8_t r);

/* Glyph `num` of the Chinese glyph tables of LumbrixGlyphs.h at size1 16
 * (Hzk1, 11 glyphs), 24, 32 or 64 (Hzk2..Hzk4, one glyph each), its
 * top-left pixel at (x, y). The whole size1 x size1 cell is painted (mode 0
 * inverts it). Other sizes, and glyph numbers past a table, paint nothing. */
void ABS_OLED_ShowChinese(uint8_t x, uint8_t y, uint8_t num, uint8_t size1, uint8_t mode);
/* The caller's page bitmap, sizex columns by sizey rows: ceil(sizey / 8)
 * bands of sizex bytes, bit 0 the band's top row; exactly that many bytes are
 * read. The last band is painted in full, all 8 rows. A width or height of 0
 * paints nothing. */
void ABS_OLED_ShowPicture(uint8_t x, uint8_t y, uint8_t sizex, uint8_t sizey, uint8_t* BMP, uint8_t mode);

/* Panel controls: commands to the controller only; the frame buffer is not
 * touched or resent. ColorTurn: 0 normal video, 1 inverse. DisplayTurn: 0 the
 * set-up's orientation, 1 turned by 180 degrees. Any other argument sends
 * nothing. */
void ABS_OLED_ColorTurn(uint8_t i);
void ABS_OLED_DisplayTurn(uint8_t i);
/* Charge pump and display on, or off (the frame buffer and the panel's RAM
 * keep their content). */
void ABS_OLED_DisPlay_On(void);
void ABS_OLED_DisPlay_Off(void);
/* Endless marquee: glyphs 0..num-1 of the 16-pixel table scroll in from the
 * right through rows 24..39, one column and one full refresh per step,
 * followed by a gap of 16 x space columns; the sequence repeats every
 * 16 x (num + space) steps. num 0 runs as 1, num above 11 as 11; any space
 * 0..255 works. mode 0 inverts the glyph cells and lights the gap. Never
 * returns: call it last, after Create_OLED. */
void ABS_OLED_ScrollDisplay(uint8_t num, uint8_t space, uint8_t mode);

#ifdef __cplusplus
}
#endif
