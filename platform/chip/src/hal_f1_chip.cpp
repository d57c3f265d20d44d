// Chip backend of the STM32F1 HAL: the operations the transmitter firmware
// calls, at register level on the STM32F103 (RM0008), with the semantics
// the host backend keeps too: Msp call-back first while a handle is in its
// reset state, handle states and statuses, time-outs on the HAL tick.
//
// Clock tree (RM0008 §7.2): HSE and the PLL are started and awaited, flash
// wait states go up before the clock does and down after it, both APB
// dividers stand at /16 across a clock switch so that no bus ever runs
// faster than allowed, then SystemCoreClock follows the new HCLK and the
// tick is restarted on it. GPIO goes through CRL/CRH and BSRR; ADC1 converts
// a regular sequence on software start; SPI2 transmits blocking; USART1
// gets its baud rate from PCLK2. Register values come from the encoders in
// stm32f1_fields.hpp.
#include "chip_support.hpp"
#include "platform_hal.h"
#include "stm32f1_fields.hpp"
#include "stm32f1_layout.hpp"

using chip::modify;
using chip::wait_for;
using chip::wait_since;

namespace {

// ADC_SR flags, all rc_w0: writing 0 clears one, writing 1 leaves it.
constexpr uint32_t kAdcSrFlags = 0x1FU;  // AWD, EOC, JEOC, JSTRT, STRT

// USART_SR receive flags (RM0008 §27.6.1).
constexpr uint32_t kUsartSrPe = 1U << 0;
constexpr uint32_t kUsartSrFe = 1U << 1;
constexpr uint32_t kUsartSrNe = 1U << 2;
constexpr uint32_t kUsartSrOre = 1U << 3;
constexpr uint32_t kUsartSrRxne = 1U << 5;

// What the clock sequences of chip_support.hpp need to know of the F103's RCC.
struct F1Clocks {
  static bool runs_core(uint32_t source) { return (RCC->CFGR & RCC_CFGR_SWS_Msk) == f1::sws_for(source); }
  static bool pll_from_hse() { return (RCC->CFGR & RCC_CFGR_PLLSRC) != 0U; }
  static bool refuses(const RCC_OscInitTypeDef& /*osc*/) { return false; }
  static void hsi_on(uint32_t trim) {
    modify(RCC->CR, RCC_CR_HSITRIM_Msk, RCC_CR_HSION | ((trim << RCC_CR_HSITRIM_Pos) & RCC_CR_HSITRIM_Msk));
  }
  // Source, HSE predivider and multiplier (RM0008 §7.3.2).
  static void configure_pll(const RCC_OscInitTypeDef& osc) {
    uint32_t clear = RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL_Msk;
    uint32_t set = (osc.PLL.PLLSource & RCC_CFGR_PLLSRC) | (osc.PLL.PLLMUL & RCC_CFGR_PLLMULL_Msk);
    if (osc.PLL.PLLSource == RCC_PLLSOURCE_HSE) {
      clear |= RCC_CFGR_PLLXTPRE;
      set |= osc.HSEPredivValue & RCC_CFGR_PLLXTPRE;
    }
    modify(RCC->CFGR, clear, set);
  }
  // The wait states are the caller's to choose: 0 up to 24 MHz, 1 up to
  // 48 MHz, 2 up to 72 MHz (RM0008 §3.3.3).
  static bool refuses(const RCC_ClkInitTypeDef& /*clk*/, uint32_t /*latency*/) { return false; }
  static uint32_t ppre2(uint32_t divider) { return f1::ppre2_from_hclk_div(divider); }
};

// How an Init takes its handle: the Msp call-back sets up clocks and pins
// while the handle is still in its reset state, then the handle is busy
// while the settings go in.
template <typename Handle, typename State>
void take_for_init(Handle* handle, volatile State& state, State reset, State busy, void (*msp_init)(Handle*)) {
  if (state == reset) {
    handle->Lock = HAL_UNLOCKED;
    msp_init(handle);
  }
  state = busy;
}

// A read whose only purpose is its side effect on the peripheral.
void read_to_clear(const platform_reg32_t& reg) {
  const uint32_t value = reg;
  (void)value;
}

platform_reg32_t& adc_register(ADC_TypeDef& adc, f1::AdcRegister reg) {
  switch (reg) {
    case f1::AdcRegister::kSQR1:
      return adc.SQR1;
    case f1::AdcRegister::kSQR2:
      return adc.SQR2;
    case f1::AdcRegister::kSQR3:
      return adc.SQR3;
    case f1::AdcRegister::kSMPR1:
      return adc.SMPR1;
    case f1::AdcRegister::kSMPR2:
      break;
  }
  return adc.SMPR2;
}

void set_adc_field(ADC_TypeDef& adc, const f1::AdcField& field, uint32_t value) {
  platform_reg32_t& reg = adc_register(adc, field.reg);
  reg = f1::field_with(reg, field, value);
}

// After ADON wakes the converter from power-down it needs tSTAB before the
// first conversion. Far shorter than a tick, so counted in core cycles.
void wait_adc_stabilisation() {
  for (uint32_t loop = f1::adc_stabilisation_loops(SystemCoreClock); loop > 0U; --loop) {
    __NOP();
  }
}

// The SPI transmit's slow and common steps. Every wait counts from the
// call's `start` tick.

// The status register's `mask` bits read `want`.
struct SpiStatusIs {
  const platform_reg32_t& sr;
  uint32_t mask;
  uint32_t want;
  bool operator()() const { return (sr & mask) == want; }
};

// The last frame has left the shift register: TXE set (nothing waits in the
// buffer) and BSY clear. Once so it stays so until DR is written again, so
// one look at both is the same as waiting for TXE, then for BSY.
constexpr uint32_t kSpiEndMask = SPI_SR_TXE | SPI_SR_BSY;
constexpr uint32_t kSpiEnd = SPI_SR_TXE;

// Polls of the frame's end before the tick is consulted. A byte at the
// board's 18 MHz clock is 32 core cycles, a handful of polls; 64 cover it many
// times over. A slower clock or a stalled bus goes on in the tick-bounded
// wait, so this decides only when the tick is first read.
constexpr uint32_t kFramePolls = 64U;

// The last frame is out: the byte that came back in is dropped, with the
// overrun it may have left (a DR read, then an SR read; RM0008 §25.4.7).
// `status` is SR as last read, with the frame over: nothing is received
// after it, so an overrun not flagged there is not there, and the SR read of
// the clear sequence is left out.
HAL_StatusTypeDef spi_done(SPI_HandleTypeDef* hspi, uint32_t status = SPI_SR_OVR) {
  SPI_TypeDef& spi = *hspi->Instance;
  read_to_clear(spi.DR);
  if ((status & SPI_SR_OVR) != 0U) read_to_clear(spi.SR);
  hspi->State = HAL_SPI_STATE_READY;
  return HAL_OK;
}

// Waits, against the tick, for the end of the last frame.
[[gnu::noinline]] HAL_StatusTypeDef spi_finish(SPI_HandleTypeDef* hspi, uint32_t start, uint32_t timeout) {
  if (wait_since(start, timeout, SpiStatusIs{hspi->Instance->SR, kSpiEndMask, kSpiEnd}) == HAL_OK) {
    return spi_done(hspi);
  }
  hspi->State = HAL_SPI_STATE_READY;
  return HAL_TIMEOUT;
}

// Any transfer but one 8-bit frame into an empty buffer of an enabled SPI:
// the peripheral enabled if it is not yet (it is by the first transfer),
// each frame (8 or 16 bits as DFF says) into DR once TXE is set, the handle's
// pointer and count following it, then the end of the last frame.
[[gnu::noinline]] HAL_StatusTypeDef spi_send_frames(SPI_HandleTypeDef* hspi, uint8_t* data, uint16_t size,
                                                    uint32_t timeout) {
  const uint32_t start = uwTick;  // the call began a few cycles ago, with nothing to wait for
  SPI_TypeDef& spi = *hspi->Instance;
  const uint32_t cr1 = spi.CR1;
  if ((cr1 & SPI_CR1_SPE) == 0U) spi.CR1 = cr1 | SPI_CR1_SPE;
  const bool wide = (cr1 & SPI_CR1_DFF) != 0U;
  hspi->ErrorCode = 0U;
  hspi->pTxBuffPtr = data;
  hspi->TxXferSize = size;
  hspi->TxXferCount = size;
  while (hspi->TxXferCount > 0U) {
    if (wait_since(start, timeout, SpiStatusIs{spi.SR, SPI_SR_TXE, SPI_SR_TXE}) != HAL_OK) {
      hspi->State = HAL_SPI_STATE_READY;
      return HAL_TIMEOUT;
    }
    if (wide) {
      spi.DR = static_cast<uint32_t>(hspi->pTxBuffPtr[0]) | (static_cast<uint32_t>(hspi->pTxBuffPtr[1]) << 8);
      hspi->pTxBuffPtr += 2;
    } else {
      spi.DR = *hspi->pTxBuffPtr;
      hspi->pTxBuffPtr += 1;
    }
    hspi->TxXferCount = static_cast<uint16_t>(hspi->TxXferCount - 1U);
  }
  return spi_finish(hspi, start, timeout);
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------- tick --

HAL_StatusTypeDef HAL_Init(void) {
  FLASH->ACR = FLASH->ACR | FLASH_ACR_PRFTBE;
  return chip::start_tick_and_msp();
}

// -------------------------------------------------------------------- RCC --

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct) {
  return chip::configure_oscillators<F1Clocks>(RCC_OscInitStruct);
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency) {
  return chip::configure_bus_clocks<F1Clocks>(RCC_ClkInitStruct, FLatency);
}

// The RTC clock source sits in the backup domain, which this board leaves alone.
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef* PeriphClkInit) {
  if (PeriphClkInit == nullptr) return HAL_ERROR;
  if ((PeriphClkInit->PeriphClockSelection & RCC_PERIPHCLK_ADC) != 0U) {
    modify(RCC->CFGR, RCC_CFGR_ADCPRE_Msk, PeriphClkInit->AdcClockSelection & RCC_CFGR_ADCPRE_Msk);
  }
  if ((PeriphClkInit->PeriphClockSelection & RCC_PERIPHCLK_USB) != 0U) {
    modify(RCC->CFGR, RCC_CFGR_USBPRE, PeriphClkInit->UsbClockSelection & RCC_CFGR_USBPRE);
  }
  return HAL_OK;
}

