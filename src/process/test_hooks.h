// A pause for the fault tests, built only into the tree of the test suite (KOVRA_TEST_HOOKS):
// with KOVRA_TEST_PAUSE=POINT:FILE in the environment, the run creates FILE when it reaches
// POINT ("loaded", "single", "gene") and waits there until FILE is removed, so that a test
// can change an input or send a signal at a known place. Elsewhere it does nothing.
#pragma once

#ifdef KOVRA_TEST_HOOKS
void test_pause(const char *point);
#else
inline void test_pause(const char *) {}
#endif
