/* Test classes of the engine-object layer in modes 0, 5 and 6, for the C++ tests. */
#ifndef QLNTEST_MODES_CLASSES_H
#define QLNTEST_MODES_CLASSES_H

#ifdef __cplusplus
extern "C" {
#endif

void modes_register(void); /* "test.mode0", "test.mode5" and "test.mode6" in the box name space */
void modes_cross(void *x, double out[6]);
int modes_cross_changed(void *x);
double modes_filter_scale_changed(void *x);
int modes_enable_transpose(void *x);

#ifdef __cplusplus
}
#endif

#endif