uint32_t HAL_RCC_GetSysClockFreq(void) { return f1::sysclk_hz(RCC->CFGR, HSE_VALUE, HSI_VALUE); }

// ------------------------------------------------------------------- GPIO --

// Every pin of the mask gets the same set-up; each configuration register is
// written once. An input with a pull takes its direction from the output
// latch (1 up, 0 down; RM0008 Table 20), which is set before the pin
// switches over.
void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init) {
  if (GPIOx == nullptr || GPIO_Init == nullptr) return;
  const uint32_t pins = GPIO_Init->Pin & 0xFFFFU;
  const uint32_t config = f1::gpio_pin_config(GPIO_Init->Mode, GPIO_Init->Pull, GPIO_Init->Speed);
  if (GPIO_Init->Mode == GPIO_MODE_INPUT && GPIO_Init->Pull != GPIO_NOPULL) {
    GPIOx->BSRR = f1::gpio_bsrr(pins, GPIO_Init->Pull == GPIO_PULLUP);
  }
  uint32_t crl = GPIOx->CRL;
  uint32_t crh = GPIOx->CRH;
  for (uint32_t pin = 0; pin < 16U; ++pin) {
    if ((pins & (1U << pin)) == 0U) continue;
    if (pin < 8U) {
      crl = f1::gpio_cr_with_pin(crl, pin, config);
    } else {
      crh = f1::gpio_cr_with_pin(crh, pin, config);
    }
  }
  if ((pins & 0x00FFU) != 0U) GPIOx->CRL = crl;
  if ((pins & 0xFF00U) != 0U) GPIOx->CRH = crh;
}

