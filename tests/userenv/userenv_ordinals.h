/*
 * userenv_ordinals.h - what the toolchain's userenv.h does not declare: CreateUserProfileW,
 * which userenv.dll exports by ordinal 110 only. The tests look it up at run time and use this
 * declaration for its type alone.
 */
#ifndef USERENV_ORDINALS_H
#define USERENV_ORDINALS_H

#include <windows.h>

#define CREATE_USER_PROFILE_W_ORDINAL 110

extern "C" BOOL WINAPI CreateUserProfileW(PSID sid, LPCWSTR user_name);

#endif /* USERENV_ORDINALS_H */
