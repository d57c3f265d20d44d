// Host backend of the STM32F1 HAL: the operations the transmitter firmware
// calls, with the HAL's semantics (handle states, statuses, time-outs on the
// HAL tick, Msp call-backs), acting on the simulated transmitter board.
//
// Every operation costs a small fixed CPU time; waits let simulated time pass
// until the hardware is ready or the time-out on the HAL tick expires, so a
// time-out takes its full length in simulated time. Faults chosen in the
// board's fault plan make the named calls fail.
#include <cstdio>
#include <optional>
#include <string>

#include "sim/boards/transmitter_board.hpp"
#include "sim/core/register_file.hpp"
#include "host_hal_support.hpp"
#include "stm32f1xx_hal.h"

using sim::SimTime;
using sim::TransmitterBoard;

namespace {

constexpr uint32_t kPllTimeoutMs = 2;

using host_hal::injected_failure;
using host_hal::wait_until;

TransmitterBoard& board() { return TransmitterBoard::active(); }

void hal_call() { host_hal::call_cost(); }

using host_hal::modify;
using host_hal::wait_rcc;

int port_index(const GPIO_TypeDef* port) {
  // The register blocks stay where they are for the whole run; looking them
  // up once keeps the pin writes of every panel byte cheap.
  static const GPIO_TypeDef* const ports[] = {GPIOA, GPIOB, GPIOC, GPIOD, GPIOE};
  for (int i = 0; i < 5; ++i) {
    if (ports[i] == port) return i;
  }
  return -1;
}

sim::PinSpeed speed_of(uint32_t speed) {
  switch (speed) {
    case GPIO_SPEED_FREQ_LOW:
      return sim::PinSpeed::kLow2MHz;
    case GPIO_SPEED_FREQ_MEDIUM:
      return sim::PinSpeed::kMedium10MHz;
    case GPIO_SPEED_FREQ_HIGH:
      return sim::PinSpeed::kHigh50MHz;
    default:
      return sim::PinSpeed::kNone;
  }
}

sim::PinPull pull_of(uint32_t pull) {
  if (pull == GPIO_PULLUP) return sim::PinPull::kUp;
  if (pull == GPIO_PULLDOWN) return sim::PinPull::kDown;
  return sim::PinPull::kNone;
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------- tick --

HAL_StatusTypeDef HAL_Init(void) {
  hal_call();
  board().trace("HAL_Init");
  if (const auto failure = injected_failure(sim::InitCall::kHalInit)) return *failure;
  FLASH->ACR = FLASH->ACR | FLASH_ACR_PRFTBE;
  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  if (HAL_InitTick(TICK_INT_PRIORITY) != HAL_OK) return HAL_ERROR;
  HAL_MspInit();
  return HAL_OK;
}

// -------------------------------------------------------------------- RCC --

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct) {
  hal_call();
  if (RCC_OscInitStruct == nullptr) return HAL_ERROR;
  {
    const RCC_OscInitTypeDef& o = *RCC_OscInitStruct;
    char text[160];
    std::snprintf(
        text, sizeof text,
        "HAL_RCC_OscConfig type 0x%X HSE 0x%X prediv 0x%X LSE 0x%X HSI 0x%X trim %u LSI 0x%X PLL %u src 0x%X mul 0x%X",
        o.OscillatorType, o.HSEState, o.HSEPredivValue, o.LSEState, o.HSIState, o.HSICalibrationValue, o.LSIState,
        o.PLL.PLLState, o.PLL.PLLSource, o.PLL.PLLMUL);
    board().trace(text);
  }
  if (const auto failure = injected_failure(sim::InitCall::kOscConfig)) return *failure;
  const RCC_OscInitTypeDef& osc = *RCC_OscInitStruct;
  if (const auto status = host_hal::configure_hse_and_hsi(osc, (RCC->CFGR & RCC_CFGR_PLLSRC) != 0); status != HAL_OK) {
    return status;
  }

  if (osc.PLL.PLLState != RCC_PLL_NONE) {
    if (host_hal::system_clock_source() == RCC_SYSCLKSOURCE_PLLCLK)
      return HAL_ERROR;  // cannot retune the PLL that runs the core
    modify(RCC->CR, RCC_CR_PLLON, 0);
    if (wait_rcc([] { return (RCC->CR & RCC_CR_PLLRDY) == 0; }, kPllTimeoutMs) != HAL_OK) return HAL_TIMEOUT;
    if (osc.PLL.PLLState == RCC_PLL_ON) {
      if (osc.PLL.PLLSource == RCC_PLLSOURCE_HSE)
        modify(RCC->CFGR, RCC_CFGR_PLLXTPRE, osc.HSEPredivValue & RCC_CFGR_PLLXTPRE);
      modify(RCC->CFGR, RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL_Msk,
             (osc.PLL.PLLSource & RCC_CFGR_PLLSRC) | (osc.PLL.PLLMUL & RCC_CFGR_PLLMULL_Msk));
      modify(RCC->CR, 0, RCC_CR_PLLON);
      if (wait_rcc([] { return (RCC->CR & RCC_CR_PLLRDY) != 0; }, kPllTimeoutMs) != HAL_OK) return HAL_TIMEOUT;
    }
  }
  return HAL_OK;
}

HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef* PeriphClkInit) {
  hal_call();
  if (PeriphClkInit == nullptr) return HAL_ERROR;
  {
    char text[128];
    std::snprintf(text, sizeof text, "HAL_RCCEx_PeriphCLKConfig select 0x%X RTC 0x%X ADC 0x%X USB 0x%X",
                  PeriphClkInit->PeriphClockSelection, PeriphClkInit->RTCClockSelection,
                  PeriphClkInit->AdcClockSelection, PeriphClkInit->UsbClockSelection);
    board().trace(text);
  }
  if (const auto failure = injected_failure(sim::InitCall::kPeriphClkConfig)) return *failure;
  if (PeriphClkInit->PeriphClockSelection & RCC_PERIPHCLK_ADC) {
    modify(RCC->CFGR, RCC_CFGR_ADCPRE_Msk, PeriphClkInit->AdcClockSelection & RCC_CFGR_ADCPRE_Msk);
  }
  if (PeriphClkInit->PeriphClockSelection & RCC_PERIPHCLK_USB) {
    modify(RCC->CFGR, RCC_CFGR_USBPRE, PeriphClkInit->UsbClockSelection & RCC_CFGR_USBPRE);
  }
  return HAL_OK;
}