// One store to BSRR: the new level is on the pin when the call returns.
void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
  GPIOx->BSRR = f1::gpio_bsrr(GPIO_Pin, PinState != GPIO_PIN_RESET);
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  return (GPIOx->IDR & GPIO_Pin) != 0U ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

// -------------------------------------------------------------------- ADC --

// Configuration happens with the converter off (ADON clear): with ADON set,
// a CR2 store that writes ADON = 1 again would start a conversion
// (RM0008 §11.12.3).
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc) {
  if (hadc == nullptr) return HAL_ERROR;
  if (hadc->State == HAL_ADC_STATE_RESET) {
    hadc->ErrorCode = 0U;
    hadc->Lock = HAL_UNLOCKED;
    HAL_ADC_MspInit(hadc);
  }
  const ADC_InitTypeDef& init = hadc->Init;
  const bool scan = init.ScanConvMode != ADC_SCAN_DISABLE;
  const uint32_t ranks = scan ? init.NbrOfConversion : 1U;
  const bool discontinuous = init.DiscontinuousConvMode == ENABLE;
  const bool per_trigger_fits = init.NbrOfDiscConversion >= 1U && init.NbrOfDiscConversion <= 8U;
  if (hadc->Instance != ADC1 || ranks < 1U || ranks > 16U || (discontinuous && !per_trigger_fits)) {
    hadc->State = HAL_ADC_STATE_ERROR_CONFIG;
    return HAL_ERROR;
  }

  ADC_TypeDef& adc = *hadc->Instance;
  modify(adc.CR2, ADC_CR2_ADON, 0U);
  adc.CR1 = f1::adc_cr1(init);
  adc.CR2 = f1::adc_cr2(init);
  modify(adc.SQR1, f1::kAdcSqr1LengthMsk, f1::adc_sqr1_length(ranks));
  hadc->ErrorCode = 0U;
  hadc->State = HAL_ADC_STATE_READY;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, ADC_ChannelConfTypeDef* sConfig) {
  if (hadc == nullptr || sConfig == nullptr || hadc->Instance != ADC1) return HAL_ERROR;
  if (sConfig->Rank < 1U || sConfig->Rank > 16U || sConfig->Channel > 17U || sConfig->SamplingTime > 7U) {
    hadc->State = hadc->State | HAL_ADC_STATE_ERROR_CONFIG;
    return HAL_ERROR;
  }
  ADC_TypeDef& adc = *hadc->Instance;
  set_adc_field(adc, f1::adc_rank_field(sConfig->Rank), sConfig->Channel);
  set_adc_field(adc, f1::adc_sample_time_field(sConfig->Channel), sConfig->SamplingTime);
  return HAL_OK;
}

