/* The session library for callers in C, and for the browser's page through
 * WebAssembly: the transmitter firmware's host build on its simulated board.
 *
 * Plain types only; nothing is thrown across. Commands go in (power on, run,
 * move the stick, inject a fault); a frame, wire events and texts come out.
 * A call that fails returns RC_SESSION_BAD_INPUT or RC_SESSION_REFUSED and
 * leaves the reason in rc_session_error(). Texts returned stay valid until
 * the next call on the same session.
 *
 * Faults are named as on the command line, without the dashes:
 *   "crystal-missing" (value ignored), "adc-stall" "9:0+", "spi-stall" "12",
 *   "spi-fault" "3/2=error", "fail-init" "osc=timeout".
 * rc_session_set_fault() gives the board a fault from its next power-on;
 * rc_session_inject() gives the running board one whose patterns count from
 * now on.
 *
 * In WebAssembly the firmware runs on a fiber that Asyncify switches to:
 * a call that runs the firmware (power-on, running, a scenario) returns to
 * JavaScript before its value is known, so a page reads the outcome after
 * the call instead: rc_session_passes(), rc_session_error() (empty when the
 * call succeeded) and rc_session_outcome(). C callers get the values as
 * written. */
#ifndef RC_SESSION_C_API_H
#define RC_SESSION_C_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rc_session rc_session;

typedef enum rc_session_status {
  RC_SESSION_OK = 0,
  RC_SESSION_BAD_INPUT = 1, /* a malformed or unknown argument */
  RC_SESSION_REFUSED = 2,   /* well formed, but not now or not on this board */
} rc_session_status;

enum { RC_PANEL_WIDTH = 128, RC_PANEL_HEIGHT = 64 };

/* One event on the panel's wires: an SPI byte or a pin write. */
typedef struct rc_wire_event {
  double at_ms;    /* simulated time */
  uint8_t is_byte; /* 1: SPI byte, 0: pin write */
  uint8_t value;   /* SPI byte: the byte */
  uint8_t dc;      /* SPI byte: the data/command line (1 data) */
  uint8_t failed;  /* SPI byte: the transfer failed (the HAL status, 0 = sent) */
  uint8_t port;    /* pin write: 0 = port A, 1 = port B, ... */
  uint8_t level;   /* pin write: 0 low, 1 high */
  uint16_t pins;   /* pin write: mask of the pins written */
} rc_wire_event;

/* A session of the board this program carries (the transmitter, or the
 * flight board in a flight-board program), powered off, with the demo stick.
 * Only one can be open at a time (the firmware exists once in the program);
 * NULL when one is. */
rc_session* rc_session_open(void);
/* "transmitter" or "flight". */
const char* rc_session_board(const rc_session* session);
void rc_session_close(rc_session* session);
const char* rc_session_error(const rc_session* session);

/* What the board starts with at its next power-on: a fault more, or none. */
rc_session_status rc_session_set_fault(rc_session* session, const char* fault, const char* value);
rc_session_status rc_session_clear_faults(rc_session* session);
/* A script of stick positions ("pass N A0 A1", "ms T A0 A1", "glide") from
 * the next power-on. */
rc_session_status rc_session_set_script(rc_session* session, const char* script);

/* Powers on (again): the pass count starts at 0, faults injected are gone. */
rc_session_status rc_session_power_on(rc_session* session);
/* Runs up to `count` main-loop passes; returns the passes run (fewer when
 * the firmware stops passing). The count is 32 bits wide: WebAssembly's
 * fibers call a function that switches to the firmware again on the way
 * back without its arguments, which a 64-bit one cannot take. */
uint64_t rc_session_run_passes(rc_session* session, uint32_t count);
/* Runs passes for `ms` of simulated time. */
rc_session_status rc_session_run_for(rc_session* session, double ms);
/* Holds the stick at raw readings (0..4095 each axis) from the next pass on. */
rc_session_status rc_session_set_stick(rc_session* session, uint16_t axis0, uint16_t axis1);
rc_session_status rc_session_inject(rc_session* session, const char* fault, const char* value);

uint64_t rc_session_passes(const rc_session* session);
double rc_session_now_ms(const rc_session* session);
/* The panel now: RC_PANEL_WIDTH * RC_PANEL_HEIGHT bytes, row-major, 0 dark,
 * else the pixel's brightness. */
const uint8_t* rc_session_frame(rc_session* session);
/* Moves up to `max` wire events recorded since the last call into `out`,
 * oldest first; returns how many. Events beyond what the record keeps are
 * dropped, oldest first. */
size_t rc_session_take_wire_events(rc_session* session, rc_wire_event* out, size_t max);
/* "start-up", "running", "error-stop" or "stuck". */
const char* rc_session_state(rc_session* session);
/* Where the firmware stands and the failure behind it, word for word as
 * talvik-sim's summary says it. */
const char* rc_session_report(rc_session* session);

/* The summary lines the command line prints at the end of a run (talvik-sim:
 * passes, simulated time, loop rate, SPI bytes, firmware; skelmar-sim: the
 * clock tree, SysTick and tick count, where the firmware stands). */
const char* rc_session_summary(rc_session* session);
/* What a front end shows beside the stick, as JSON:
 * {"passes":N,"now_ms":T,"loop_rate":R,"state":"running",
 *  "raw":[A0,A1],"average":[M0,M1],"value":[V0,V1]}
 * raw: the last ADC readings of the axes; average: their moving averages;
 * value: Gimbrel_Value. The flight board gives passes, now_ms and state. */
const char* rc_session_readouts(rc_session* session);

/* Before power-on: write the wire record from power-on, as talvik-sim's
 * --wire-text and --vcd do, to these files (NULL or "" for none), for at
 * most `max_passes` passes (0: no limit); the files are complete once that
 * many passes ran or rc_session_close_records() is called. */
rc_session_status rc_session_record(rc_session* session, const char* wire_text_path, const char* vcd_path,
                                    uint64_t max_passes);
rc_session_status rc_session_close_records(rc_session* session);

/* A picture a scenario compares the panel with (expect ... png NAME), given
 * as grey levels (0..255, row-major, width * height bytes) under the name the
 * scenario uses; for programs that cannot read PNG files themselves. The
 * pictures serve the next rc_session_run_scenario() alone, as the files
 * beside a scenario serve that scenario. */
rc_session_status rc_session_add_picture(rc_session* session, const char* name, const uint8_t* grey, uint32_t width,
                                         uint32_t height);
/* Parses and runs a scenario (the text of a .scenario file) from power-on
 * to its end; the session then stands where the scenario left it. Returns
 * the outcome as JSON, or NULL with rc_session_error() for a malformed
 * scenario (with its line number):
 * {"name":..., "passed":bool, "passes":N, "error":"...",
 *  "expectations":[{"line":L,"source":"expect ...","passed":bool,
 *                   "expected":"...","found":"...","passes":N,"at_ms":T,
 *                   "frame":"<8192 characters, '0' dark, '1' lit>"}],
 *  "summary":"the summary lines"} */
const char* rc_session_run_scenario(rc_session* session, const char* text, const char* name);
/* The outcome of the last scenario that ran, as rc_session_run_scenario()
 * returned it; empty when the last one did not run. */
const char* rc_session_outcome(const rc_session* session);

/* The argument bytes the panel takes after `command` (a byte sent with D/C
 * low), as the panel model reads them: for decoding the wire events. */
int rc_panel_command_arguments(uint8_t command);

#ifdef __cplusplus
}
#endif

#endif /* RC_SESSION_C_API_H */
