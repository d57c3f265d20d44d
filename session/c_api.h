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
 * Before power-on they act from power-on; after it, rc_session_inject()
 * counts their patterns from now on. */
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

/* A session of the transmitter's host build, powered off, with the demo
 * stick. Only one can be open at a time (the firmware exists once in the
 * program); NULL when one is. */
rc_session* rc_session_open(void);
void rc_session_close(rc_session* session);
const char* rc_session_error(const rc_session* session);

/* Before power-on: what the board starts with. */
rc_session_status rc_session_set_fault(rc_session* session, const char* fault, const char* value);
/* A script of stick positions ("pass N A0 A1", "ms T A0 A1", "glide"). */
rc_session_status rc_session_set_script(rc_session* session, const char* script);

/* Powers on (again): the pass count starts at 0, faults injected are gone. */
rc_session_status rc_session_power_on(rc_session* session);
/* Runs up to `count` main-loop passes; returns the passes run (fewer when
 * the firmware stops passing). */
uint64_t rc_session_run_passes(rc_session* session, uint64_t count);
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

#ifdef __cplusplus
}
#endif

#endif /* RC_SESSION_C_API_H */