uint32_t HAL_RCC_GetSysClockFreq(void) {
  const uint32_t cfgr = RCC->CFGR;
  switch ((cfgr & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos) {
    case RCC_SYSCLKSOURCE_HSE:
      return HSE_VALUE;
    case RCC_SYSCLKSOURCE_PLLCLK: {
      const uint32_t field = (cfgr & RCC_CFGR_PLLMULL_Msk) >> RCC_CFGR_PLLMULL_Pos;
      const uint32_t mul = field >= 14U ? 16U : field + 2U;
      uint32_t input = HSI_VALUE / 2U;
      if (cfgr & RCC_CFGR_PLLSRC) input = (cfgr & RCC_CFGR_PLLXTPRE) ? HSE_VALUE / 2U : HSE_VALUE;
      return input * mul;
    }
    default:
      return HSI_VALUE;
  }
}

// ------------------------------------------------------------------- GPIO --

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init) {
  hal_call();
  const int port = port_index(GPIOx);
  if (port < 0 || GPIO_Init == nullptr) return;
  char text[40];
  std::snprintf(text, sizeof text, "HAL_GPIO_Init %c 0x%04X", 'A' + port, static_cast<unsigned>(GPIO_Init->Pin));
  board().trace(text);
  sim::PinConfig config;
  switch (GPIO_Init->Mode) {
    case GPIO_MODE_OUTPUT_PP:
      config.mode = sim::PinMode::kOutputPushPull;
      break;
    case GPIO_MODE_OUTPUT_OD:
      config.mode = sim::PinMode::kOutputOpenDrain;
      break;
    case GPIO_MODE_AF_PP:
      config.mode = sim::PinMode::kAltPushPull;
      break;
    case GPIO_MODE_AF_OD:
      config.mode = sim::PinMode::kAltOpenDrain;
      break;
    case GPIO_MODE_ANALOG:
      config.mode = sim::PinMode::kAnalog;
      break;
    default:
      config.mode = GPIO_Init->Pull == GPIO_NOPULL ? sim::PinMode::kInputFloating : sim::PinMode::kInputPull;
      break;
  }
  const bool output = config.mode >= sim::PinMode::kOutputPushPull;
  config.speed = output ? speed_of(GPIO_Init->Speed) : sim::PinSpeed::kNone;
  config.pull = config.mode == sim::PinMode::kAnalog ? sim::PinPull::kNone : pull_of(GPIO_Init->Pull);
  for (int pin = 0; pin < 16; ++pin) {
    if (GPIO_Init->Pin & (1U << pin)) board().gpio_configure(port, pin, config);
  }
}

