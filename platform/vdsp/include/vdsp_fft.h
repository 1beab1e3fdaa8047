/* Stand-in for the platform's vDSP FFT calls: split-complex types, set-ups for power-of-two
   sizes, the complex and packed real transforms with the platform's scaling, and the copies. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long vDSP_Length;
typedef long vDSP_Stride;
typedef int FFTDirection;
typedef int FFTRadix;
enum { kFFTDirection_Forward = 1, kFFTDirection_Inverse = -1 };
enum { kFFTRadix2 = 0 };

typedef struct { float real, imag; } DSPComplex;
typedef struct { double real, imag; } DSPDoubleComplex;
typedef struct { float* realp; float* imagp; } DSPSplitComplex;
typedef struct { double* realp; double* imagp; } DSPDoubleSplitComplex;

typedef struct OpaqueFFTSetup* FFTSetup;
typedef struct OpaqueFFTSetupD* FFTSetupD;

/* A set-up for every size 2^k, k <= log2n; null when it cannot be made. */
FFTSetup vDSP_create_fftsetup(vDSP_Length log2n, FFTRadix radix);
FFTSetupD vDSP_create_fftsetupD(vDSP_Length log2n, FFTRadix radix);
void vDSP_destroy_fftsetup(FFTSetup setup);
void vDSP_destroy_fftsetupD(FFTSetupD setup);

/* re[i * strideZ] = c[i * strideC / 2].real, im likewise (strideC counts floats: 2 = contiguous). */
void vDSP_ctoz(DSPComplex const* c, vDSP_Stride strideC, DSPSplitComplex const* z, vDSP_Stride strideZ, vDSP_Length n);
void vDSP_ctozD(DSPDoubleComplex const* c, vDSP_Stride strideC, DSPDoubleSplitComplex const* z, vDSP_Stride strideZ,
                vDSP_Length n);
void vDSP_ztoc(DSPSplitComplex const* z, vDSP_Stride strideZ, DSPComplex* c, vDSP_Stride strideC, vDSP_Length n);
void vDSP_ztocD(DSPDoubleSplitComplex const* z, vDSP_Stride strideZ, DSPDoubleComplex* c, vDSP_Stride strideC,
                vDSP_Length n);

/* In place, unscaled, 2^log2n complex values: kernel e^(-2 pi i jk/N) forward, e^(+...) inverse. */
void vDSP_fft_zip(FFTSetup setup, DSPSplitComplex const* z, vDSP_Stride stride, vDSP_Length log2n, FFTDirection dir);
void vDSP_fft_zipD(FFTSetupD setup, DSPDoubleSplitComplex const* z, vDSP_Stride stride, vDSP_Length log2n,
                   FFTDirection dir);

/* In place, 2^log2n real values as pairs (even in re, odd in im). Forward leaves 2 X[0] in re[0],
   2 X[N/2] in im[0], 2 X[k] in (re[k], im[k]); inverse takes that layout and leaves N times the
   signal whose DFT it holds. */
void vDSP_fft_zrip(FFTSetup setup, DSPSplitComplex const* z, vDSP_Stride stride, vDSP_Length log2n, FFTDirection dir);
void vDSP_fft_zripD(FFTSetupD setup, DSPDoubleSplitComplex const* z, vDSP_Stride stride, vDSP_Length log2n,
                    FFTDirection dir);

/* target[i * strideT] = source[i * strideS] * (*s) */
void vDSP_vsmul(float const* source, vDSP_Stride strideS, float const* s, float* target, vDSP_Stride strideT,
                vDSP_Length n);
void vDSP_vsmulD(double const* source, vDSP_Stride strideS, double const* s, double* target, vDSP_Stride strideT,
                 vDSP_Length n);

#ifdef __cplusplus
}
#endif
