// The region lists of an amplitude spectrum, one body for every spectrum container: maxima
// by three-point tests and plateau middles, the bound before each maximum and after the last;
// a quicker way for spectra without plateaus.

#include "qln/modules/peaks/getMinMaxLists.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QLN_REGION_TURNS_AVX2 1
#endif
#endif

#include "qln/foundations/QLNMessages.h"
#include "qln/foundations/cpu_features.h"

QLN_BEGIN_NAMESPACE

namespace {

[[noreturn]] void throwEmptySpectrum() { throw lorvek::error("min/max_elem called for empty vector \n"); }

template <class Spectrum>
constexpr bool kIsSlice = std::is_same<Spectrum, VectorSlice<float>>::value;

// Every list starts from zeros at its working size, so what a caller's lists held before
// never shows through (an end plateau, for one, never turns into a maximum by chance).
template <class IntVector>
void clearTo(IntVector& list, int n) {
  list.resize(n);
  for (int k = 0; k < n; ++k) list[k] = 0;
}

template <class IntVector>
void setList(IntVector& list, std::initializer_list<int> values) {
  list.resize(static_cast<int>(values.size()));
  int k = 0;
  for (int v : values) list[k++] = v;
}

}  // namespace

template <class Spectrum, class IntVector>
void getMinMaxLists(Spectrum const& x, IntVector& minPos, IntVector& maxPos) {
  int const n = x.size();
  if (n == 0) {
    if (kIsSlice<Spectrum>) throwEmptySpectrum();
    setList(maxPos, {0});
    setList(minPos, {1, -1});
    return;
  }
  if (n < 3) {
    int const best = n == 2 && x[1] > x[0] ? 1 : 0;
    setList(maxPos, {best});
    setList(minPos, {0, n - 1});
    return;
  }

  int const last = n - 2;  // the last analysed bin
  clearTo(maxPos, n / 2 + 1);
  clearTo(minPos, n / 2 + 2);
  minPos[0] = 1;
  int k = 0;

  int i = 2;
  if (x[1] > x[2]) {
    maxPos[k++] = 1;
  } else if (x[1] == x[2]) {
    int e = 1;
    while (e < last && x[e] == x[e + 1]) ++e;
    if (e == last || x[e] > x[e + 1]) maxPos[k++] = (1 + e) / 2;
    i = e;
  }

  // Double spectra classify their bins as the single-precision ones do.
  auto at = [&x](int b) { return static_cast<float>(x[b]); };
  float p = at(i - 1), c = at(i);
  while (i < last) {
    float const q = at(i + 1);
    if ((c != q) | (c == p)) {
      // No plateau starts here, the case of nearly every bin: taken without branches, whose
      // outcome on a noisy spectrum no predictor can guess. The entry at k is kept only when
      // the bin is a top (the list has room: k never passes the tops found so far).
      int const top = static_cast<int>(c > p) & static_cast<int>(c > q);
      int const low = static_cast<int>(c < p) & static_cast<int>(c < q);
      int const bound = minPos[k];
      maxPos[k] = i;
      minPos[k] = bound + low * (i - bound);
      k += top;
      ++i;
      p = c;
      c = q;
      continue;
    }
    if (c > p) {
      int j = i + 1;
      while (j < last && x[j] == x[i]) ++j;
      if (x[i] > x[j]) maxPos[k++] = (i + j - 1) / 2;
      i = j;
    } else if (c < p) {
      int j = i + 2 < last ? i + 2 : last;
      while (j < last && x[j] == x[i]) ++j;
      if (x[j] > x[i]) minPos[k] = (i + j - 1) / 2;
      i = j;
    } else {
      ++i;
    }
    if (i < last) {
      p = at(i - 1);
      c = at(i);
    }
  }

  // With three values the start and end tests look at the same bin: list it once.
  if (x[last] > x[last - 1] && !(k > 0 && maxPos[k - 1] == last)) maxPos[k++] = last;
  minPos[k] = last;
  maxPos.resize(k);
  minPos.resize(k + 1);
  if (k == 0) {
    setList(maxPos, {n / 2});
    setList(minPos, {1, n - 1});
  }
  if (maxPos.size() + 1 != minPos.size())
    MessageDie(LookupMessage("analyse-fft:updateMinMax"), maxPos.size() + 1, minPos.size());
}

namespace {

#if defined(__SSE2__)
// For each pattern of slope turns over `Lanes` bins: the lanes where they are, first, and their
// count.
template <int Lanes>
struct TurnTable {
  alignas(4 * Lanes) std::int32_t at[1 << Lanes][Lanes];
  int count[1 << Lanes];
  TurnTable() {
    for (int t = 0; t < (1 << Lanes); ++t) {
      count[t] = 0;
      for (int b = 0; b < Lanes; ++b)
        if (t & (1 << b)) at[t][count[t]++] = b;
      for (int c = count[t]; c < Lanes; ++c) at[t][c] = 0;
    }
  }
};

// Bins j .. j+3 of amplitudes S floats apart (S is 1 or 2).
template <int S>
__m128 fourBins(float const* x, int j) {
  if (S == 1) return _mm_loadu_ps(x + j);
  __m128 const a = _mm_loadu_ps(x + 2 * j), b = _mm_loadu_ps(x + 2 * j + 4);
  return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
}
#endif

#if defined(QLN_REGION_TURNS_AVX2)
// The table of the eight-bin steps.
TurnTable<8> const kEightTurns;
// Decided once as the library loads, never in the audio thread.
bool const kRegionTurnsAvx2 = cpu_features::avx2();

// Bins j .. j+7 of amplitudes S floats apart (S is 1 or 2), in bin order.
template <int S>
__attribute__((target("avx2"))) __m256 eightBins(float const* x, int j) {
  if (S == 1) return _mm256_loadu_ps(x + j);
  __m256 const a = _mm256_loadu_ps(x + 2 * j), b = _mm256_loadu_ps(x + 2 * j + 8);
  // Bins j, j+1, j+4, j+5 | j+2, j+3, j+6, j+7, then the middle pairs exchanged.
  __m256 const mixed = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(mixed), _MM_SHUFFLE(3, 1, 2, 0)));
}

// The slope turns of bins j .. up to last - 1, eight at a time, as the four-bin loop finds
// them: appended to E at m, with the last slope in `up` and any equal or NaN neighbours in
// `level`. Returns the first bin left.
template <int S>
__attribute__((target("avx2"))) int eightTurns(float const* x, int j, int last, int* E, int& m, int& up, int& level) {
  __m256 flat = _mm256_setzero_ps();
  int n = m, u0 = up;
  for (; j + 8 <= last; j += 8) {
    __m256 const a = eightBins<S>(x, j), b = eightBins<S>(x, j + 1);
    flat = _mm256_or_ps(flat, _mm256_or_ps(_mm256_cmp_ps(a, b, _CMP_EQ_OQ), _mm256_cmp_ps(a, b, _CMP_UNORD_Q)));
    int const u = _mm256_movemask_ps(_mm256_cmp_ps(b, a, _CMP_GT_OQ));
    int const t = (u ^ ((u << 1) | u0)) & 255;
    __m256i const lanes = _mm256_load_si256(reinterpret_cast<__m256i const*>(kEightTurns.at[t]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(E + n), _mm256_add_epi32(lanes, _mm256_set1_epi32(j)));
    n += kEightTurns.count[t];
    u0 = u >> 7;
  }
  m = n;
  up = u0;
  level |= _mm256_movemask_ps(flat);
  return j;
}
#endif

// The lists of n >= 8 amplitudes x[k * stride] by their slope's turns, when no two
// neighbours among bins 1 .. n - 2 are equal and none is NaN; false (lists untouched) else.
// S: the stride when it is 1 or 2, which go four bins at a time; 0 for any other.
template <int S>
bool listsByTurns(float const* x, std::ptrdiff_t stride, int n, std::vector<int>& turns, LorvekVector<int>& minPos,
                  LorvekVector<int>& maxPos) {
  auto at = [x, stride](int k) { return x[(S ? S : stride) * static_cast<std::ptrdiff_t>(k)]; };
  int const last = n - 2;
  // Without two equal neighbours (and without NaN) among bins 1 .. n - 2, maxima and minima
  // alternate: a turn of the slope u_j = x[j + 1] > x[j] at bin i (u_{i-1} != u_i) is an
  // extremum, the first and the last being maxima when the slope is taken as rising before
  // bin 1 and falling after bin n - 2. Anything else goes the general way.
  turns.resize(static_cast<size_t>(n + 4));
  int* E = turns.data();
  int m = 0;
  int up = 1;  // u_{j-1}
  int level = 0;
  int j = 1;
#if defined(QLN_REGION_TURNS_AVX2)
  if (S != 0 && kRegionTurnsAvx2) j = eightTurns<S>(x, j, last, E, m, up, level);
#endif
#if defined(__SSE2__)
  if (S != 0) {
    // Four slopes at a time; the bins where they turn are written from a table of the set bits.
    static TurnTable<4> const kTurns;
    __m128 flat = _mm_setzero_ps();
    for (; j + 4 <= last; j += 4) {
      __m128 const a = fourBins<S>(x, j), b = fourBins<S>(x, j + 1);
      flat = _mm_or_ps(flat, _mm_or_ps(_mm_cmpeq_ps(a, b), _mm_cmpunord_ps(a, b)));
      int const u = _mm_movemask_ps(_mm_cmpgt_ps(b, a));
      int const t = (u ^ ((u << 1) | up)) & 15;
      __m128i const lanes = _mm_load_si128(reinterpret_cast<__m128i const*>(kTurns.at[t]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(E + m), _mm_add_epi32(lanes, _mm_set1_epi32(j)));
      m += kTurns.count[t];
      up = u >> 3;
    }
    level |= _mm_movemask_ps(flat);
  }
#endif
  for (; j < last; ++j) {
    float const a = at(j), b = at(j + 1);
    level |= (a == b) | (a != a) | (b != b);
    int const u = b > a;
    E[m] = j;
    m += u ^ up;
    up = u;
  }
  if (up) E[m++] = last;
  if (level || m % 2 == 0) return false;
  int const peaks = (m + 1) / 2;
  maxPos.resize(peaks);
  minPos.resize(peaks + 1);
  int* maxAt = maxPos.data();
  int* minAt = minPos.data();
  minAt[0] = 1;
  for (int p = 0; p < peaks; ++p) maxAt[p] = E[2 * p];
  for (int p = 1; p < peaks; ++p) minAt[p] = E[2 * p - 1];
  minAt[peaks] = last;
  return true;
}

}  // namespace

void noiseRegionLists(LorvekVector<float> const& amp, std::vector<int>& turns, LorvekVector<int>& minPos,
                      LorvekVector<int>& maxPos) {
  int const n = amp.size();
  if (n < 8 || !listsByTurns<1>(amp.data(), 1, n, turns, minPos, maxPos)) getMinMaxLists(amp, minPos, maxPos);
}

void noiseRegionLists(VectorSlice<float> const& amp, std::vector<int>& turns, LorvekVector<int>& minPos,
                      LorvekVector<int>& maxPos) {
  int const n = amp.size();
  bool listed = false;
  if (n >= 8) {
    float const* x = amp.data();
    int const s = amp.stride();
    listed = s == 1   ? listsByTurns<1>(x, s, n, turns, minPos, maxPos)
             : s == 2 ? listsByTurns<2>(x, s, n, turns, minPos, maxPos)
                      : listsByTurns<0>(x, s, n, turns, minPos, maxPos);
  }
  if (!listed) getMinMaxLists(amp, minPos, maxPos);
}

char const* version_getminmaxlist() { return "getMinMaxLists 1.2 (region lists of amplitude spectra)"; }

#define QLN_MINMAX_INSTANCE(S, L) template void getMinMaxLists<S, L>(S const&, L&, L&);
QLN_MINMAX_FOR_EACH(QLN_MINMAX_INSTANCE)

QLN_END_NAMESPACE
