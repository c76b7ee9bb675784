/*
 * check_probe.cpp - not a test: an image that the import check of ncrypt_tests must refuse. It
 * binds NCryptFreeObject by ordinal and lacks the other functions of the test.
 */
#include <windows.h>
#include <ncrypt.h>

int main(void)
{
    NCRYPT_PROV_HANDLE provider = 0;

    if (NCryptOpenStorageProvider(&provider, NULL, 0)) return 1;
    return static_cast<int>(NCryptFreeObject(provider));
}
