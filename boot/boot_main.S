/*
 * boot_main: entered by startup's jump (not a call) at the link address.
 *
 * On entry sp = stack_top - 16, a0..a3 hold the firmware's arguments, s0..s7
 * and fp the firmware's values, and ra the address startup's run-time
 * address detection left. These are kept in this frame while the boot
 * sequence runs in C++, then restored for the kernel, which is entered by a
 * jump without link with sp back at its entry value.
 */
#include "layout.h"

	.set	noreorder
	.set	mips32r2

/* Frame: the callee's 16-byte argument area, then fourteen kept registers. */
#define FRAME_SIZE	80
#define KEEP(n)		(16 + 4 * (n))

	.text
	.globl	boot_main
	.type	boot_main, @function
boot_main:
	addiu	$sp, $sp, -FRAME_SIZE
	sw	$a0, KEEP(0)($sp)
	sw	$a1, KEEP(1)($sp)
	sw	$a2, KEEP(2)($sp)
	sw	$a3, KEEP(3)($sp)
	sw	$s0, KEEP(4)($sp)
	sw	$s1, KEEP(5)($sp)
	sw	$s2, KEEP(6)($sp)
	sw	$s3, KEEP(7)($sp)
	sw	$s4, KEEP(8)($sp)
	sw	$s5, KEEP(9)($sp)
	sw	$s6, KEEP(10)($sp)
	sw	$s7, KEEP(11)($sp)
	sw	$fp, KEEP(12)($sp)
	sw	$ra, KEEP(13)($sp)

	jal	boot_sequence		/* returns the kernel's entry, or halts */
	nop

	move	$t9, $v0
	lw	$a0, KEEP(0)($sp)
	lw	$a1, KEEP(1)($sp)
	lw	$a2, KEEP(2)($sp)
	lw	$a3, KEEP(3)($sp)
	lw	$s0, KEEP(4)($sp)
	lw	$s1, KEEP(5)($sp)
	lw	$s2, KEEP(6)($sp)
	lw	$s3, KEEP(7)($sp)
	lw	$s4, KEEP(8)($sp)
	lw	$s5, KEEP(9)($sp)
	lw	$s6, KEEP(10)($sp)
	lw	$s7, KEEP(11)($sp)
	lw	$fp, KEEP(12)($sp)
	lw	$ra, KEEP(13)($sp)
	addiu	$sp, $sp, FRAME_SIZE	/* back to stack_top - 16 */
	jr	$t9			/* into the kernel, no link: ra stays */
	nop
	.size	boot_main, . - boot_main

#if FRAME_SIZE < 16 + 4 * 14 || FRAME_SIZE % 8 != 0
#error "boot_main's frame must hold the argument area and fourteen words, 8-byte aligned"
#endif
