/* Windows builds of ISA-L 2.30 only: its AVX2 and AVX-512 deflate encoders
 * (encode_df_04.asm, encode_df_06.asm) save xmm6-xmm15 eight bytes apart,
 * each save overwriting half of the one before, so that they hand back
 * xmm6-xmm14 changed, registers the Windows calling convention says survive a
 * call: the caller's values in them are lost (seen as wrong loop constants in
 * code run after a deflate). The linker sends every call of isal_deflate here
 * (--wrap), and this function, which says it changes those registers, saves
 * them on the way in and restores them on the way out, as the compiler must. */
#include <igzip_lib.h>

int __real_isal_deflate(struct isal_zstream *stream);

__attribute__((noinline)) int __wrap_isal_deflate(struct isal_zstream *stream)
{
	const int result = __real_isal_deflate(stream);
	__asm__ volatile("" ::: "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
			 "xmm15");
	return result;
}
