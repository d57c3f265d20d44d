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

# Both parts put flash and SRAM at the same addresses; only the sizes differ.
FLASH_ORIGIN = 0x08000000
SRAM_ORIGIN = 0x20000000

# Bytes the core pushes on exception entry, with the 4-byte padding that
# keeps the frame 8-byte aligned (CCR.STKALIGN): eight words, and on a core
# with the FPU, when the interrupted code has a floating-point context, the
# extended frame, S0..S15 and FPSCR (plus a reserved word) on top. Lazy
# stacking defers the stores, not the space, so every level counts it.
BASIC_EXCEPTION_FRAME = 8 * 4 + 4
EXTENDED_EXCEPTION_FRAME = (8 + 18) * 4 + 4


def u32(*values):
    return b"".join(v.to_bytes(4, "little") for v in values)


# The HAL's clock globals, in both images: the core clock, 16 MHz in the
# image until the clock configuration sets it, and the millisecond tick.
HAL_RAM_OBJECTS = {"SystemCoreClock": 4, "uwTick": 4}
HAL_INITIAL_VALUES = {"SystemCoreClock": u32(16_000_000)}

# What start-up and the HAL tick need on either board: the reset path into
# main, the clock and pin bring-up, the error stop.
START_UP_FUNCTIONS = (
    "main", "SystemInit", "SystemClock_Config", "Error_Handler", "MX_GPIO_Init", "HAL_MspInit",
    "HAL_IncTick", "platform_runtime_start",
)

# The HAL's AHB prescaler shifts, as both families' system modules give them.
AHB_PRESC_TABLE = bytes([0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9])


@dataclass(frozen=True, kw_only=True)
class Chip:
    """What the part fixes: its memories, its interrupt lines and its core."""
    flash_kib: int
    ram_kib: int
    device_irqs: int
    # Interrupt lines inside the table that the device does not have: their
    # words hold 0.
    reserved_irqs: tuple = ()
    # Whether the core has the FPU, which stays off until SystemInit grants
    # access to it.
    fpu: bool = False


STM32F103XB = Chip(flash_kib=64, ram_kib=20, device_irqs=43)  # IRQ 0 (WWDG) .. IRQ 42 (USBWakeUp)

STM32F411XE = Chip(
    flash_kib=512,
    ram_kib=128,
    device_irqs=86,  # IRQ 0 (WWDG) .. IRQ 85 (SPI5)
    # The STM32F411xE's vector table has no line at these positions.
    reserved_irqs=(*range(19, 23), 39, *range(43, 47), 48, *range(52, 56), *range(61, 67), *range(74, 81), 82, 83),
    fpu=True,
)


@dataclass(frozen=True, kw_only=True)
class Image:
    """One board's image. The defaults are what both boards share: a
    1024-byte stack, the start-up module's Default_Handler in every IRQ
    vector without a handler of its own, and SysTick at the lowest
    priority."""
    name: str
    chip: Chip
    stack_size: int = 1024
    heap_size: int
    # Handlers of the device interrupts that have their own, by IRQ number;
    # every other IRQ vector holds default_handler.
    irq_handlers: dict = field(default_factory=dict)
    default_handler: str = "Default_Handler"
    # Priorities the firmware gives, by exception number, beyond SysTick's
    # 15. The rest keep their reset priority: 0 for configurable
    # exceptions, while NMI (-2) and HardFault (-1) are fixed.
    irq_priorities: dict = field(default_factory=dict)
    # Objects in RAM by name beyond the HAL's clock globals: size in bytes
    # (None: any), and for .data the initial value as bytes or as the names
    # of the objects whose addresses it holds.
    board_ram_objects: dict
    board_initial_values: dict
    # Constant objects in flash: name -> bytes they must hold.
    flash_constants: dict
    # Functions the image defines beyond START_UP_FUNCTIONS.
    board_functions: tuple = field(default=())
    # Most the image may take of flash (code, constants and initial data)
    # and of RAM (data, bss, heap and stack); 0 leaves the chip's size.
    flash_budget: int = 0
    ram_budget: int = 0

    @property
    def flash(self):
        return Region(FLASH_ORIGIN, self.chip.flash_kib * 1024)

    @property
    def ram(self):
        return Region(SRAM_ORIGIN, self.chip.ram_kib * 1024)

    @property
    def fpu(self):
        return self.chip.fpu

    @property
    def exception_frame(self):
        return EXTENDED_EXCEPTION_FRAME if self.fpu else BASIC_EXCEPTION_FRAME

    @property
    def ram_objects(self):
        return {**HAL_RAM_OBJECTS, **self.board_ram_objects}

    @property
    def initial_values(self):
        return {**HAL_INITIAL_VALUES, **self.board_initial_values}

    @property
    def functions(self):
        return START_UP_FUNCTIONS + self.board_functions

    @property
    def priorities(self):
        return {SYSTICK: 15, **self.irq_priorities}

    @property
    def vector_words(self):
        return FIRST_IRQ + self.chip.device_irqs

    @property
    def reserved_words(self):
        return set(RESERVED_WORDS) | {FIRST_IRQ + irq for irq in self.chip.reserved_irqs}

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


USART1_IRQ = 37

TALVIK = Image(
    name="talvik",
    chip=STM32F103XB,
    heap_size=0,
    irq_handlers={USART1_IRQ: "USART1_IRQHandler"},
    irq_priorities={FIRST_IRQ + USART1_IRQ: 0},
    board_ram_objects={
        "hadc1": None, "hspi2": None, "huart1": None,
        "ABS_OLED_GRAM": 144 * 8,  # 128 visible and 16 off-screen columns, 8 pages
        "Gimbrel_Value": 2 * 4,
        "Gimbrel_ADC_Value_0": None, "Gimbrel_ADC_Value_1": None,
        "P": 2 * 4,
    },
    board_initial_values={
        "P": ("Gimbrel_ADC_Value_0", "Gimbrel_ADC_Value_1"),
    },
    flash_constants={
        "AHBPrescTable": AHB_PRESC_TABLE,
        "APBPrescTable": bytes([0, 0, 0, 0, 1, 2, 3, 4]),
    },
    board_functions=(
        "MX_ADC1_Init", "MX_SPI2_Init", "MX_USART1_UART_Init",
        "HAL_ADC_MspInit", "HAL_SPI_MspInit", "HAL_UART_MspInit",
        "GimbrelInit", "Gimbrel_GetValue", "Gimbrel_ADC_GetValue",
        "Create_OLED", "ABS_OLED_Refresh", "ABS_OLED_DrawPoint",
    ),
    # What the image took before its display path was made faster; speed
    # has to come within it.
    flash_budget=16_008,  # 15,988 B of code and constants, 20 B of initial data
    ram_budget=2_544,
)

SKELMAR = Image(
    name="skelmar",
    chip=STM32F411XE,
    heap_size=512,
    board_ram_objects={
        "uwTickPrio": 4,
        "uwTickFreq": None,
    },
    board_initial_values={
        "uwTickPrio": u32(16),  # outside 0..15 until the tick is started
        "uwTickFreq": bytes([1]),  # 1 ms per tick; enums take the smallest size on this ABI
    },
    # APBPrescTable is linked only with the bus clock queries, which this
    # firmware does not make.
    flash_constants={
        "AHBPrescTable": AHB_PRESC_TABLE,
    },
    board_functions=(
        "HAL_Init", "HAL_InitTick", "HAL_RCC_OscConfig", "HAL_RCC_ClockConfig", "HAL_RCC_GetSysClockFreq",
    ),
)

IMAGES = {image.name: image for image in (TALVIK, SKELMAR)}
