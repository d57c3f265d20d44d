// The transmitter's HAL entry points, wrapped at link time (see
// hal_wrap.hpp): every call the firmware makes goes to the HAL call record
// with its arguments as the firmware passed them; the set-up calls go to the
// board's configuration record, and the fault plan's failing calls and
// failing SPI transfers of the HAL record's fault plan answer in place of
// the real ones.
#include <cstdio>
#include <string>

#include "sim/boards/transmitter_board.hpp"

#include "host/hal_wrap.hpp"
#include "stm32f1xx_hal.h"

using host_hal::hex;

namespace {

[[maybe_unused]] const bool g_wrap_f1_frames_named = host_hal::name_wrapper_frames();

std::string port_name(const GPIO_TypeDef* port) {
  const GPIO_TypeDef* const ports[] = {GPIOA, GPIOB, GPIOC, GPIOD, GPIOE};
  for (int i = 0; i < 5; ++i) {
    if (ports[i] == port) return std::string("GPIO") + static_cast<char>('A' + i);
  }
  return "?";
}

std::string adc_name(const ADC_HandleTypeDef* h) { return h == nullptr ? "null" : h->Instance == ADC1 ? "ADC1" : "?"; }
std::string spi_name(const SPI_HandleTypeDef* h) { return h == nullptr ? "null" : h->Instance == SPI2 ? "SPI2" : "?"; }
std::string uart_name(const UART_HandleTypeDef* h) {
  return h == nullptr ? "null" : h->Instance == USART1 ? "USART1" : "?";
}

std::string bytes(const uint8_t* data, uint16_t size) {
  if (data == nullptr) return "null";
  std::string out;
  for (uint16_t i = 0; i < size && i < 8; ++i) out += (i == 0 ? "" : " ") + hex(data[i]);
  if (size > 8) out += " ...";
  return out;
}

std::string osc_request(const RCC_OscInitTypeDef* o) {
  if (o == nullptr) return "HAL_RCC_OscConfig null";
  char text[160];
  std::snprintf(text, sizeof text,
                "HAL_RCC_OscConfig type 0x%X HSE 0x%X prediv 0x%X LSE 0x%X HSI 0x%X trim %u LSI 0x%X PLL %u src 0x%X "
                "mul 0x%X",
                o->OscillatorType, o->HSEState, o->HSEPredivValue, o->LSEState, o->HSIState, o->HSICalibrationValue,
                o->LSIState, o->PLL.PLLState, o->PLL.PLLSource, o->PLL.PLLMUL);
  return text;
}

std::string periph_request(const RCC_PeriphCLKInitTypeDef* p) {
  if (p == nullptr) return "HAL_RCCEx_PeriphCLKConfig null";
  char text[128];
  std::snprintf(text, sizeof text, "HAL_RCCEx_PeriphCLKConfig select 0x%X RTC 0x%X ADC 0x%X USB 0x%X",
                p->PeriphClockSelection, p->RTCClockSelection, p->AdcClockSelection, p->UsbClockSelection);
  return text;
}

std::string gpio_request(const GPIO_TypeDef* port, const GPIO_InitTypeDef* init) {
  char text[40];
  std::snprintf(text, sizeof text, "HAL_GPIO_Init %s 0x%04X", port_name(port).substr(4).c_str(),
                init == nullptr ? 0U : static_cast<unsigned>(init->Pin));
  return text;
}

// A transfer the fault plan makes fail: a time-out lets the whole time-out
// pass on the tick first, as a bus that never signals the byte out does.
// The byte goes to the wire record with its status; nothing reaches the
// panel.
[[gnu::noinline]] std::optional<HAL_StatusTypeDef> planned_failure(const host_hal::HalFaultPlan& plan,
                                                                   std::uint64_t transfer, const uint8_t* data,
                                                                   uint32_t timeout) {
  auto& board = sim::TransmitterBoard::active();
  for (const auto& fault : plan.spi_faults) {
    if (!fault.transfers.matches(transfer)) continue;
    const auto status = static_cast<HAL_StatusTypeDef>(fault.status);
    if (status == HAL_TIMEOUT) board.wait_ticks(timeout);
    board.spi_record_failure(data == nullptr ? 0 : data[0], static_cast<uint8_t>(status));
    return status;
  }
  return std::nullopt;
}

// Counts the transfer; true, with the status in `status`, when the fault plan
// makes it fail. The plan is looked at only when it has SPI faults. (An
// optional status built for every transfer cost a stall: its flag byte was
// stored and at once read back as part of a word.)
[[gnu::always_inline]] inline bool transfer_fails(const uint8_t* data, uint32_t timeout, HAL_StatusTypeDef& status) {
  host_hal::HalRecord& record = host_hal::board_record();
  const std::uint64_t transfer = record.count_spi_transfer();
  if (record.faults().spi_faults.empty()) [[likely]]
    return false;
  const auto failure = planned_failure(record.faults(), transfer, data, timeout);
  if (failure) status = *failure;
  return failure.has_value();
}

}  // namespace

HOST_HAL_FAULTABLE(HAL_Init, host_hal::InitCall::kHalInit, (void), (), return "HAL_Init", return {})