void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
  hal_call();
  const int port = port_index(GPIOx);
  if (port < 0) return;
  board().gpio_write(port, GPIO_Pin, PinState != GPIO_PIN_RESET);
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  hal_call();
  const int port = port_index(GPIOx);
  if (port < 0) return GPIO_PIN_RESET;
  for (int pin = 0; pin < 16; ++pin) {
    if (GPIO_Pin & (1U << pin)) {
      const sim::PinConfig& config = board().pin(port, pin);
      if (config.mode == sim::PinMode::kInputPull)
        return config.pull == sim::PinPull::kUp ? GPIO_PIN_SET : GPIO_PIN_RESET;
      return board().line_level(port, pin) ? GPIO_PIN_SET : GPIO_PIN_RESET;
    }
  }
  return GPIO_PIN_RESET;
}

// -------------------------------------------------------------------- ADC --

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc) {
  hal_call();
  board().trace("HAL_ADC_Init");
  if (hadc == nullptr) return HAL_ERROR;
  if (hadc->State == HAL_ADC_STATE_RESET) {
    hadc->ErrorCode = 0;
    hadc->Lock = HAL_UNLOCKED;
    HAL_ADC_MspInit(hadc);
  }
  if (const auto failure = injected_failure(sim::InitCall::kAdcInit)) {
    hadc->State = HAL_ADC_STATE_ERROR_INTERNAL;
    return *failure;
  }
  if (hadc->Instance != ADC1) {
    board().note("HAL_ADC_Init: only ADC1 is wired on this board");
    hadc->State = HAL_ADC_STATE_ERROR_CONFIG;
    return HAL_ERROR;
  }
  auto& b = board();
  b.adc_power(false);  // configuration happens with the converter off
  auto& setup = b.adc_setup();
  const bool scan = hadc->Init.ScanConvMode != ADC_SCAN_DISABLE;
  setup.ranks = static_cast<uint8_t>(scan ? (hadc->Init.NbrOfConversion == 0 ? 1 : hadc->Init.NbrOfConversion) : 1);
  setup.discontinuous = hadc->Init.DiscontinuousConvMode == ENABLE;
  setup.per_trigger = static_cast<uint8_t>(hadc->Init.NbrOfDiscConversion == 0 ? 1 : hadc->Init.NbrOfDiscConversion);
  setup.left_aligned = hadc->Init.DataAlign == ADC_DATAALIGN_LEFT;
  if (hadc->Init.ContinuousConvMode == ENABLE)
    b.note("HAL_ADC_Init: continuous mode is not modelled; converting once per start");
  hadc->ErrorCode = 0;
  hadc->State = HAL_ADC_STATE_READY;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, ADC_ChannelConfTypeDef* sConfig) {
  hal_call();
  board().trace("HAL_ADC_ConfigChannel");
  if (hadc == nullptr || sConfig == nullptr) return HAL_ERROR;
  if (const auto failure = injected_failure(sim::InitCall::kAdcConfigChannel)) return *failure;
  if (sConfig->Rank < 1 || sConfig->Rank > 16 || sConfig->Channel > 17 || sConfig->SamplingTime > 7) {
    hadc->State = hadc->State | HAL_ADC_STATE_ERROR_CONFIG;
    return HAL_ERROR;
  }
  auto& setup = board().adc_setup();
  setup.sequence[sConfig->Rank - 1] = static_cast<uint8_t>(sConfig->Channel);
  setup.sample_time[sConfig->Channel] = static_cast<uint8_t>(sConfig->SamplingTime);
  return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef* hadc) {
  hal_call();
  if (hadc == nullptr) return HAL_ERROR;
  auto& b = board();
  b.adc_power(true);
  hadc->State = (hadc->State & ~(HAL_ADC_STATE_READY | HAL_ADC_STATE_REG_EOC)) | HAL_ADC_STATE_REG_BUSY;
  hadc->ErrorCode = 0;
  b.adc_software_start();
  return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_PollForConversion(ADC_HandleTypeDef* hadc, uint32_t Timeout) {
  hal_call();
  if (hadc == nullptr) return HAL_ERROR;
  auto& b = board();
  const HAL_StatusTypeDef status =
      wait_until([&] { return b.adc_end_of_conversion(); }, Timeout, [&] { return b.adc_conversion_end(); });
  if (status != HAL_OK) {
    hadc->State = hadc->State | HAL_ADC_STATE_TIMEOUT;
    return HAL_TIMEOUT;
  }
  hadc->State = (hadc->State & ~HAL_ADC_STATE_REG_BUSY) | HAL_ADC_STATE_REG_EOC | HAL_ADC_STATE_READY;
  return HAL_OK;
}

uint32_t HAL_ADC_GetValue(ADC_HandleTypeDef* hadc) {
  hal_call();
  (void)hadc;
  return board().adc_data();
}

uint32_t HAL_ADC_GetState(ADC_HandleTypeDef* hadc) {
  hal_call();
  return hadc == nullptr ? HAL_ADC_STATE_RESET : hadc->State;
}

HAL_StatusTypeDef HAL_ADC_Stop(ADC_HandleTypeDef* hadc) {
  hal_call();
  if (hadc == nullptr) return HAL_ERROR;
  board().adc_power(false);
  hadc->State = (hadc->State & ~HAL_ADC_STATE_REG_BUSY) | HAL_ADC_STATE_READY;
  return HAL_OK;
}

// -------------------------------------------------------------------- SPI --

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi) {
  hal_call();
  board().trace("HAL_SPI_Init");
  if (hspi == nullptr) return HAL_ERROR;
  if (hspi->State == HAL_SPI_STATE_RESET) {
    hspi->Lock = HAL_UNLOCKED;
    HAL_SPI_MspInit(hspi);
  }
  if (const auto failure = injected_failure(sim::InitCall::kSpiInit)) {
    hspi->State = HAL_SPI_STATE_ERROR;
    return *failure;
  }
  hspi->State = HAL_SPI_STATE_BUSY;
  if (hspi->Instance == SPI2) board().spi_prescaler_bits() = hspi->Init.BaudRatePrescaler & SPI_CR1_BR_Msk;
  hspi->ErrorCode = 0;
  hspi->State = HAL_SPI_STATE_READY;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, uint8_t* pData, uint16_t Size, uint32_t Timeout) {
  hal_call();
  auto& b = board();
  const uint64_t transfer = b.spi_transfer_index();
  b.spi_count_transfer();
  if (hspi == nullptr || pData == nullptr || Size == 0U) return HAL_ERROR;
  if (hspi->State != HAL_SPI_STATE_READY) return HAL_BUSY;

  for (const auto& fault : b.faults().spi_faults) {
    if (!fault.transfers.matches(transfer)) continue;
    const auto status = static_cast<HAL_StatusTypeDef>(fault.status);
    if (status == HAL_TIMEOUT) {
      // The bus never signals the byte out: the whole time-out passes.
      host_hal::wait_out(Timeout);
    }
    b.spi_record_failure(pData[0], static_cast<uint8_t>(status));
    return status;
  }
  if (hspi->Instance != SPI2 || !b.spi_clocked()) {
    // An unclocked peripheral never raises TXE.
    if (hspi->Instance == SPI2) b.note("HAL_SPI_Transmit on SPI2 with its clock off");
    host_hal::wait_out(Timeout);
    b.spi_record_failure(pData[0], HAL_TIMEOUT);
    return HAL_TIMEOUT;
  }

  hspi->State = HAL_SPI_STATE_BUSY_TX;
  hspi->pTxBuffPtr = pData;
  hspi->TxXferSize = Size;
  hspi->TxXferCount = Size;
  for (uint16_t i = 0; i < Size; ++i) {
    b.spi_shift_out(pData[i]);
    hspi->TxXferCount = static_cast<uint16_t>(Size - i - 1U);
    b.spend_time(b.spi_byte_time());  // returns once BSY clears
  }
  hspi->State = HAL_SPI_STATE_READY;
  return HAL_OK;
}

