/*
 * thread_dialogs.h - clearing away the dialogs of the calling thread, after an exception has
 * ended the modal loop that owned them.
 */
#ifndef COMDLG32_THREAD_DIALOGS_H
#define COMDLG32_THREAD_DIALOGS_H

/* Destroys every dialog ("#32770") of the calling thread, visible or not. */
void DestroyThreadDialogs(void);

#endif
