/*
 * startup: the first instruction of the image.
 *
 * Entered by the boot firmware with a jump, in kernel mode, wherever it
 * placed the image (0x80001000 on MT7621) or already at the link address.
 * a0..a3 hold the firmware's arguments. There is no stack, the globals hold
 * whatever RAM held, and interrupts may be on.
 *
 * Only t0..t7, ra and sp are written here: a0..a3, s0..s7, fp, gp, k0 and
 * k1 reach boot_main exactly as the firmware left them. Every address used
 * below is an absolute link-time constant (lui/ori), and every branch is
 * PC-relative, so this code runs correctly before the image has moved.
 */
#include "board.h"
#include "layout.h"
#include "mips_regs.h"

	.set	noreorder
	.set	noat
	.set	mips32r2

	.section .text.entry, "ax", @progbits
	.globl	startup
	.type	startup, @function
startup:
	/* Known processor state: no watchpoint, no pending software interrupt,
	   Cause's disable-count bit clear so Count runs. */
	mtc0	$zero, CP0_WATCHLO
	mtc0	$zero, CP0_WATCHHI
	mtc0	$zero, CP0_CAUSE
	/* Status: set CU0, clear IE, EXL, ERL and KSU (kernel mode, interrupts
	   off) in one read-modify-write; BEV, the mask and the rest stay. */
	mfc0	$t0, CP0_STATUS
	li	$t1, STATUS_CU0_AND_LOW_BITS
	or	$t0, $t0, $t1
	xori	$t0, $t0, STATUS_LOW_BITS
	mtc0	$t0, CP0_STATUS
	ehb			/* the Status write takes effect before Count is touched */
	mtc0	$zero, CP0_COUNT
	mtc0	$zero, CP0_COMPARE
	ehb			/* clears the timer interrupt Compare may have raised */

	/* Run-time address: bal to the instruction after its delay slot leaves
	   that instruction's run-time address in ra; t1 = ra minus its link
	   address = load address - link address. */
	la	$t0, run_time_address
	bal	run_time_address
	nop
run_time_address:
	subu	$t1, $ra, $t0
	beqz	$t1, clear_globals	/* already at the link address: no copy */
	nop

	/* Copy the image, and the RAM after it up to globals_start, word by
	   word in ascending order to the link address. */
	li	$t2, BOARD_LINK_ADDRESS	/* destination */
	addu	$t3, $t2, $t1		/* source: the load address */
	la	$t4, globals_start	/* end of the copy, exclusive */
2:	lw	$t5, 0($t3)
	addiu	$t3, $t3, 4
	sw	$t5, 0($t2)
	addiu	$t2, $t2, 4
	slt	$t6, $t2, $t4		/* signed: both ends lie in KSEG0 */
	bnez	$t6, 2b
	nop

	/* The copy sits in the data cache; push it to RAM and drop any stale
	   instruction lines so the jump to boot_main fetches the new code. */
	li	$t2, BOARD_LINK_ADDRESS & ~(CACHE_LINE_SIZE - 1)
	la	$t4, globals_start
	li	$t6, ~(CACHE_LINE_SIZE - 1)
	and	$t4, $t4, $t6
3:	beq	$t2, $t4, 4f
	nop
	cache	CACHE_HIT_WRITEBACK_INV_D, 0($t2)
	cache	CACHE_HIT_INVALIDATE_I, 0($t2)
	b	3b
	addiu	$t2, $t2, CACHE_LINE_SIZE	/* delay slot: next line */
4:	sync				/* the write-backs complete before going on */

	/* Zero the eight global words at their link addresses (both paths). */
clear_globals:
	la	$t2, globals_start
	la	$t4, globals_end
5:	beq	$t2, $t4, 6f
	nop
	sw	$zero, 0($t2)
	b	5b
	addiu	$t2, $t2, 4		/* delay slot: next word */

	/* The stack, leaving the 16 bytes below stack_top untouched, then on
	   to boot_main at its link address; ra still holds the bal address. */
6:	la	$sp, stack_top - LAYOUT_STACK_TOP_RESERVE
	la	$t7, boot_main
	jr	$t7
	nop
	.size	startup, . - startup