// Powers the converter up when it is off, then starts the regular group by
// software: in discontinuous mode that converts the next sub-group of the
// sequence (here one rank), starting over at rank 1 after the last.
HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef* hadc) {
  if (hadc == nullptr) return HAL_ERROR;
  ADC_TypeDef& adc = *hadc->Instance;
  if ((adc.CR2 & ADC_CR2_ADON) == 0U) {
    adc.CR2 = adc.CR2 | ADC_CR2_ADON;
    wait_adc_stabilisation();
  }
  hadc->State = (hadc->State & ~(HAL_ADC_STATE_READY | HAL_ADC_STATE_REG_EOC)) | HAL_ADC_STATE_REG_BUSY;
  hadc->ErrorCode = 0U;
  // An end of conversion left from earlier must not end the wait for this one.
  adc.SR = kAdcSrFlags & ~(ADC_SR_EOC | ADC_SR_STRT);
  // SWSTART changes in this store, so the ADON = 1 it writes again starts nothing by itself.
  if ((adc.CR2 & ADC_CR2_EXTSEL_Msk) == ADC_SOFTWARE_START) adc.CR2 = adc.CR2 | ADC_CR2_SWSTART;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_PollForConversion(ADC_HandleTypeDef* hadc, uint32_t Timeout) {
  if (hadc == nullptr) return HAL_ERROR;
  ADC_TypeDef& adc = *hadc->Instance;
  if (wait_for(Timeout, [&adc] { return (adc.SR & ADC_SR_EOC) != 0U; }) != HAL_OK) {
    hadc->State = hadc->State | HAL_ADC_STATE_TIMEOUT;
    return HAL_TIMEOUT;
  }
  adc.SR = kAdcSrFlags & ~ADC_SR_STRT;  // EOC stays until the result is read
  hadc->State = (hadc->State & ~HAL_ADC_STATE_REG_BUSY) | HAL_ADC_STATE_REG_EOC | HAL_ADC_STATE_READY;
  return HAL_OK;
}

// The regular data (DR bits 15:0); reading it clears EOC.
uint32_t HAL_ADC_GetValue(ADC_HandleTypeDef* hadc) { return hadc->Instance->DR & 0xFFFFU; }

uint32_t HAL_ADC_GetState(ADC_HandleTypeDef* hadc) { return hadc == nullptr ? HAL_ADC_STATE_RESET : hadc->State; }

// Clearing ADON stops any conversion and powers the converter down.
HAL_StatusTypeDef HAL_ADC_Stop(ADC_HandleTypeDef* hadc) {
  if (hadc == nullptr) return HAL_ERROR;
  modify(hadc->Instance->CR2, ADC_CR2_ADON, 0U);
  hadc->State = (hadc->State & ~HAL_ADC_STATE_REG_BUSY) | HAL_ADC_STATE_READY;
  return HAL_OK;
}

// -------------------------------------------------------------------- SPI --

// Settings change only while the peripheral is disabled (RM0008 §25.3.3);
// it is enabled by the first transfer. CR2 stays clear: no interrupts, no
// DMA, no slave-select output (software slave management).
HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi) {
  if (hspi == nullptr) return HAL_ERROR;
  take_for_init(hspi, hspi->State, HAL_SPI_STATE_RESET, HAL_SPI_STATE_BUSY, HAL_SPI_MspInit);
  SPI_TypeDef& spi = *hspi->Instance;
  modify(spi.CR1, SPI_CR1_SPE, 0U);
  spi.CR1 = f1::spi_cr1(hspi->Init);
  spi.CR2 = 0U;
  if (hspi->Init.CRCCalculation != SPI_CRCCALCULATION_DISABLE) spi.CRCPR = hspi->Init.CRCPolynomial & 0xFFFFU;
  hspi->ErrorCode = 0U;
  hspi->State = HAL_SPI_STATE_READY;
  return HAL_OK;
}

