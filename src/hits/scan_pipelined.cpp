// The pipelined scan of a text chunk: the hits the pipeline's workers found are committed
// position by position, and the scanning thread takes the rest of the chunk over when a segment
// holds too many hits or a hit's write differs from the workers' prediction.
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "hits/hit_pipeline.hpp"
#include "hits/scan_core.hpp"
#include "hits/scan_detail.hpp"
#include "hits/scan_session.hpp"

namespace vesk {

using namespace scan_core;

// Puts into the scan's own table the entries of the hits from window position `from` on that
// the pipeline has handled so far (the first hits_done of `current`): every older entry is too
// old to chain with any hit still to come, so the table then answers every search as the
// window-by-window scan would.
void ScanSession::rebuild_table(const Segment* previous, const Segment& current, uint32_t hits_done,
                                int from) {
  // Every end replayed is at least `from`; the tuple bits the commits kept stay.
  PositionTable& last_pos = tables_->last_pos;
  last_pos.clear_ends(from);
  const size_t nseeds = seeds_.size();
  auto replay = [&](const Segment& seg, uint32_t limit) {
    uint32_t h = 0;
    size_t ci = 0;
    for (int pc = seg.from; pc < seg.to && h < limit; ++pc)
      for (size_t si = 0; si < nseeds && h < limit; ++si) {
        const int pend = pc + seeds_[si].span;
        for (int j = seg.counts[static_cast<size_t>(pc - seg.from) * nseeds + si]; j > 0 && h < limit; --j) {
          const uint32_t e = seg.hits[h++];
          const bool chained = e & kChainedBit;
          const bool wrote = !chained || (seg.chained[ci++].flags & kWrote);
          if (pc >= from && wrote) last_pos.put(e & ~kChainedBit, pend);
        }
      }
  };
  if (previous && previous->to > from) replay(*previous, static_cast<uint32_t>(previous->hits.size()));
  replay(current, hits_done);
}

// Positions per pipeline segment: 8192, halved (down to 1024) as the query grows beyond two
// bacterial genomes' worth of seed windows, since a text position's hits grow with the query and
// a segment's record should stay at a few megabytes.
int ScanSession::pipeline_segment() const {
  if (scan_detail::pipeline_segment > 0) return scan_detail::pipeline_segment;
  const long long windows = static_cast<long long>(query_length_) * static_cast<long long>(seeds_.size());
  int segment = 8192;
  while (segment > 1024 && windows * segment > (4LL << 20) * 8192) segment /= 2;
  return segment;
}

// The position tables of the pipeline's workers, which clear them when they start; the scan's
// own table is rebuilt when this thread takes the scan over.
std::vector<LargeTable<int>*> ScanSession::pipeline_tables(int workers) {
  std::vector<LargeTable<int>*> tables;
  try {
    while (tables_->worker_pos.size() < static_cast<size_t>(workers))
      tables_->worker_pos.push_back(std::make_unique<LargeTable<int>>());
    for (int w = 0; w < workers; ++w) {
      LargeTable<int>* const t = tables_->worker_pos[static_cast<size_t>(w)].get();
      if (!t->reserve(slots_.size())) allocation_error("worker_pos", "pipeline_tables()");
      tables.push_back(t);
    }
  } catch (const std::exception&) {
    allocation_error("worker_pos", "pipeline_tables()");
  }
  return tables;
}

// Scans the text chunk with the hit pipeline: position by position, the hits the workers found
// are committed in order; the scanning thread takes the rest of the chunk over itself at a
// segment too large to record or at a hit whose write differs from the workers' prediction.
template <Variant V>
void ScanSession::scan_pipelined(long dot_base, long dot_total, int workers, int segment) {
  const PipelineSetup setup{&seeds_, text_, text_length_, query_length_, f_->diag_offset, slots_, tandem_,
                            pipeline_warm(), segment, scan_detail::pipeline_hit_cap};
  tables_->touched_count = kTouchedSize;
  HitPipeline<V> pipeline(setup, pipeline_tables(workers), workers);
  for (int k = 0; k < pipeline.segments(); ++k) {
    Segment& seg = pipeline.wait(k);
    SegmentCursor at;
    for (int pc = seg.from; pc < seg.to; ++pc) {
      if (pc == seg.overflow_at) {
        take_over(pipeline, k, seg, at.hit, pc - setup.warm);
        scan_range<V>(pc, dot_base, dot_total);
        return;
      }
      start_position<V>(pc, dot_base, dot_total);
      if (const Divergence d = commit_position(seg, pc, at); d.done != 0) {
        account_hits(d.done - at.hit);
        take_over(pipeline, k, seg, d.done, pc - setup.warm);
        examine_rest_of_position<V>(seg, pc, d);
        if (pc + 1 < text_length_) scan_range<V>(pc + 1, dot_base, dot_total);
        return;
      }
    }
  }
}

// Stops the workers and rebuilds the scan's own table for the hits of `current` handled so far,
// so that this thread can scan on from there itself.
template <Variant V>
void ScanSession::take_over(HitPipeline<V>& pipeline, int k, const Segment& current, uint32_t hits_done,
                            int from) {
  pipeline.stop();
  rebuild_table(pipeline.previous(k), current, hits_done, from);
}

// Commits the hits of position pc, seed by seed: lone hits only clear their diagonal's pointer
// bit, chained hits walk their chain. Returns the first hit whose write diverges (done = 0 when
// none does).
ScanSession::Divergence ScanSession::commit_position(Segment& seg, int pc, SegmentCursor& at) {
  const size_t nseeds = seeds_.size();
  for (size_t si = 0; si < nseeds; ++si) {
    const int count = seg.counts[static_cast<size_t>(pc - seg.from) * nseeds + si];
    if (count == 0) continue;
    const uint32_t group_end = at.hit + static_cast<uint32_t>(count);
    if (const uint32_t done = commit_group(seg, pc, si, at, group_end)) return {si, done, group_end};
    account_hits(count);
    at.hit = group_end;
  }
  return {};
}

// The hits of one seed at position pc, from at.hit up to group_end. Returns one past the hit
// that diverges, or 0.
uint32_t ScanSession::commit_group(Segment& seg, int pc, size_t si, SegmentCursor& at, uint32_t group_end) {
  uint64_t* const has_tuple = tables_->tuples.bits();
  uint16_t* const flagged = tables_->tuples.entry_flags();
  const uint32_t* const hits = seg.hits.data();
  const uint32_t nhits = static_cast<uint32_t>(seg.hits.size());
  const int span = seeds_[si].span;
  const int pend = pc + span;
  auto clear_lone = [&](uint32_t i) {
    return flagged ? clear_lone_hits(flagged, hits, i, group_end, nhits)
                   : clear_lone_hits(has_tuple, hits, i, group_end, nhits);
  };
  for (uint32_t i = at.hit; (i = clear_lone(i)) < group_end; ++i) {
    prefetch_chained(seg, at.chained);
    ChainedHit& c = seg.chained[at.chained++];
    const long long examined = found_ + (i - at.hit) + 1;
    if (commit_chained(c, hits[i] & ~kChainedBit, pend, span, examined) ||
        (scan_detail::pipeline_divergence_at >= 0 && examined >= scan_detail::pipeline_divergence_at))
      return i + 1;
  }
  return 0;
}

// Chained hits read the pointer slot of their candidate diagonal and then its tuple: both are
// requested a few hits ahead.
void ScanSession::prefetch_chained(const Segment& seg, size_t ci) const {
  const ChainedHit* const chained = seg.chained.data();
  const size_t nchained = seg.chained.size();
  if (ci + 8 < nchained && chained[ci + 8].dc >= 0) {
    const size_t ahead = chained[ci + 8].dc_slot;
    tables_->tuples.prefetch_bit(ahead);
    tables_->tuples.prefetch_tuple(ahead);
  }
  if (ci + 3 < nchained && chained[ci + 3].dc >= 0)
    if (const tuple* t = tables_->tuple_at(chained[ci + 3].dc_slot)) __builtin_prefetch(t);
}

// Chains one hit as the workers found it; true when the slot's entry differs from the workers'
// from here on. The test is exact as long as both tables agree on every entry the search can
// still accept, which holds from the segment start (the warm-up replay) and hit after hit while
// no divergence is found: the worker's entry becomes max(before, pend), the scan's pend when
// the hit writes and stays `before` when it does not, so they differ exactly when the hit wrote
// below `before` or did not write above it. A stale worker entry (too old to be accepted) can
// only make the test report a divergence early, never late; a lone hit below its slot's entry
// always diverges (kLoneDiverges), since the scan writes pend regardless.
bool ScanSession::commit_chained(ChainedHit& c, size_t slot, int pend, int span, long long examined) {
  if (c.flags & kLoneDiverges) {
    tables_->clear_tuple(slot);
    c.flags |= kWrote;
    return true;
  }
  const int diag = pend - c.g + f_->diag_offset;
  const bool wrote = chain_hit(pend, diag, span, slot, c.dc, c.l, c.dc_slot, examined);
  if (wrote) c.flags |= kWrote;
  return wrote ? c.before > pend : c.before < pend;
}

// After a divergence at position pc: the hits of the position after the diverging one, examined
// here from the exact table.
template <Variant V>
void ScanSession::examine_rest_of_position(const Segment& seg, int pc, const Divergence& d) {
  search_.reset();
  const size_t nseeds = seeds_.size();
  const int64_t offset = f_->diag_offset;
  const int64_t size = slots_.size();
  uint32_t next = d.done, end = d.group_end;
  for (size_t si = d.seed;;) {
    const int span = seeds_[si].span;
    const int pend = pc + span;
    for (; next < end; ++next) {
      // The hit's diagonal is pend - g + offset, and g < size: g comes back from the slot.
      const uint32_t slot = seg.hits[next] & ~kChainedBit;
      const int64_t r = (int64_t{pend} + offset - slot) % size;
      const int g = static_cast<int>(r < 0 ? r + size : r);
      ++found_;
      ++found_since_hand_off_;
      examine<V>(pc, pend, g, span, slot);
    }
    if (++si == nseeds) break;
    end = next + static_cast<uint32_t>(seg.counts[static_cast<size_t>(pc - seg.from) * nseeds + si]);
  }
}

template void ScanSession::scan_pipelined<Variant::Forward>(long, long, int, int);
template void ScanSession::scan_pipelined<Variant::Reverse>(long, long, int, int);
template void ScanSession::scan_pipelined<Variant::Chunks>(long, long, int, int);

}  // namespace vesk
