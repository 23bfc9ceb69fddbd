#include "output/psl_blocks.hpp"

#include <cstdio>

#include "align/border_align.hpp"
#include "output/report.hpp"

namespace vesk {

namespace {

// Running state of one list: the block being grown and how many blocks there are so far. A
// block is a maximal run of letter-pair columns; any gap run ends exactly one block.
class BlockList {
 public:
  BlockList(const MA& ma, int selector)
      : selector_(selector), qstart_(ma.query_left), tstart_(ma.text_left) {}

  void pairs(int pq, int pt, int n) {
    if (n <= 0) return;
    if (after_gap_) {
      qstart_ = pq;
      tstart_ = pt;
      size_ = 0;
      after_gap_ = false;
    }
    size_ += n;
  }

  void gap() {
    if (after_gap_) return;
    write_block();
    ++count_;
    size_ = 0;
    after_gap_ = true;
  }

  void finish() {
    if (!after_gap_) {
      write_block();
    } else {
      // The record ends with a gap run: its last block is already written.
      --count_;
    }
    if (selector_ == 4) std::fprintf(report_stream(), "%ld", static_cast<long>(count_));
  }

 private:
  void write_block() const {
    long value;
    switch (selector_) {
      case 1: value = qstart_; break;
      case 2: value = tstart_; break;
      case 3: value = size_; break;
      default: return;
    }
    std::fprintf(report_stream(), "%ld,", value);
  }

  int selector_;
  int qstart_, tstart_;
  int size_ = 0;
  int count_ = 1;
  bool after_gap_ = false;
};

const RecordMessages kPslMessages = {
    {"left_alignment_SG_PSL_Border() 1", "left_alignment_SG_PSL_Border() 2", "", ""},
    {"alignment_SG_PSL_Border_noflush() 1", "alignment_SG_PSL_Border_noflush() 2",
     "alignment_SG_PSL_Border_noflush() 3", "alignment_SG_PSL_Border()"},
    {"right_alignment_SG_PSL_Border() 1", "right_alignment_SG_PSL_Border() 2",
     "right_alignment_SG_PSL_Border() 3", "right_alignment_SG_PSL_Border_noflush()"},
};

}  // namespace

int alignment_PSL_MA(const unsigned char* query, const unsigned char* text, const MA* ma,
                     int selector) {
  BlockList list(*ma, selector);
  auto on_block = [&](int pq, int pt, int n) { list.pairs(pq, pt, n); };
  auto on_column = [&](const BorderColumn& c) {
    if (c.kind == ColumnKind::pair)
      list.pairs(c.query_pos, c.text_pos, 1);
    else
      list.gap();
  };
  walk_record_columns(query, text, *ma, kPslMessages, on_block, on_column);
  list.finish();
  return 0;
}

}  // namespace vesk
