#include "records/feature.hpp"

#include <new>

#include "run/messages.hpp"
#include "sequence/matrix.hpp"

namespace vesk {

feature* gv_features[8] = {};

void initialise_aligment(int count, feature* f) {
  f->buffer01 = new (std::nothrow) int[static_cast<size_t>(count) + 1];
  if (!f->buffer01) allocation_error("feature->buffer01", "initialise_aligment()");
}

void InitFeature(feature** out) {
  feature* f = new (std::nothrow) feature();
  if (!f) allocation_error("feature", "InitFeature()");
  // The arrays of recorded keys come with a seed's first build (CreateKeyList): a run uses a
  // few of the 32 seeds, and eight strand states would otherwise hold them all.
  for (int i = 0; i < 32; ++i) f->keycode_first_list_count[i] = 0;
  f->dots_printed = 1;
  f->TUcount = new (std::nothrow) int[32]();
  if (!f->TUcount) allocation_error("f->TUcount", "CreateCountMA()");
  f->trinucleotide_pairs = int_directtable(64, 64, 0);
  *out = f;
}

void add_clock_time(feature* f, uint32_t& slot) {
  const clock_t now = clock();
  slot += static_cast<uint32_t>(now - f->clock_mark);
  f->clock_mark = now;
}

}  // namespace vesk
