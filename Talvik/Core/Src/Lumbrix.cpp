// Placeholder: the display driver is being written.
#include "Lumbrix.h"

extern "C" {
uint8_t ABS_OLED_GRAM[ABS_OLED_COLUMNS][ABS_OLED_PAGES];
Lumbrix_STATE AbsOledWriteCMD(uint8_t ABScmd) { (void)ABScmd; return ABS_OLED_OK; }
Lumbrix_STATE AbsOledWriteDATA(uint8_t ABSdata) { (void)ABSdata; return ABS_OLED_OK; }
void ABS_OLED_Init(void) {}
void ABS_OLED_Refresh(void) {}
void ABS_OLED_Clear(void) {}
void ABS_OLED_DrawPoint(uint8_t x, uint8_t y, uint8_t mode) { (void)x; (void)y; (void)mode; }
void ABS_OLED_ShowChar(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void ABS_OLED_ShowString(uint8_t, uint8_t, char*, uint8_t, uint8_t) {}
void ABS_OLED_ShowNum(uint8_t, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t) {}
void ABS_OLED_Showdecimal(uint8_t, uint8_t, float, uint8_t, uint8_t, uint8_t, uint8_t) {}
ABS_OLED_Drive Create_OLED(void) { return ABS_OLED_Drive{}; }
}
