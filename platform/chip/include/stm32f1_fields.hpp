// Register values of the STM32F103 peripherals as the chip backend programs
// them, computed from the HAL's settings by small constexpr functions, one
// per field layout of RM0008. The backend itself only loads and stores the
// results; the host tests in tests/chip pin every encoding down.
#pragma once

#include <cstdint>

#include "stm32f1xx_hal.h"

namespace f1 {

// ------------------------------------------------------------------- GPIO --
// RM0008 §9.2.1/§9.2.2: four bits per pin in CRL (pins 0..7) or CRH (pins
// 8..15), MODE[1:0] in the low two bits and CNF[1:0] above them.
//   MODE: 00 input, 01 output 10 MHz, 10 output 2 MHz, 11 output 50 MHz.
//   CNF for inputs:  00 analog, 01 floating, 10 pull-up/pull-down.
//   CNF for outputs: 00 push-pull, 01 open-drain, 10 alternate-function
//                    push-pull, 11 alternate-function open-drain.

constexpr uint32_t kCnfAnalog = 0b00;
constexpr uint32_t kCnfFloating = 0b01;
constexpr uint32_t kCnfPull = 0b10;
constexpr uint32_t kCnfPushPull = 0b00;
constexpr uint32_t kCnfOpenDrain = 0b01;
constexpr uint32_t kCnfAltPushPull = 0b10;
constexpr uint32_t kCnfAltOpenDrain = 0b11;

// One pin's four configuration bits.
constexpr uint32_t port_config_bits(uint32_t mode, uint32_t cnf) { return ((cnf & 3U) << 2) | (mode & 3U); }

// The four bits for a HAL pin set-up. GPIO_SPEED_FREQ_x are MODE values
// already; an output given no speed gets 2 MHz, since MODE 00 would make it
// an input.
constexpr uint32_t gpio_pin_config(uint32_t mode, uint32_t pull, uint32_t speed) {
  const uint32_t output_mode = (speed & 3U) == 0U ? GPIO_SPEED_FREQ_LOW : (speed & 3U);
  switch (mode) {
    case GPIO_MODE_OUTPUT_PP:
      return port_config_bits(output_mode, kCnfPushPull);
    case GPIO_MODE_OUTPUT_OD:
      return port_config_bits(output_mode, kCnfOpenDrain);
    case GPIO_MODE_AF_PP:
      return port_config_bits(output_mode, kCnfAltPushPull);
    case GPIO_MODE_AF_OD:
      return port_config_bits(output_mode, kCnfAltOpenDrain);
    case GPIO_MODE_ANALOG:
      return port_config_bits(0U, kCnfAnalog);
    default:
      return port_config_bits(0U, pull == GPIO_NOPULL ? kCnfFloating : kCnfPull);
  }
}

// A configuration register (CRL or CRH) with the field of `pin` (0..15; the
// register is the one that holds it) replaced by `config`.
constexpr uint32_t gpio_cr_with_pin(uint32_t cr, uint32_t pin, uint32_t config) {
  const uint32_t shift = (pin % 8U) * 4U;
  return (cr & ~(0xFU << shift)) | ((config & 0xFU) << shift);
}

// BSRR: the low half sets pins, the high half resets them, in one store that
// no interrupt can split (RM0008 §9.2.5).
constexpr uint32_t gpio_bsrr(uint32_t pins, bool high) { return high ? (pins & 0xFFFFU) : ((pins & 0xFFFFU) << 16); }

// -------------------------------------------------------------------- RCC --

// CFGR PLLMUL[3:0] (RM0008 §7.3.2): 0000 is x2 up to 1110 x16; 1111 is x16 too.
constexpr uint32_t pll_multiplier(uint32_t cfgr) {
  const uint32_t field = (cfgr & RCC_CFGR_PLLMULL_Msk) >> RCC_CFGR_PLLMULL_Pos;
  return field >= 14U ? 16U : field + 2U;
}

// SYSCLK as CFGR's switch status SWS[1:0] reports it: HSI, HSE, or the PLL
// fed by HSI/2 or by HSE (halved when PLLXTPRE is set).
constexpr uint32_t sysclk_hz(uint32_t cfgr, uint32_t hse_hz, uint32_t hsi_hz) {
  switch ((cfgr & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos) {
    case RCC_SYSCLKSOURCE_HSE:
      return hse_hz;
    case RCC_SYSCLKSOURCE_PLLCLK: {
      uint32_t input = hsi_hz / 2U;
      if ((cfgr & RCC_CFGR_PLLSRC) != 0U) input = (cfgr & RCC_CFGR_PLLXTPRE) != 0U ? hse_hz / 2U : hse_hz;
      return input * pll_multiplier(cfgr);
    }
    default:
      return hsi_hz;
  }
}

// The switch status SWS that reports `source` (RCC_SYSCLKSOURCE_x) running.
constexpr uint32_t sws_for(uint32_t source) { return (source << RCC_CFGR_SWS_Pos) & RCC_CFGR_SWS_Msk; }

// The PPRE2 field for an APB2 divider given in the PPRE1 position, as the
// RCC_HCLK_DIVx settings are.
constexpr uint32_t ppre2_from_hclk_div(uint32_t divider) { return (divider << 3) & RCC_CFGR_PPRE2_Msk; }

// -------------------------------------------------------------------- ADC --

// CR1 (RM0008 §11.12.2): SCAN, and for discontinuous mode DISCEN with
// DISCNUM[2:0] = conversions per trigger - 1 (1..8).
constexpr uint32_t adc_cr1(const ADC_InitTypeDef& init) {
  uint32_t cr1 = init.ScanConvMode != ADC_SCAN_DISABLE ? ADC_CR1_SCAN : 0U;
  if (init.DiscontinuousConvMode == ENABLE) {
    cr1 |= ADC_CR1_DISCEN | (((init.NbrOfDiscConversion - 1U) & 7U) << ADC_CR1_DISCNUM_Pos);
  }
  return cr1;
}

// CR2 (RM0008 §11.12.3) without ADON: alignment, continuous mode, the
// regular trigger EXTSEL[2:0] and EXTTRIG, without which no trigger (the
// software one, EXTSEL 111, included) starts a regular conversion.
constexpr uint32_t adc_cr2(const ADC_InitTypeDef& init) {
  return (init.DataAlign & ADC_CR2_ALIGN) | (init.ContinuousConvMode == ENABLE ? ADC_CR2_CONT : 0U) |
         (init.ExternalTrigConv & ADC_CR2_EXTSEL_Msk) | ADC_CR2_EXTTRIG;
}

// SQR1 L[3:0] (bits 23:20): ranks in the regular sequence - 1 (1..16).
constexpr uint32_t kAdcSqr1LengthPos = 20U;
constexpr uint32_t kAdcSqr1LengthMsk = 0xFU << kAdcSqr1LengthPos;
constexpr uint32_t adc_sqr1_length(uint32_t ranks) { return ((ranks - 1U) & 0xFU) << kAdcSqr1LengthPos; }

// Where a field of several registers lives: which register and the shift.
enum class AdcRegister : uint8_t { kSQR1, kSQR2, kSQR3, kSMPR1, kSMPR2 };
struct AdcField {
  AdcRegister reg;
  uint32_t shift;
  uint32_t mask;  // unshifted
};

// A rank's channel field (RM0008 §11.12.9-11): five bits per rank, ranks
// 1..6 in SQR3, 7..12 in SQR2, 13..16 in SQR1, each register from bit 0.
constexpr AdcField adc_rank_field(uint32_t rank) {
  const uint32_t index = rank - 1U;
  const AdcRegister reg = index < 6U ? AdcRegister::kSQR3 : index < 12U ? AdcRegister::kSQR2 : AdcRegister::kSQR1;
  return AdcField{reg, (index % 6U) * 5U, 0x1FU};
}

// A channel's sampling-time field SMPx[2:0] (RM0008 §11.12.4-5): channels
// 0..9 in SMPR2, 10..17 in SMPR1, three bits each from bit 0.
constexpr AdcField adc_sample_time_field(uint32_t channel) {
  return channel < 10U ? AdcField{AdcRegister::kSMPR2, channel * 3U, 7U}
                       : AdcField{AdcRegister::kSMPR1, (channel - 10U) * 3U, 7U};
}

constexpr uint32_t field_with(uint32_t reg, const AdcField& field, uint32_t value) {
  return (reg & ~(field.mask << field.shift)) | ((value & field.mask) << field.shift);
}

// Loops of at least one core cycle each that cover the ADC's power-up time
// tSTAB (1 us at most, STM32F103xB datasheet, ADC characteristics) at the given core clock.
constexpr uint32_t kAdcStabilisationUs = 1U;
constexpr uint32_t adc_stabilisation_loops(uint32_t core_hz) { return (core_hz / 1000000U + 1U) * kAdcStabilisationUs; }

// -------------------------------------------------------------------- SPI --

// CR1 (RM0008 §25.5.1) without SPE: master and internal slave select
// (MSTR|SSI), the line mode, frame size, clock polarity and phase, software
// slave management, baud-rate divider BR[2:0], bit order and CRC.
constexpr uint32_t spi_cr1(const SPI_InitTypeDef& init) {
  return (init.Mode & (SPI_CR1_MSTR | SPI_CR1_SSI)) | (init.Direction & (SPI_CR1_RXONLY | SPI_CR1_BIDIMODE)) |
         (init.DataSize & SPI_CR1_DFF) | (init.CLKPolarity & SPI_CR1_CPOL) | (init.CLKPhase & SPI_CR1_CPHA) |
         (init.NSS & SPI_CR1_SSM) | (init.BaudRatePrescaler & SPI_CR1_BR_Msk) | (init.FirstBit & SPI_CR1_LSBFIRST) |
         (init.CRCCalculation != SPI_CRCCALCULATION_DISABLE ? SPI_CR1_CRCEN : 0U);
}

// ------------------------------------------------------------------ USART --

// BRR (RM0008 §27.3.4): USARTDIV = PCLK / (16 x baud) as a fixed-point
// number with four fraction bits, DIV_Mantissa[11:0] in bits 15:4 and
// DIV_Fraction[3:0] below, which is PCLK / baud rounded to the nearest
// whole number. 0 when no divider in 1.0 .. 4095.9375 gives the rate.
constexpr uint32_t usart_brr(uint32_t pclk_hz, uint32_t baud) {
  if (baud == 0U) return 0U;
  const uint32_t remainder = pclk_hz % baud;
  const uint32_t brr = pclk_hz / baud + (remainder >= baud - remainder ? 1U : 0U);  // halves round up
  return (brr < 0x10U || brr > 0xFFFFU) ? 0U : brr;
}

constexpr uint32_t kUsartCr1Ps = 1U << 9;        // parity odd
constexpr uint32_t kUsartCr2StopMsk = 3U << 12;  // STOP[1:0]
constexpr uint32_t kUsartCr3FlowMsk = 3U << 8;   // RTSE, CTSE

// CR1 (RM0008 §27.6.4) without UE: word length M, parity PCE/PS, TE and RE.
constexpr uint32_t usart_cr1(const UART_InitTypeDef& init) {
  return (init.WordLength & USART_CR1_M) | (init.Parity & (USART_CR1_PCE | kUsartCr1Ps)) |
         (init.Mode & (USART_CR1_TE | USART_CR1_RE));
}

// CR2 (§27.6.5): stop bits; LINEN and CLKEN stay clear for plain asynchronous mode.
constexpr uint32_t usart_cr2(const UART_InitTypeDef& init) { return init.StopBits & kUsartCr2StopMsk; }

// CR3 (§27.6.6): hardware flow control; smartcard, half-duplex and IrDA stay off.
constexpr uint32_t usart_cr3(const UART_InitTypeDef& init) { return init.HwFlowCtl & kUsartCr3FlowMsk; }

}  // namespace f1
