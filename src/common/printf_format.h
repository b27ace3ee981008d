// The format attribute of printf-style functions. On Windows the C runtime's
// own printf is Microsoft's, which knows no %zu or %lld; the program is built
// with MinGW's C99 printf (__USE_MINGW_ANSI_STDIO), whose formats the compiler
// checks under __MINGW_PRINTF_FORMAT.
#pragma once

#include <cstdio>

#ifdef __MINGW_PRINTF_FORMAT
#define TILECAST_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_argument)))
#else
#define TILECAST_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#endif
