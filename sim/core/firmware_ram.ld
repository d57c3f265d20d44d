/* Host build: gather the firmware's initialised and zero-initialised data
 * (objects of the fw_* libraries) into sections of their own, so the
 * simulated board can put them back to their power-on values, as the
 * run-time start-up does on the chip. */
SECTIONS {
  fw_data : {
    PROVIDE_HIDDEN(__start_fw_data = .);
    *libfw_*.a:*(.data .data.*)
    PROVIDE_HIDDEN(__stop_fw_data = .);
  }
} INSERT AFTER .data;
SECTIONS {
  fw_bss (NOLOAD) : {
    PROVIDE_HIDDEN(__start_fw_bss = .);
    *libfw_*.a:*(.bss .bss.* COMMON)
    PROVIDE_HIDDEN(__stop_fw_bss = .);
  }
} INSERT AFTER .bss;
