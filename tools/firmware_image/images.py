"""What each firmware image must look like: its chip's memory, the vector
table, the interrupt priorities the firmware sets, and the symbols it
defines. The checks in firmware_image.py hold every built image to this."""

from dataclasses import dataclass, field


@dataclass(frozen=True)
class Region:
    origin: int
    length: int

    @property
    def end(self):
        return self.origin + self.length


# Cortex-M system exceptions by vector word (exception number); the words
# not named here (7..10, 13) are reserved and hold 0.
CORE_HANDLERS = {
    1: "Reset_Handler",
    2: "NMI_Handler",
    3: "HardFault_Handler",
    4: "MemManage_Handler",
    5: "BusFault_Handler",
    6: "UsageFault_Handler",
    11: "SVC_Handler",
    12: "DebugMon_Handler",
    14: "PendSV_Handler",
    15: "SysTick_Handler",
}
RESERVED_WORDS = (7, 8, 9, 10, 13)
SYSTICK = 15
FIRST_IRQ = 16


@dataclass(frozen=True)
class Image:
    name: str
    flash: Region
    ram: Region
    device_irqs: int
    stack_size: int
    heap_size: int
    # Handlers of the device interrupts that have their own, by IRQ number;
    # every other IRQ vector holds default_handler.
    irq_handlers: dict
    default_handler: str
    # Priorities the firmware gives, by exception number. The rest keep
    # their reset priority: 0 for configurable exceptions, while NMI (-2)
    # and HardFault (-1) are fixed.
    priorities: dict
    # Bytes the core pushes on exception entry, with the 4-byte padding that
    # keeps the frame 8-byte aligned (CCR.STKALIGN).
    exception_frame: int
    # Objects in RAM by name: size in bytes (None: any), and for .data the
    # initial value as bytes or as the names of the objects whose addresses
    # it holds.
    ram_objects: dict
    initial_values: dict
    # Constant objects in flash: name -> bytes they must hold.
    flash_constants: dict
    functions: tuple = field(default=())
    # Interrupt lines inside the table that the device does not have: their
    # words hold 0.
    reserved_irqs: tuple = field(default=())
    # Whether the core has the FPU, which stays off until SystemInit grants
    # access to it.
    fpu: bool = False
    # Most the image may take of flash (code, constants and initial data)
    # and of RAM (data, bss, heap and stack); 0 leaves the chip's size.
    flash_budget: int = 0
    ram_budget: int = 0

    @property
    def vector_words(self):
        return FIRST_IRQ + self.device_irqs

    @property
    def reserved_words(self):
        return set(RESERVED_WORDS) | {FIRST_IRQ + irq for irq in self.reserved_irqs}

    def handler_at(self, word):
        """The handler the vector word names, or None for the stack word and reserved words."""
        if word in CORE_HANDLERS:
            return CORE_HANDLERS[word]
        if word >= FIRST_IRQ and word not in self.reserved_words:
            return self.irq_handlers.get(word - FIRST_IRQ, self.default_handler)
        return None

    def priority(self, exception):
        if exception == 2:
            return -2
        if exception == 3:
            return -1
        return self.priorities.get(exception, 0)


def u32(*values):
    return b"".join(v.to_bytes(4, "little") for v in values)


USART1_IRQ = 37

TALVIK = Image(
    name="talvik",
    flash=Region(0x08000000, 64 * 1024),
    ram=Region(0x20000000, 20 * 1024),
    device_irqs=43,  # IRQ 0 (WWDG) .. IRQ 42 (USBWakeUp)
    stack_size=1024,
    heap_size=0,
    irq_handlers={USART1_IRQ: "USART1_IRQHandler"},
    default_handler="Default_Handler",
    priorities={SYSTICK: 15, FIRST_IRQ + USART1_IRQ: 0},
    exception_frame=8 * 4 + 4,
    ram_objects={
        "hadc1": None, "hspi2": None, "huart1": None,
        "ABS_OLED_GRAM": 144 * 8,  # 128 visible and 16 off-screen columns, 8 pages
        "Gimbrel_Value": 2 * 4,
        "Gimbrel_ADC_Value_0": None, "Gimbrel_ADC_Value_1": None,
        "P": 2 * 4,
        "SystemCoreClock": 4,
        "uwTick": 4,
    },
    initial_values={
        "P": ("Gimbrel_ADC_Value_0", "Gimbrel_ADC_Value_1"),
        "SystemCoreClock": u32(16_000_000),
    },
    flash_constants={
        "AHBPrescTable": bytes([0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9]),
        "APBPrescTable": bytes([0, 0, 0, 0, 1, 2, 3, 4]),
    },
    functions=(
        "main", "SystemInit", "SystemClock_Config", "Error_Handler",
        "MX_GPIO_Init", "MX_ADC1_Init", "MX_SPI2_Init", "MX_USART1_UART_Init",
        "HAL_MspInit", "HAL_ADC_MspInit", "HAL_SPI_MspInit", "HAL_UART_MspInit",
        "GimbrelInit", "Gimbrel_GetValue", "Gimbrel_ADC_GetValue",
        "Create_OLED", "ABS_OLED_Refresh", "ABS_OLED_DrawPoint",
        "HAL_IncTick", "platform_runtime_start",
    ),
    # What the image took before its display path was made faster; speed
    # has to come within it.
    flash_budget=16_008,  # 15,988 B of code and constants, 20 B of initial data
    ram_budget=2_544,
)

# Exception entry on a core with the FPU: when the interrupted code has a
# floating-point context, the core pushes the extended frame, S0..S15 and
# FPSCR (plus a reserved word) on top of the basic eight words. Lazy
# stacking defers the stores, not the space, so every level counts it.
EXTENDED_EXCEPTION_FRAME = (8 + 18) * 4 + 4

SKELMAR = Image(
    name="skelmar",
    flash=Region(0x08000000, 512 * 1024),
    ram=Region(0x20000000, 128 * 1024),
    device_irqs=86,  # IRQ 0 (WWDG) .. IRQ 85 (SPI5)
    stack_size=1024,
    heap_size=512,
    irq_handlers={},
    default_handler="Default_Handler",
    priorities={SYSTICK: 15},
    exception_frame=EXTENDED_EXCEPTION_FRAME,
    ram_objects={
        "SystemCoreClock": 4,
        "uwTick": 4,
        "uwTickPrio": 4,
        "uwTickFreq": None,
    },
    initial_values={
        "SystemCoreClock": u32(16_000_000),
        "uwTickPrio": u32(16),  # outside 0..15 until the tick is started
        "uwTickFreq": bytes([1]),  # 1 ms per tick; enums take the smallest size on this ABI
    },
    # APBPrescTable is linked only with the bus clock queries, which this
    # firmware does not make.
    flash_constants={
        "AHBPrescTable": bytes([0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9]),
    },
    functions=(
        "main", "SystemInit", "SystemClock_Config", "Error_Handler", "MX_GPIO_Init", "HAL_MspInit",
        "HAL_Init", "HAL_InitTick", "HAL_RCC_OscConfig", "HAL_RCC_ClockConfig", "HAL_RCC_GetSysClockFreq",
        "HAL_IncTick", "platform_runtime_start",
    ),
    # The STM32F411xE's vector table has no line at these positions.
    reserved_irqs=(*range(19, 23), 39, *range(43, 47), 48, *range(52, 56), *range(61, 67), *range(74, 81), 82, 83),
    fpu=True,
)

IMAGES = {image.name: image for image in (TALVIK, SKELMAR)}