// ------------------------------------------------------------------- UART --

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart) {
  hal_call();
  board().trace("HAL_UART_Init");
  if (huart == nullptr) return HAL_ERROR;
  if (huart->gState == HAL_UART_STATE_RESET) {
    huart->Lock = HAL_UNLOCKED;
    HAL_UART_MspInit(huart);
  }
  if (const auto failure = injected_failure(sim::InitCall::kUartInit)) {
    huart->gState = HAL_UART_STATE_ERROR;
    return *failure;
  }
  huart->gState = HAL_UART_STATE_BUSY;
  if (huart->Instance == USART1) {
    if (!board().apb2_clock_on(RCC_APB2ENR_USART1EN)) board().note("HAL_UART_Init on USART1 with its clock off");
    board().usart_baud = huart->Init.BaudRate;
  }
  huart->ErrorCode = 0;
  huart->gState = HAL_UART_STATE_READY;
  huart->RxState = HAL_UART_STATE_READY;
  return HAL_OK;
}

// No receive or transmit interrupt source is ever enabled on this board, so
// there is never an event to service.
void HAL_UART_IRQHandler(UART_HandleTypeDef* huart) {
  (void)huart;
  ++board().usart_irq_services;
}

// ------------------------------------------------- weak Msp call-backs --
// The firmware supplies its own; these let the backend link without them.

__attribute__((weak)) void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc) { (void)hadc; }
__attribute__((weak)) void HAL_SPI_MspInit(SPI_HandleTypeDef* hspi) { (void)hspi; }
__attribute__((weak)) void HAL_UART_MspInit(UART_HandleTypeDef* huart) { (void)huart; }

}  // extern "C"