// Blocking transmit: each frame goes into DR once TXE shows the buffer
// empty; the call returns only when the last frame has left the shift
// register (TXE set, then BSY clear; RM0008 §25.3.9), so the caller may
// change a select or data/command line right after. The time-out covers the
// whole call. In full-duplex mode every frame sent also arrives in the
// receive buffer; nothing reads it, so the overrun it leaves is cleared
// (a DR read, then an SR read; RM0008 §25.4.7).
//
// The panel driver sends one byte per call, a thousand times per frame, so
// a single 8-bit frame with the buffer already empty takes a short path: the
// byte goes into DR at once, the handle is written while it shifts out, and
// the end of the frame is polled without the tick for as long as a byte can
// take at the board's clock. Only a frame that takes longer than that (a
// slower clock, a stalled bus) goes on to the tick-bounded wait, which keeps
// the time-out as it was.
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, uint8_t* pData, uint16_t Size, uint32_t Timeout) {
  if (hspi == nullptr || pData == nullptr || Size == 0U) [[unlikely]] {
    return HAL_ERROR;
  }
  if (hspi->State != HAL_SPI_STATE_READY) [[unlikely]] {
    return HAL_BUSY;
  }

  hspi->State = HAL_SPI_STATE_BUSY_TX;
  SPI_TypeDef& spi = *hspi->Instance;
  if (Size != 1U || (spi.CR1 & (SPI_CR1_SPE | SPI_CR1_DFF)) != SPI_CR1_SPE || (spi.SR & SPI_SR_TXE) == 0U)
      [[unlikely]] {
    return spi_send_frames(hspi, pData, Size, Timeout);
  }

  spi.DR = *pData;
  hspi->ErrorCode = 0U;
  hspi->pTxBuffPtr = pData + 1;
  hspi->TxXferSize = 1U;
  hspi->TxXferCount = 0U;
  if (Timeout != 0U) [[likely]] {
    const chip::Polling polling;
    for (uint32_t polls = kFramePolls; polls != 0U; --polls) {
      const uint32_t status = spi.SR;
      if ((status & kSpiEndMask) == kSpiEnd) return spi_done(hspi, status);
    }
  }
  // The time-out counts from here: the call began a few microseconds ago at
  // most, far less than a tick.
  return spi_finish(hspi, uwTick, Timeout);
}

