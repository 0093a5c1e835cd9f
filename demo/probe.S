/*
 * The probe kernel: the demo kernel of `make run`.
 *
 * Entered by the loader's hand-off at the kernel address with the
 * firmware's a0..a3, sp at the loader's initial stack pointer and ra left by
 * the loader's start-up. It keeps what it received before touching any
 * register (only at is used for that: it has no defined value at entry),
 * prints it on the UART, and halts.
 */
#include "board.h"
#include "layout.h"
#include "uart_lsr.h"

#define UART_BASE (KSEG1_BASE + BOARD_UART_PHYS)
#define UART_LSR (5 * BOARD_UART_REG_SPACING)

#define SAVED_WORDS 11

	.set	noreorder
	.set	noat
	.set	mips32r2

	.section .text.entry, "ax", @progbits
	.globl	probe_entry
probe_entry:
	lui	$at, %hi(saved)
	sw	$a0, %lo(saved + 0)($at)
	sw	$a1, %lo(saved + 4)($at)
	sw	$a2, %lo(saved + 8)($at)
	sw	$a3, %lo(saved + 12)($at)
	sw	$sp, %lo(saved + 16)($at)
	sw	$ra, %lo(saved + 20)($at)
	sw	$gp, %lo(saved + 24)($at)
	sw	$s0, %lo(saved + 28)($at)
	sw	$s7, %lo(saved + 32)($at)
	mfc0	$a0, $12			/* Status */
	sw	$a0, %lo(saved + 36)($at)
	mfc0	$a0, $13			/* Cause */
	sw	$a0, %lo(saved + 40)($at)

	la	$s0, saved
	la	$s1, names
	li	$s2, SAVED_WORDS
	la	$a0, title
	jal	put_string
	nop
1:	move	$a0, $s1			/* "name=" */
	jal	put_string
	nop
	move	$s1, $v0			/* the next name follows this one's NUL */
	lw	$a0, 0($s0)
	jal	put_hex
	addiu	$s0, $s0, 4
	addiu	$s2, $s2, -1
	bnez	$s2, 1b
	nop
	la	$a0, tail
	jal	put_string
	nop
halt:	b	halt
	nop

/* put_string(a0): prints a NUL-terminated string; returns one past its NUL. */
put_string:
	move	$t8, $ra
2:	lbu	$t0, 0($a0)
	beqz	$t0, 3f
	addiu	$a0, $a0, 1
	jal	put_byte
	nop
	b	2b
	nop
3:	move	$v0, $a0
	jr	$t8
	nop

/* put_hex(a0): eight hex digits and a space. */
put_hex:
	move	$t8, $ra
	move	$t2, $a0
	li	$t3, 8
4:	srl	$t0, $t2, 28
	sll	$t2, $t2, 4
	sltiu	$t1, $t0, 10
	bnez	$t1, 5f
	addiu	$t0, $t0, '0'
	addiu	$t0, $t0, 'a' - '0' - 10
5:	jal	put_byte
	addiu	$t3, $t3, -1
	bnez	$t3, 4b
	nop
	li	$t0, ' '
	jal	put_byte
	nop
	jr	$t8
	nop

/* put_byte(t0): one byte, waiting for the transmitter before and after. */
put_byte:
	li	$t9, UART_BASE
6:	lw	$t1, UART_LSR($t9)
	andi	$t1, $t1, UART_LSR_TX_EMPTY
	beqz	$t1, 6b
	nop
	sw	$t0, 0($t9)
7:	lw	$t1, UART_LSR($t9)
	andi	$t1, $t1, UART_LSR_TX_EMPTY
	beqz	$t1, 7b
	nop
	jr	$ra
	nop

	.section .rodata
title:	.asciz	"Probe kernel: "
names:	.asciz	"a0="
	.asciz	"a1="
	.asciz	"a2="
	.asciz	"a3="
	.asciz	"sp="
	.asciz	"ra="
	.asciz	"gp="
	.asciz	"s0="
	.asciz	"s7="
	.asciz	"status="
	.asciz	"cause="
tail:	.asciz	"\r\nProbe kernel halted.\r\n"

	.section .bss
	.balign	4
saved:	.space	4 * SAVED_WORDS
