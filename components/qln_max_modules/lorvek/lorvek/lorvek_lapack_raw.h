// Thin calls of the LAPACK routines dgeev and dgesvd on raw column-major arrays; the
// container-level wrappers in lorvek_lapack.h are built on these.
#pragma once

namespace lorvek_lapack {
namespace raw {

// Right eigenvectors only (JOBVL "N", JOBVR "V"); returns INFO.
int dgeev_right(int n, double* a, int lda, double* wr, double* wi, double* vr, int ldvr, double* work, int lwork);

// Full bases (JOBU "A", JOBVT "A"); returns INFO.
int dgesvd_full(int m, int n, double* a, int lda, double* s, double* u, int ldu, double* vt, int ldvt, double* work,
                int lwork);

}  // namespace raw
}  // namespace lorvek_lapack
