/*
 * native_layer.h - what the native layer shares between its own sources.
 */
#ifndef KELP_NATIVE_LAYER_H
#define KELP_NATIVE_LAYER_H

#ifdef __cplusplus
extern "C" {
#endif

unsigned long kelp_native_get_last_error(void);
void kelp_native_set_last_error(unsigned long error);

/* The exception code that stands for a fatal signal (SIGSEGV: STATUS_ACCESS_VIOLATION, ...). */
unsigned kelp_native_signal_status(int signal);

#ifdef __cplusplus
}
#endif

#endif /* KELP_NATIVE_LAYER_H */
