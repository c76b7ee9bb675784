/*
 * terminate_windows.cpp - what ends the runner when an exception escapes (memory exhausted,
 * mostly): a short line and an abnormal end. It stands in for the C++ library's verbose
 * handler, whose demangler would link the toolchain's printf emulation into the program; the
 * library's own declaration (<exception>) names it.
 */
#include <stdio.h>
#include <stdlib.h>

#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    fputs("suite_runner: ended by an unexpected error (out of memory?)\n", stderr);
    abort();
}

} // namespace __gnu_cxx
