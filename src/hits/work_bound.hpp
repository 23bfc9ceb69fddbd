// Bound on the work of one scan: predicts from the seed index how many seed hits the scan will
// make, limits the occurrences followed per seed key when the prediction exceeds the bound (or
// when --max-occurrences asks for it), and reports the limit once per run. Internal to src/hits
// except for the closing report, which the driver calls.
#pragma once

#include <functional>
#include <vector>

#include "hits/scan_core.hpp"
#include "records/feature.hpp"

namespace vesk {

// Writes the warning that occurrences were limited, once, when any scan of the run limited them.
void report_occurrence_limit();

namespace work_bound {

// The scan stops with an error when its work (seed hits plus chain steps) averages more than
// kMaxHitsPerPosition per scanned position once past kFloor: such a scan would run for days.
inline constexpr long long kFloor = 1LL << 28;
inline constexpr long long kMaxHitsPerPosition = 1000;

inline long long bound_at(long long scanned) {
  return std::max(kFloor, kMaxHitsPerPosition * (scanned + 1));
}

// A stretch of text the scan will read, `base` being its first position in the text's whole
// numbering (what the scan passes to the progress dots and to the work check).
struct TextPiece {
  const unsigned char* text;
  int length;
  long base;
};

// What the prediction found for one scan.
struct Prediction {
  long long hits = 0;    // of the whole scan, without limit
  long long hits_under[32] = {};  // of the whole scan under the limit 2^j
  bool exceeds = false;  // the unlimited scan would reach the bound on its seed hits alone
  int safe_cap = 0;      // largest power of two whose limit keeps the hits within half the bound
};

// Counts the hits of the scan of `pieces` against the index `seeds`, checkpoint by checkpoint
// as the scan checks its work, for the unlimited scan and for every power-of-two limit.
Prediction predict(const std::vector<scan_core::SeedIndex>& seeds, const feature* f, scan_core::Variant v,
                   const std::vector<TextPiece>& pieces, int tandem);

// The limit of one scan: the occurrences followed per seed key (0: all), and the value the
// work error advises should the scan pass the bound all the same.
// When no key's run can make the scan reach the bound, the advice is worked out only should the
// scan pass it all the same (`advice_later`), sparing a pass over the text.
struct Limit {
  int cap = 0;
  int advice = 1;
  std::function<int()> advice_later;
  int advised() const { return advice_later ? advice_later() : advice; }
};

// Decides the limit of one scan and applies it to the index; records what it cut for the
// closing report. The cap is 0 when no run of the index was cut.
Limit limit_occurrences(std::vector<scan_core::SeedIndex>& seeds, feature* f, scan_core::Variant v,
                        const std::vector<TextPiece>& pieces, int tandem);

// Ends the run with an error when the scan's work passes the bound at `scanned` positions.
void check(long scanned, long long work, const Limit& limit);

}  // namespace work_bound
}  // namespace vesk
