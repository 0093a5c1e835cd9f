/*
 * Bits of the 16550 line status register (LSR) that the console waits on
 * and that the emulated board's UART and the host tests' fake UART answer.
 *
 * Plain #defines only: read by C++ and by the assembler.
 */
#ifndef UART_LSR_H
#define UART_LSR_H

/* Holding register empty (THRE): the shift register may still be sending,
 * so this alone is not enough for the console. */
#define UART_LSR_THR_EMPTY 0x20
/* Transmitter empty (TEMT): holding and shift register both empty, the byte
 * has left the wire. The bit the console waits for. */
#define UART_LSR_TX_EMPTY 0x40
/* Both: nothing queued, the line quiet, as an idle UART answers. */
#define UART_LSR_IDLE (UART_LSR_THR_EMPTY | UART_LSR_TX_EMPTY)

#endif
