#include "kelptest.h"
#include "nstc_core.h"
START_TEST(message_log) {}
START_TEST(paths) {}
START_TEST(item_states) {}
START_TEST(event_sink) {}
START_TEST(styles) {}