// ------------------------------------------------------------------- UART --

// USART1 hangs on APB2, the others on APB1 (RM0008 §3.1). The settings go in
// with UE clear; UE is set last. A baud rate no divider can give is an error.
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart) {
  if (huart == nullptr) return HAL_ERROR;
  take_for_init(huart, huart->gState, HAL_UART_STATE_RESET, HAL_UART_STATE_BUSY, HAL_UART_MspInit);
  const uint32_t pclk = huart->Instance == USART1 ? HAL_RCC_GetPCLK2Freq() : HAL_RCC_GetPCLK1Freq();
  const uint32_t brr = f1::usart_brr(pclk, huart->Init.BaudRate);
  if (brr == 0U) {
    huart->gState = HAL_UART_STATE_ERROR;
    return HAL_ERROR;
  }
  USART_TypeDef& usart = *huart->Instance;
  modify(usart.CR1, USART_CR1_UE, 0U);
  usart.CR2 = f1::usart_cr2(huart->Init);
  usart.CR3 = f1::usart_cr3(huart->Init);
  usart.BRR = brr;
  usart.CR1 = f1::usart_cr1(huart->Init) | USART_CR1_UE;
  huart->ErrorCode = 0U;
  huart->gState = HAL_UART_STATE_READY;
  huart->RxState = HAL_UART_STATE_READY;
  return HAL_OK;
}

// No interrupt source of the USART is enabled on this board, so this runs
// only if one is enabled some day. Nothing receives, so whatever arrived is
// dropped: reading SR then DR clears RXNE and the receive errors, and the
// line does not interrupt again at once (RM0008 §27.6.1).
void HAL_UART_IRQHandler(UART_HandleTypeDef* huart) {
  if (huart == nullptr) return;
  USART_TypeDef& usart = *huart->Instance;
  if ((usart.SR & (kUsartSrRxne | kUsartSrOre | kUsartSrNe | kUsartSrFe | kUsartSrPe)) != 0U) read_to_clear(usart.DR);
}

// ------------------------------------------------- weak Msp call-backs --
// The firmware supplies its own; these let the backend link without them.

__attribute__((weak)) void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc) { (void)hadc; }
__attribute__((weak)) void HAL_SPI_MspInit(SPI_HandleTypeDef* hspi) { (void)hspi; }
__attribute__((weak)) void HAL_UART_MspInit(UART_HandleTypeDef* huart) { (void)huart; }

}  // extern "C"
