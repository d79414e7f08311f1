// 32-bit PowerPC, position-independent: under the secure PLT the compiler never tail-calls
// another library, so it would build a frame, save LR and r30 and set up the PIC base only to
// call on. Jump through the GOT instead, and the C library's accessor returns straight to our
// caller.
#if !defined(__powerpc__) || defined(__powerpc64__) || !defined(__PIC__)
#error "the 32-bit PowerPC accessor, for position-independent code only"
#endif

asm(R"(
	.text
	.p2align 2
	.globl __errno
	.hidden __errno
	.type __errno, @function
__errno:
	.cfi_startproc
	mflr 0
	.cfi_register lr, 0
	bcl 20, 31, 1f
1:	mflr 12
	mtlr 0
	.cfi_restore lr
	addis 12, 12, _GLOBAL_OFFSET_TABLE_-1b@ha
	addi 12, 12, _GLOBAL_OFFSET_TABLE_-1b@l
	lwz 12, __errno_location@got(12)
	mtctr 12
	bctr
	.cfi_endproc
	.size __errno, .-__errno
)");
