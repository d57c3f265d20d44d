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

void ABS_OLED_Init(void);
void ABS_OLED_Refresh(void);
void ABS_OLED_Clear(void);
void ABS_OLED_DrawPoint(uint8_t x, uint8_t y, uint8_t mode);
ABS_OLED_Drive Create_OLED(void);

void ABS_OLED_ShowChar(uint8_t x, uint8_t y, uint8_t chr, uint8_t size1, uint8_t mode);
void ABS_OLED_ShowString(uint8_t x, uint8_t y, char* chr, uint8_t size1, uint8_t mode);
void ABS_OLED_ShowNum(uint8_t x, uint8_t y, uint32_t num, uint8_t len, uint8_t size1, uint8_t mode);
void ABS_OLED_Showdecimal(uint8_t x, uint8_t y, float num, uint8_t z_len, uint8_t f_len, uint8_t size2, uint8_t mode);

#ifdef __cplusplus
}
#endif
