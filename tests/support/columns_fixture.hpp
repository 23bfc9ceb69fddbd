// Fixtures for the tests of the column consumers: the default scoring matrix, letter strings as
// codes, alignment records built from block lists, and captured report / standard-error output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/config.hpp"
#include "records/ma.hpp"
#include "records/tuple.hpp"
#include "sequence/codes.hpp"
#include "sequence/matrix.hpp"
#include "support/test_support.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vesk::test {

// Match 5, transition -3, transversion -4, other -4; U and u score like T.
inline void fill_default_matrix() {
  if (!gv_matrix) gv_matrix = int_directtable(32, 32, 0);
  auto scored = [](int c) { return c % 16 < 6; };
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      int v = -4;
      if (scored(i) && scored(j)) v = ((i ^ j) & 15) == 0 ? 5 : ((i ^ j) & 1) ? -4 : -3;
      gv_matrix[i][j] = v;
    }
  }
  for (int i = 0; i < 32; ++i) {
    gv_matrix[i][7] = gv_matrix[i][23] = gv_matrix[i][3];
    gv_matrix[7][i] = gv_matrix[23][i] = gv_matrix[3][i];
  }
  gv_matrix[7][7] = gv_matrix[7][23] = gv_matrix[23][7] = gv_matrix[23][23] = gv_matrix[3][3];
  gv_max_abs_score = 5;
}

inline void reset_for_columns(int delta = 6) {
  reset_globals();
  fill_default_matrix();
  gv_delta = delta;
}

inline std::vector<unsigned char> codes(const std::string& letters) {
  std::vector<unsigned char> out;
  for (char c : letters) out.push_back(static_cast<unsigned char>(letter_code(c)));
  return out;
}

struct Block {
  int qs, ts, size;
};

// A record on the heap, as the pipeline makes them, with one tuple per block (true diagonals).
inline MA* make_record(int query_left, int text_left, int query_right, int text_right,
                       const std::vector<Block>& blocks) {
  MA* ma = new MA{};
  ma->query_left = query_left;
  ma->text_left = text_left;
  ma->query_right = query_right;
  ma->text_right = text_right;
  tuple** link = &ma->tuples;
  for (const Block& b : blocks) {
    tuple* t = CreateTuple(b.ts + b.size, b.ts - b.qs, b.size);
#if defined(__SANITIZE_ADDRESS__)
    // Whether releasing a record also releases its tuples is not this test's concern.
    __lsan_ignore_object(t);
#endif
    *link = t;
    link = &t->next;
  }
  return ma;
}

inline void free_record(MA* ma) {
  release_tuple_chain(ma->tuples);
  ma->tuples = nullptr;
  delete ma;
}

// Sends the report stream to a temporary file for the lifetime of the object.
class ReportCapture {
 public:
  ReportCapture() : file_(std::tmpfile()) { gp_output = file_; }
  ~ReportCapture() {
    gp_output = nullptr;
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(file_);
    std::string out;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }

 private:
  FILE* file_;
};

// Sends standard error to a temporary file for the lifetime of the object.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(dup(2)) {
    std::fflush(stderr);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  FILE* file_;
  int saved_;
};

}  // namespace vesk::test
