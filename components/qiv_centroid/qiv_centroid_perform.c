/* qiv.centroid~'s perform routines: the weighted mean bin of one pfft~ frame, in Hz, over the
 * whole output vector; power or amplitude weights, 32-bit and 64-bit chains. */
#include "qiv_centroid.h"

/* n bins of a frame of an FFT of size 2n: bin k lies at k·sr/(2n); a frame without weight has
 * centroid 0 */
static double qiv_centroid_hz(double weighted, double total, double sr, long n)
{
    /* Avoids 0/0, which would send NaN down the signal chain on a silent frame. */
    if (total == 0.0)
        return 0.0;
    /* With n = 512 and sr = 44100 a bin is 44100/1024, about 43.07 Hz wide; equal weights on bins
       10 and 12 give mean bin 11, about 473.7 Hz. */
    return weighted / total * (sr / (2.0 * (double)n));
}

static void qiv_centroid_fill32(t_sample *out, long n, double c)
{
    const float v = (float)c;
    long k;
    for (k = 0; k < n; ++k)
        out[k] = v;
}

t_int *qiv_centroid_perform(t_int *w)
{
    /* w[0] holds the routine's own address; the arguments follow in the order given to dsp_add. */
    t_qiv_centroid *x = (t_qiv_centroid *)w[1];
    const t_sample *re = (const t_sample *)w[2];
    const t_sample *im = (const t_sample *)w[3];
    t_sample *out = (t_sample *)w[4];
    long n = (long)w[5];
    double s = 0.0, total = 0.0;
    long k;
    /* A disabled object leaves its output vector untouched, but must still return the next entry
       of the chain: five arguments plus the routine itself make 6. */
    if (x->x_obj.z_disabled)
        return w + 6;
    for (k = 0; k < n; ++k) {
        /* The power is held in single precision while both sums run in double; the 64-bit routine
           keeps it in double, so last digits may differ between the chains. */
        float p = re[k] * re[k] + im[k] * im[k];
        s += (double)k * (double)p;
        total += (double)p;
    }
    /* One value per frame, written only after all bins have been summed. */
    qiv_centroid_fill32(out, n, qiv_centroid_hz(s, total, x->x_sr, n));
    return w + 6;
}

t_int *qiv_centroid_perform_amp(t_int *w)
{
    t_qiv_centroid *x = (t_qiv_centroid *)w[1];
    const t_sample *a = (const t_sample *)w[2];
    t_sample *out = (t_sample *)w[3];
    long n = (long)w[4];
    double s = 0.0, total = 0.0;
    long k;
    if (x->x_obj.z_disabled)
        return w + 5;
    /* The input is the weight as it stands, neither squared nor made positive, so weights of
       opposite sign cancel in the total. */
    for (k = 0; k < n; ++k) {
        s += (double)k * (double)a[k];
        total += (double)a[k];
    }
    qiv_centroid_fill32(out, n, qiv_centroid_hz(s, total, x->x_sr, n));
    return w + 5;
}

t_int *qiv_centroid_bidon(t_int *w)
{
    t_qiv_centroid *x = (t_qiv_centroid *)w[1];
    t_sample *out = (t_sample *)w[2];
    long n = (long)w[3];
    if (!x->x_obj.z_disabled)
        qiv_centroid_fill32(out, n, 0.0);
    /* Three arguments plus the routine's entry, also when nothing was written. */
    return w + 4;
}

static void qiv_centroid_fill(double *out, long n, double c)
{
    long k;
    for (k = 0; k < n; ++k)
        out[k] = c;
}

void qiv_centroid_perform64(t_qiv_centroid *x, t_object *dsp64, double **ins, long numins,
                            double **outs, long numouts, long n, long flags, void *userparam)
{
    /* Left inlet real part, right inlet imaginary part; chosen only when both are connected. */
    const double *re = ins[0], *im = ins[1];
    double s = 0.0, total = 0.0;
    long k;
    (void)dsp64, (void)numins, (void)numouts, (void)flags, (void)userparam;
    for (k = 0; k < n; ++k) {
        double p = re[k] * re[k] + im[k] * im[k];
        s += (double)k * p;
        total += p;
    }
    qiv_centroid_fill(outs[0], n, qiv_centroid_hz(s, total, x->x_sr, n));
}

void qiv_centroid_perform64_amp(t_qiv_centroid *x, t_object *dsp64, double **ins, long numins,
                                double **outs, long numouts, long n, long flags, void *userparam)
{
    /* The second input is not read: this routine is added when the right inlet has no connection. */
    const double *a = ins[0];
    double s = 0.0, total = 0.0;
    long k;
    (void)dsp64, (void)numins, (void)numouts, (void)flags, (void)userparam;
    /* Weights 0, 1, 0, 3 with n = 4 and sr = 8000: s is 1 + 9 = 10, total is 4, the mean bin 2.5,
       and at 1000 Hz per bin the output is 2500. */
    for (k = 0; k < n; ++k) {
        s += (double)k * a[k];
        total += a[k];
    }
    qiv_centroid_fill(outs[0], n, qiv_centroid_hz(s, total, x->x_sr, n));
}

void qiv_centroid_perform64_zero(t_qiv_centroid *x, t_object *dsp64, double **ins, long numins,
                                 double **outs, long numouts, long n, long flags, void *userparam)
{
    (void)x, (void)dsp64, (void)ins, (void)numins, (void)numouts, (void)flags, (void)userparam;
    /* Needs neither the inputs nor x_sr, so it can run without a parent or connections. */
    qiv_centroid_fill(outs[0], n, 0.0);
}
