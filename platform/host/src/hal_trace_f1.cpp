// The transmitter's HAL entry points, wrapped at link time for the HAL call
// record (see hal_trace.hpp): every call the firmware makes, with its
// arguments as the firmware passed them.
#include <string>

#include "hal_trace.hpp"
#include "stm32f1xx_hal.h"

using host_hal::hex;

namespace {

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

}  // namespace

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_Init, (void), (), return {})

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_RCC_OscConfig, (RCC_OscInitTypeDef * o), (o), if (o == nullptr) return "null";
                return "type " + hex(o->OscillatorType) + ", HSE " + hex(o->HSEState) + ", HSI " + hex(o->HSIState) +
                       ", PLL " + std::to_string(o->PLL.PLLState) + " source " + hex(o->PLL.PLLSource) + " mul " +
                       hex(o->PLL.PLLMUL))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_RCC_ClockConfig, (RCC_ClkInitTypeDef * c, uint32_t latency), (c, latency),
                if (c == nullptr) return "null";
                return "type " + hex(c->ClockType) + ", SYSCLK " + std::to_string(c->SYSCLKSource) + ", AHB " +
                       hex(c->AHBCLKDivider) + ", APB1 " + hex(c->APB1CLKDivider) + ", APB2 " + hex(c->APB2CLKDivider) +
                       ", latency " + std::to_string(latency))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_RCCEx_PeriphCLKConfig, (RCC_PeriphCLKInitTypeDef * p), (p),
                if (p == nullptr) return "null";
                return "select " + hex(p->PeriphClockSelection) + ", ADC " + hex(p->AdcClockSelection))

HOST_HAL_TRACED(void, HAL_GPIO_Init, (GPIO_TypeDef * port, GPIO_InitTypeDef* init), (port, init),
                if (init == nullptr) return port_name(port) + ", null";
                return port_name(port) + ", pins " + hex(init->Pin) + ", mode " + hex(init->Mode) + ", pull " +
                       std::to_string(init->Pull) + ", speed " + std::to_string(init->Speed))

HOST_HAL_TRACED(void, HAL_GPIO_WritePin, (GPIO_TypeDef * port, uint16_t pin, GPIO_PinState state), (port, pin, state),
                return port_name(port) + ", " + hex(pin) + ", " + std::to_string(state))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_ADC_Init, (ADC_HandleTypeDef * h), (h), return adc_name(h))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_ADC_ConfigChannel, (ADC_HandleTypeDef * h, ADC_ChannelConfTypeDef* c), (h, c),
                if (c == nullptr) return adc_name(h) + ", null";
                return adc_name(h) + ", channel " + std::to_string(c->Channel) + ", rank " + std::to_string(c->Rank) +
                       ", sampling " + std::to_string(c->SamplingTime))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_ADC_Start, (ADC_HandleTypeDef * h), (h), return adc_name(h))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_ADC_PollForConversion, (ADC_HandleTypeDef * h, uint32_t timeout), (h, timeout),
                return adc_name(h) + ", " + std::to_string(timeout))

HOST_HAL_TRACED(uint32_t, HAL_ADC_GetValue, (ADC_HandleTypeDef * h), (h), return adc_name(h))

HOST_HAL_TRACED(uint32_t, HAL_ADC_GetState, (ADC_HandleTypeDef * h), (h), return adc_name(h))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_ADC_Stop, (ADC_HandleTypeDef * h), (h), return adc_name(h))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_SPI_Init, (SPI_HandleTypeDef * h), (h),
                return spi_name(h) + (h == nullptr ? "" : ", prescaler " + hex(h->Init.BaudRatePrescaler)))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_SPI_Transmit,
                (SPI_HandleTypeDef * h, uint8_t* data, uint16_t size, uint32_t timeout), (h, data, size, timeout),
                return spi_name(h) + ", [" + bytes(data, size) + "], " + std::to_string(size) + ", " +
                       std::to_string(timeout))

HOST_HAL_TRACED(HAL_StatusTypeDef, HAL_UART_Init, (UART_HandleTypeDef * h), (h),
                return uart_name(h) + (h == nullptr ? "" : ", " + std::to_string(h->Init.BaudRate) + " baud"))

HOST_HAL_TRACED(void, HAL_UART_IRQHandler, (UART_HandleTypeDef * h), (h), return uart_name(h))

HOST_HAL_TRACED(void, HAL_NVIC_SetPriority, (IRQn_Type irq, uint32_t preempt, uint32_t sub), (irq, preempt, sub),
                return std::to_string(irq) + ", " + std::to_string(preempt) + ", " + std::to_string(sub))

HOST_HAL_TRACED(void, HAL_NVIC_EnableIRQ, (IRQn_Type irq), (irq), return std::to_string(irq))

HOST_HAL_TRACED(void, HAL_IncTick, (void), (), return {})
