# Small routines the emulated board's tests run, one behaviour each.
#
# Linked at 0x80001000 (the mt7621 kernel address). Each routine is entered
# by the test, either as a call (returns through ra) or as a run that ends
# at a branch to itself. Nothing here depends on the firmware stub except
# `entry`, which the stub jumps to.
        .set    noreorder
        .set    noat
        .text

        .globl  entry
entry:                          # the firmware stub's target: prints "ok\n" and halts
        li      $a1, 0xbe000c00 # mt7621 THR
        li      $a2, 0xbe000c14 # mt7621 LSR
        bal     uart_send
        li      $a0, 'o'
        bal     uart_send
        li      $a0, 'k'
        bal     uart_send
        li      $a0, '\n'
        .globl  entry_done
entry_done:
        b       .
        nop

# uart_send(a0 = word, a1 = THR address, a2 = LSR address): the console's
# protocol: wait for bit 0x40, store the whole word, wait again.
        .globl  uart_send
uart_send:
1:      lw      $t0, 0($a2)
        andi    $t0, $t0, 0x40
        beqz    $t0, 1b
        nop
        sw      $a0, 0($a1)
2:      lw      $t0, 0($a2)
        andi    $t0, $t0, 0x40
        beqz    $t0, 2b
        nop
        jr      $ra
        nop

# uart_read_word(a0 = address): one 32-bit load (a register the console must not touch).
        .globl  uart_read_word
uart_read_word:
        jr      $ra
        lw      $v0, 0($a0)

# uart_store_byte(a0 = byte, a1 = address): a byte store where a word is due.
        .globl  uart_store_byte
uart_store_byte:
        jr      $ra
        sb      $a0, 0($a1)

# sum4: v0 = a0 + a1 + a2 + a3, through a stack frame.
        .globl  sum4
sum4:
        addiu   $sp, $sp, -16
        sw      $a0, 0($sp)
        sw      $a1, 4($sp)
        addu    $v0, $a0, $a1
        addu    $v0, $v0, $a2
        addu    $v0, $v0, $a3
        lw      $t0, 0($sp)
        jr      $ra
        addiu   $sp, $sp, 16

# visit_three_times: t1 counts the arrivals at `visited`, then halts.
        .globl  visit_three_times
visit_three_times:
        li      $t0, 3
        move    $t1, $zero
        .globl  visited
visited:
        addiu   $t1, $t1, 1
        addiu   $t0, $t0, -1
        bnez    $t0, visited
        nop
        .globl  visits_done
visits_done:
        b       .
        nop

# The three spellings of "stop here for ever".
        .globl  halt_b
halt_b:
        b       .
        nop
        .globl  halt_beq
halt_beq:
        beq     $t3, $t3, .
        nop
        .globl  halt_j
halt_j:
        j       halt_j
        nop

# spin: a loop that never ends and never branches to itself.
        .globl  spin
spin:
        addiu   $t0, $t0, 1
        b       spin
        nop

# count_loop: 1 + 3 * 1000 instructions, then a halt.
        .globl  count_loop
count_loop:
        li      $t0, 1000
1:      addiu   $t0, $t0, -1
        bnez    $t0, 1b
        nop
        .globl  count_done
count_done:
        b       .
        nop

# cache_lines: write back and invalidate three lines from 0x80100000, the
# second cache op in the branch's delay slot, then one sync.
        .globl  cache_lines
cache_lines:
        li      $t0, 0x80100000
        li      $t1, 0x80100060
        .globl  cache_loop
cache_loop:
        cache   0x15, 0($t0)
        addiu   $t0, $t0, 32
        bne     $t0, $t1, cache_loop
        cache   0x10, -32($t0)
        sync
        b       .
        nop

# cp0_writes: the start-up's kind of CP0 set-up.
        .globl  cp0_writes
cp0_writes:
        li      $t0, 0x1040ff00
        mtc0    $t0, $12
        mtc0    $zero, $9
        mtc0    $zero, $11, 0
        ehb
        b       .
        nop

# scribble: one write in the allowed area, then three outside it.
        .globl  scribble
scribble:
        li      $t0, 0x80100000
        sw      $t0, 0($t0)             # allowed
        .globl  scribble_byte
scribble_byte:
        sb      $t0, 0x100($zero)       # kuseg, physical 0x100
        li      $t1, 0xa0200000
        .globl  scribble_half
scribble_half:
        sh      $t0, 2($t1)             # KSEG1 alias of forbidden RAM
        .globl  scribble_word
scribble_word:
        sw      $t0, 0x1000($t0)        # forbidden region at 0x80101000
        b       .
        nop

# Faults: each ends the run at its marked instruction.
        .globl  read_unmapped
read_unmapped:
        li      $t0, 0x9ffffff0         # past 256 MiB of RAM
        .globl  read_unmapped_at
read_unmapped_at:
        lw      $t1, 0($t0)
        b       .
        nop

        .globl  write_rom
write_rom:
        li      $t0, 0xbfc00000
        .globl  write_rom_at
write_rom_at:
        sw      $t0, 0($t0)
        b       .
        nop

        .globl  unaligned_load
unaligned_load:
        li      $t0, 0x80100002
        nop
        .globl  unaligned_load_at
unaligned_load_at:
        lw      $t1, 0($t0)
        b       .
        nop

# relocate: copies the image (0x80001000 .. image_end) to 0x82000000 and
# continues in the copy, like the loader does; the copy runs cache ops.
        .globl  relocate
relocate:
        li      $t0, 0x80001000
        li      $t1, 0x82000000
        la      $t2, image_end
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        bne     $t0, $t2, 1b
        addiu   $t1, $t1, 4
        la      $t4, moved
        li      $t5, 0x82000000 - 0x80001000
        addu    $t4, $t4, $t5
        jr      $t4
        nop
        .globl  moved
moved:
        li      $t0, 0x80100000
        cache   0x15, 0($t0)
        sync
        b       .
        nop

        .balign 4
        .globl  image_end
image_end:
