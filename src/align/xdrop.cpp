#include "align/xdrop.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>

#include "align/band_kernel.hpp"
#include "align/jump_kernel.hpp"

namespace vesk {

namespace {

using band_detail::BandSetup;

// Banded X-drop dynamic programming. Dir is +1 (rightwards) or -1 (leftwards). In the extension
// form (Global false) every match value above *best replaces it with the cell's positions; in the
// gap form the value of the end cell (LS, LT) is returned, or -X when the band dies. MayAlias is
// true when S and T may hold the same stored letters (a self comparison), the only case where a
// cell can pair a letter with itself.
template <int Dir, bool SIsQuery, bool Global, bool MayAlias>
int run_band(const BandSetup& st, int* buffer, int* best, int* out_query, int* out_text) {
  const Scoring& sc = st.sc;
  const int delta = sc.delta;
  const int b0 = st.b0();
  const int G = sc.gap_open;
  const int E = sc.gap_extend;
  const int W = st.W;
  const int X = st.X;

  int* Hc = buffer;
  int* Hp = buffer + W;
  int* Fc = buffer + 2 * W;
  int* Fp = buffer + 3 * W;
  for (int b = 0; b < W; ++b) {
    Hc[b] = NEG;
    Fc[b] = NEG;
    Hp[b] = NEG;
    Fp[b] = sc.gap_run(std::abs(b - b0));
  }
  Hp[b0] = 0;
  Fp[b0] = NEG;

  int k = 0;
  int i = W - 1;
  const int b_end = b0 + (st.LT - st.LS);

  // Match value of a cell from the letters at sp (of S) and tp (of T). A letter paired with
  // itself (same stored byte) never scores: its cell only keeps a value far below every
  // reachable score. The floor at NEG keeps repeated self pairs from overflowing.
  auto match = [&](const unsigned char* sp, const unsigned char* tp, int from) {
    if constexpr (MayAlias) {
      if (sp == tp) return from >= 0 ? NEG + from : NEG;
    }
    return (SIsQuery ? sc.pair(*sp, *tp) : sc.pair(*tp, *sp)) + from;
  };
  auto record = [&](int v, int xS, int xT) {
    if constexpr (!Global) {
      if (v > *best) {
        *best = v;
        const int ps = st.s_pos + Dir * xS;
        const int pt = st.t_pos + Dir * xT;
        *out_query = SIsQuery ? ps : pt;
        *out_text = SIsQuery ? pt : ps;
      }
    } else {
      (void)v;
      (void)xS;
      (void)xT;
    }
  };
  auto cut = [&](int b) {
    Hc[b] = NEG;
    Hp[b] = NEG;
    Fc[b] = NEG;
    Fp[b] = NEG;
  };

  for (int j = 1; j <= st.LS; ++j) {
    const int lo = std::max(k, b0 + j - st.LS);
    const int hi = std::min(i, st.LT + b0 - j);
    // S ahead of T first (T letter j fixed, S letter j + b0 - b), then the start diagonal and
    // the cells where T is ahead (S letter j fixed, T letter j + b - b0).
    const int below_end = std::min(hi, b0 - 1);
    {
      const unsigned char* tp = st.t_first + Dir * (j - 1);
      for (int b = lo; b <= below_end; ++b) {
        const int xS = j + (b0 - b);
        const int v = match(st.s_first + Dir * (xS - 1), tp, std::max(Hp[b], Fp[b]));
        Hc[b] = v;
        record(v, xS, j);
      }
    }
    {
      const unsigned char* sp = st.s_first + Dir * (j - 1);
      for (int b = std::max(lo, b0); b <= hi; ++b) {
        const int xT = j + (b - b0);
        const int v = match(sp, st.t_first + Dir * (xT - 1), std::max(Hp[b], Fp[b]));
        Hc[b] = v;
        record(v, j, xT);
      }
    }

    bool low_live = false;
    while (k <= delta) {
      if (Hc[k] >= -X || Hp[k] >= -X) {
        low_live = true;
        break;
      }
      cut(k);
      ++k;
    }
    bool high_live = false;
    while (i > b0) {
      if (Hc[i] >= -X || Hp[i] >= -X) {
        high_live = true;
        break;
      }
      cut(i);
      --i;
    }
    if (k >= i) {
      // With one letter on each side the edges only ever see the unreachable cells of row 0,
      // so the band always "dies"; the single cell computed is the answer, not a dead band.
      if constexpr (Global) {
        if (st.LT != 1) return -X;
      } else {
        return 0;
      }
    }

    // The gap value of a cell takes E plus the gap value of its neighbour nearer the start
    // diagonal in this row; the rest of its terms do not depend on this row's gap values and
    // are combined first, which keeps the chain from cell to cell short. max(E + a, E + b) is
    // E + max(a, b) exactly, so the values are those of the plain recurrence.
    Fc[b0] = std::max(E + std::max(Fp[b0 - 1], Fp[b0 + 1]), G + std::max(Hp[b0 - 1], Hp[b0 + 1]));
    for (int b = b0 - 1; b > k; --b)
      Fc[b] = std::max(E + Fc[b + 1], std::max(E + Fp[b - 1], G + std::max(Hp[b - 1], Hc[b + 1])));
    if (low_live) Fc[k] = std::max(E + Fc[k + 1], G + Hc[k + 1]);
    for (int b = b0 + 1; b < i; ++b)
      Fc[b] = std::max(E + Fc[b - 1], std::max(E + Fp[b + 1], G + std::max(Hp[b + 1], Hc[b - 1])));
    if (high_live) Fc[i] = std::max(E + Fc[i - 1], G + Hc[i - 1]);

    if constexpr (Global) {
      if (j == st.LS) return std::max(Hc[b_end], Fc[b_end]);
    }
    std::swap(Hc, Hp);
    std::swap(Fc, Fp);
  }
  return 0;
}

template <int Dir, bool SIsQuery, bool Global>
int run_band(const BandSetup& st, bool may_alias, int* buffer, int* best, int* out_query,
             int* out_text) {
  if (may_alias) return run_band<Dir, SIsQuery, Global, true>(st, buffer, best, out_query, out_text);
  int result = 0;
  if (band_detail::run_band_vector<Dir, SIsQuery, Global>(st, best, out_query, out_text, &result)) return result;
  return run_band<Dir, SIsQuery, Global, false>(st, buffer, best, out_query, out_text);
}

// True when the letters the band may read of S and of T can share an address: S letters 1 .. LS
// and T letters 1 .. LT from their first letters in direction Dir.
template <int Dir>
bool ranges_overlap(const BandSetup& st) {
  const auto lo_hi = [](const unsigned char* first, int n) {
    const unsigned char* last = first + Dir * (n - 1);
    return Dir > 0 ? std::pair{first, last} : std::pair{last, first};
  };
  const auto [s_lo, s_hi] = lo_hi(st.s_first, st.LS);
  const auto [t_lo, t_hi] = lo_hi(st.t_first, st.LT);
  return !(std::less<>()(s_hi, t_lo) || std::less<>()(t_hi, s_lo));
}

template <int Dir, bool Global>
int banded(const unsigned char* query, int p1, int L1, const unsigned char* text, int p2, int L2,
           int X, int* work, int* best, int* out_query, int* out_text) {
  BandSetup st;
  st.sc = run_scoring();
  L1 = std::max(L1, 0);
  L2 = std::max(L2, 0);
  const bool s_is_query = L1 < L2;
  const int LS = std::min(L1, L2);
  const int LT = std::max(L1, L2);
  if (LS == 0) return Global ? st.sc.gap_run(LT) : 0;

  const int64_t width = (Global ? static_cast<int64_t>(LT) - LS : 0) + 2 * static_cast<int64_t>(st.sc.delta) + 3;
  if (width > kMaxBandWidth || work == nullptr) return Global ? -X : 0;

  // Letter x of a sequence read in direction Dir from position p sits at p + x - 1 (rightwards)
  // or p - x (leftwards).
  const unsigned char* q_first = Dir > 0 ? query + p1 : query + p1 - 1;
  const unsigned char* t_first = Dir > 0 ? text + p2 : text + p2 - 1;
  st.s_first = s_is_query ? q_first : t_first;
  st.t_first = s_is_query ? t_first : q_first;
  st.s_pos = s_is_query ? p1 : p2;
  st.t_pos = s_is_query ? p2 : p1;
  st.LS = LS;
  st.LT = LT;
  st.W = static_cast<int>(width);
  st.X = X;
  const bool may_alias = ranges_overlap<Dir>(st);
  return s_is_query
             ? run_band<Dir, true, Global>(st, may_alias, work, best, out_query, out_text)
             : run_band<Dir, false, Global>(st, may_alias, work, best, out_query, out_text);
}

}  // namespace

void left_alignment_Xdrop(const unsigned char* query, int p1, int L1, const unsigned char* text,
                          int p2, int L2, int X, int* best, int* start1, int* start2, int* work) {
  banded<-1, false>(query, p1, L1, text, p2, L2, X, work, best, start1, start2);
}

void right_alignment_Xdrop(const unsigned char* query, int p1, int L1, const unsigned char* text,
                           int p2, int L2, int X, int* best, int* end1, int* end2, int* work) {
  banded<+1, false>(query, p1, L1, text, p2, L2, X, work, best, end1, end2);
}

int alignment_Xdrop(const unsigned char* query, int p1, int L1, const unsigned char* text, int p2,
                    int L2, int X, int* work) {
  return banded<+1, true>(query, p1, L1, text, p2, L2, X, work, nullptr, nullptr, nullptr);
}

namespace {

// True when letters a[from_a] .. a[from_a + na - 1] and b[from_b] .. b[from_b + nb - 1] share an
// address (compared as integers: the ranges may lie in different arrays, or start before one).
bool spans_overlap(const unsigned char* a, long from_a, long na, const unsigned char* b, long from_b,
                   long nb) {
  const auto ia = reinterpret_cast<uintptr_t>(a) + static_cast<uintptr_t>(from_a);
  const auto ib = reinterpret_cast<uintptr_t>(b) + static_cast<uintptr_t>(from_b);
  return na > 0 && nb > 0 && ia < ib + static_cast<uintptr_t>(nb) && ib < ia + static_cast<uintptr_t>(na);
}

}  // namespace

void right_alignment_jump(const unsigned char* query, int p1, int L1, const unsigned char* text,
                          int p2, int L2, int X, int* best, int* end1, int* end2) {
  const Scoring sc = run_scoring();
  const int L = std::min(L1, L2) - sc.delta;
  if (L <= 0) return;
  // Query letters p1 .. p1 + L - 1; text letters p2 + s + j for |s| <= delta, j < L.
  const long d = sc.delta;
  if (spans_overlap(query, p1, L, text, p2 - d, L + 2 * d))
    jump_detail::jump<1, true>(sc, query, p1, L, text, p2, X, best, end1, end2, 0, jump_detail::StepsOnly{});
  else if (!jump_detail::right_jump_blocks(sc, query, p1, L, text, p2, X, best, end1, end2))
    jump_detail::jump<1, false>(sc, query, p1, L, text, p2, X, best, end1, end2, 0, jump_detail::StepsOnly{});
}

void left_alignment_jump(const unsigned char* query, int p1, int L1, const unsigned char* text,
                         int p2, int L2, int X, int* best, int* start1, int* start2,
                         int text_length) {
  const Scoring sc = run_scoring();
  const int L = std::min(L1, L2) - sc.delta;
  if (L <= 0) return;
  const int text_limit = text_length < 0 ? p2 : text_length;
  // Query letters p1 - L + 1 .. p1 - 1; text letters p2 - 1 - s - j for |s| <= delta, j <= L - 2.
  const long d = sc.delta;
  if (spans_overlap(query, p1 - L, L, text, p2 - L - d, L + 2 * d))
    jump_detail::jump<-1, true>(sc, query, p1, L, text, p2, X, best, start1, start2, text_limit,
                                jump_detail::StepsOnly{});
  else if (!jump_detail::left_jump_blocks(sc, query, p1, L, text, p2, X, best, start1, start2, text_limit))
    jump_detail::jump<-1, false>(sc, query, p1, L, text, p2, X, best, start1, start2, text_limit,
                                 jump_detail::StepsOnly{});
}

}  // namespace vesk
