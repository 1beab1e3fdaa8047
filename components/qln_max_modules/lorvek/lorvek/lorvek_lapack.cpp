// The LAPACK entry points in their Fortran form (arguments by address, hidden lengths of
// the character arguments at the end), reached from the container wrappers.
#include "lorvek/lorvek_lapack_raw.h"

#include <algorithm>
#include <cstddef>

extern "C" {
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr, double* wi,
            double* vl, const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork, int* info,
            std::size_t jobvl_len, std::size_t jobvr_len);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* info,
             std::size_t jobu_len, std::size_t jobvt_len);
}

namespace lorvek_lapack {
namespace raw {

int dgeev_right(int n, double* a, int lda, double* wr, double* wi, double* vr, int ldvr, double* work, int lwork) {
  const char jobvl = 'N', jobvr = 'V';
  // Leading dimensions below 1 are refused by LAPACK even for empty problems.
  const int ldaF = std::max(lda, 1), ldvl = std::max(n, 1), ldvrF = std::max(ldvr, 1);
  int info = 0;
  dgeev_(&jobvl, &jobvr, &n, a, &ldaF, wr, wi, nullptr, &ldvl, vr, &ldvrF, work, &lwork, &info, 1, 1);
  return info;
}

int dgesvd_full(int m, int n, double* a, int lda, double* s, double* u, int ldu, double* vt, int ldvt, double* work,
                int lwork) {
  const char jobu = 'A', jobvt = 'A';
  const int ldaF = std::max(lda, 1), lduF = std::max(ldu, 1), ldvtF = std::max(ldvt, 1);
  int info = 0;
  dgesvd_(&jobu, &jobvt, &m, &n, a, &ldaF, s, u, &lduF, vt, &ldvtF, work, &lwork, &info, 1, 1);
  return info;
}

}  // namespace raw
}  // namespace lorvek_lapack
