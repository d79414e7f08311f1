// ldexp for 32-bit big-endian PowerPC, written out: src/s_ldexp.cpp's steps, with the result
// read back from the screen's slot as Screened::reread does, in the one frame the compiler
// will not build. Compiled as PIC for this ABI, g++ saves the link register on entry to any
// function that calls out (as if its prologue set up the PIC base, which this code never
// needs), so a zero, an infinity or a NaN would pay for a save it never uses, or the call
// would need a frame of its own, as src/s_ldexp.cpp has it. Here the frame is built once, the
// link register is saved only past the screen, and the screen of the value takes zero,
// infinity and NaN in one test: with the field at an end, (high << 1) - (low == 0) is negative
// exactly for those (addic sets the carry when the low word is not zero, addme subtracts its
// absence). Being hand-written changes nothing for the proof, which reads the built file's
// bytes (docs/proof.md); the build uses it in place of src/s_ldexp.cpp where both outside calls are
// this library's own.
#if !defined(__powerpc__) || defined(__powerpc64__) || !defined(__BIG_ENDIAN__)
#error "the routine for 32-bit big-endian PowerPC"
#endif

	.text
	.p2align 2
	.globl ldexp
	.type ldexp, @function
	.hidden _scalbn
	.hidden __errno
ldexp:
	.cfi_startproc
	stwu 1, -16(1)
	.cfi_def_cfa_offset 16
	stfd 1, 8(1)
	lwz 9, 8(1)
	addis 10, 9, 0x10
	andis. 10, 10, 0x7fe0
	bne 0, .Lscale
	lwz 10, 12(1)
	slwi 9, 9, 1
	addic 10, 10, -1
	addme. 9, 9
	bge 0, .Lscale
	.cfi_remember_state
	addi 1, 1, 16
	.cfi_def_cfa_offset 0
	blr
	.cfi_restore_state
.Lscale:
	mflr 0
	stw 0, 20(1)
	.cfi_offset lr, 4
	bl _scalbn
	stfd 1, 8(1)
	lwz 9, 8(1)
	addis 10, 9, 0x10
	andis. 10, 10, 0x7fe0
	bne 0, .Lreturn
	andis. 10, 9, 0x4000
	bne 0, .Lrange
	lwz 10, 12(1)
	slwi 9, 9, 1
	or. 9, 9, 10
	beq 0, .Lrange
.Lreturn:
	.cfi_remember_state
	lwz 0, 20(1)
	addi 1, 1, 16
	.cfi_def_cfa_offset 0
	mtlr 0
	.cfi_restore lr
	blr
	.cfi_restore_state
.Lrange:
	bl __errno
	li 9, 34
	stw 9, 0(3)
	lwz 0, 20(1)
	lfd 1, 8(1)
	addi 1, 1, 16
	.cfi_def_cfa_offset 0
	mtlr 0
	.cfi_restore lr
	blr
	.cfi_endproc
	.size ldexp, .-ldexp

	.section .note.GNU-stack,"",@progbits
