/*
 * appcontainer_names.h - the names that the AppContainer SID derivation is given and the SID
 * string expected for each, in the order of the calls. Rows 13 to 20 are "Ab" repeated to
 * their length, with one more "A" when the length is odd; they are built on first use.
 */
#ifndef APPCONTAINER_NAMES_H
#define APPCONTAINER_NAMES_H

#include <windows.h>

#define APPCONTAINER_NAME_ROWS 21

struct AppContainerName
{
    const WCHAR *name;
    const WCHAR *sid;
};

/* The table; the same rows on every call. */
const AppContainerName *AppContainerNames(void);

/* The longest name accepted, in characters. */
#define APPCONTAINER_NAME_MAX 64

#endif /* APPCONTAINER_NAMES_H */
