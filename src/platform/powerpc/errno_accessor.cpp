// 32-bit PowerPC, position-independent: under the secure PLT the compiler never tail-calls
// another library, so it would build a frame, save LR and r30 and set up the PIC base only to
// call on. Jump to the C library's accessor (LDEXP_ERRNO_ACCESSOR, which the build names)
// instead, through a word of our own that the loader fills with its address (read-only once
// relocated: -z relro, -z now), so that it returns straight to our caller. The word sits at a
// fixed distance from the code, which reaches it in two instructions from the address bcl
// gives; the GOT would take three.
#if !defined(__powerpc__) || defined(__powerpc64__) || !defined(__PIC__)
#error "the 32-bit PowerPC accessor, for position-independent code only"
#endif
#ifndef LDEXP_ERRNO_ACCESSOR
#error "LDEXP_ERRNO_ACCESSOR: the C library's errno accessor, defined by src/CMakeLists.txt"
#endif
#define LDEXP_STRING(x) LDEXP_STRING_OF(x)
#define LDEXP_STRING_OF(x) #x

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
	addis 12, 12, .Lerrno_location-1b@ha
	lwz 12, .Lerrno_location-1b@l(12)
	mtctr 12
	bctr
	.cfi_endproc
	.size __errno, .-__errno

	.section .data.rel.ro,"aw",@progbits
	.p2align 2
.Lerrno_location:
	.long )" LDEXP_STRING(LDEXP_ERRNO_ACCESSOR) R"(
	.text
)");
