/* The leading record of a signal object whose class registers "postdspstatus": the MSP header,
 * then the mute and bypass flags that the status reports. Plain C, for C externals. */
#ifndef BELVOMAX_DSP_FLAGS_H
#define BELVOMAX_DSP_FLAGS_H

#include "max/msp_api.h"

#include <stdint.h>

typedef struct _belvomax_pxobject {
    t_pxobject ob;
    int32_t mute;   /* 1: muted */
    int32_t bypass; /* 1: bypassed */
} t_belvomax_pxobject;

#ifdef __cplusplus
extern "C" {
#endif

/* Declares that the objects of the class start with t_belvomax_pxobject. */
void belvomax_class_declare_dspflags(t_class *c);
int belvomax_class_has_dspflags(t_class *c);

#ifdef __cplusplus
}
#endif

#endif
