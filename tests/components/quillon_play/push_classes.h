/* Test classes whose blocks only take the handle and push the real-time parameters, in the
 * player's mode and in modes 5 and 6, for the push tests. */
#ifndef QLNTEST_PUSH_CLASSES_H
#define QLNTEST_PUSH_CLASSES_H

#ifdef __cplusplus
extern "C" {
#endif

void push_register(void); /* "test.push0", "test.push5" and "test.push6" in the box name space */

#ifdef __cplusplus
}
#endif

#endif