HOST_HAL_FAULTABLE(HAL_RCC_OscConfig, host_hal::InitCall::kOscConfig, (RCC_OscInitTypeDef * o), (o),
                   return osc_request(o), if (o == nullptr) return "null";
                   return "type " + hex(o->OscillatorType) + ", HSE " + hex(o->HSEState) + ", HSI " + hex(o->HSIState) +
                          ", PLL " + std::to_string(o->PLL.PLLState) + " source " + hex(o->PLL.PLLSource) + " mul " +
                          hex(o->PLL.PLLMUL))

HOST_HAL_CLOCK_CONFIG_WRAPPED

HOST_HAL_FAULTABLE(HAL_RCCEx_PeriphCLKConfig, host_hal::InitCall::kPeriphClkConfig, (RCC_PeriphCLKInitTypeDef * p), (p),
                   return periph_request(p), if (p == nullptr) return "null";
                   return "select " + hex(p->PeriphClockSelection) + ", ADC " + hex(p->AdcClockSelection))

HOST_HAL_CONFIGURING(void, HAL_GPIO_Init, (GPIO_TypeDef * port, GPIO_InitTypeDef* init), (port, init),
                     return gpio_request(port, init), if (init == nullptr) return port_name(port) + ", null";
                     return port_name(port) + ", pins " + hex(init->Pin) + ", mode " + hex(init->Mode) + ", pull " +
                            std::to_string(init->Pull) + ", speed " + std::to_string(init->Speed))

HOST_HAL_TRACED(void, HAL_GPIO_WritePin, (GPIO_TypeDef * port, uint16_t pin, GPIO_PinState state), (port, pin, state),
                return port_name(port) + ", " + hex(pin) + ", " + std::to_string(state))

HOST_HAL_FAULTABLE(HAL_ADC_Init, host_hal::InitCall::kAdcInit, (ADC_HandleTypeDef * h), (h), return "HAL_ADC_Init",
                   return adc_name(h))

HOST_HAL_FAULTABLE(HAL_ADC_ConfigChannel, host_hal::InitCall::kAdcConfigChannel,
                   (ADC_HandleTypeDef * h, ADC_ChannelConfTypeDef* c), (h, c), return "HAL_ADC_ConfigChannel",
                   if (c == nullptr) return adc_name(h) + ", null";
                   return adc_name(h) + ", channel " + std::to_string(c->Channel) + ", rank " +
                          std::to_string(c->Rank) + ", sampling " + std::to_string(c->SamplingTime))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_ADC_Start, (ADC_HandleTypeDef * h), (h), return adc_name(h))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_ADC_PollForConversion, (ADC_HandleTypeDef * h, uint32_t timeout), (h, timeout),
                return adc_name(h) + ", " + std::to_string(timeout))

HOST_HAL_TRACED(uint32_t, HAL_ADC_GetValue, (ADC_HandleTypeDef * h), (h), return adc_name(h))

HOST_HAL_TRACED(uint32_t, HAL_ADC_GetState, (ADC_HandleTypeDef * h), (h), return adc_name(h))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_ADC_Stop, (ADC_HandleTypeDef * h), (h), return adc_name(h))

HOST_HAL_FAULTABLE(HAL_SPI_Init, host_hal::InitCall::kSpiInit, (SPI_HandleTypeDef * h), (h), return "HAL_SPI_Init",
                   return spi_name(h) + (h == nullptr ? "" : ", prescaler " + hex(h->Init.BaudRatePrescaler)))

HOST_HAL_WRAP(HAL_StatusTypeDef, HAL_SPI_Transmit,
              (SPI_HandleTypeDef * h, uint8_t* data, uint16_t size, uint32_t timeout), (h, data, size, timeout),
              return spi_name(h) + ", [" + bytes(data, size) + "], " + std::to_string(size) + ", " +
                     std::to_string(timeout),
              if (HAL_StatusTypeDef failure{}; transfer_fails(data, timeout, failure)) return failure)

HOST_HAL_FAULTABLE(HAL_UART_Init, host_hal::InitCall::kUartInit, (UART_HandleTypeDef * h), (h), return "HAL_UART_Init",
                   return uart_name(h) + (h == nullptr ? "" : ", " + std::to_string(h->Init.BaudRate) + " baud"))

HOST_HAL_TRACED(void, HAL_UART_IRQHandler, (UART_HandleTypeDef * h), (h), return uart_name(h))

HOST_HAL_CONFIGURING(void, HAL_NVIC_SetPriority, (IRQn_Type irq, uint32_t preempt, uint32_t sub), (irq, preempt, sub),
                     return "HAL_NVIC_SetPriority " + std::to_string(irq),
                     return std::to_string(irq) + ", " + std::to_string(preempt) + ", " + std::to_string(sub))

HOST_HAL_CONFIGURING(void, HAL_NVIC_EnableIRQ, (IRQn_Type irq), (irq),
                     return "HAL_NVIC_EnableIRQ " + std::to_string(irq), return std::to_string(irq))

HOST_HAL_TRACED(void, HAL_IncTick, (void), (), return {})
