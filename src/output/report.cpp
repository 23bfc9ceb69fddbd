/*
 * Writes the report record by record and turns the first failed write into a fatal error.
 * display_MA_list writes a header, then sends each record either to the writers here or to the
 * standard formats, checking the stream after each step. All output goes through report_stream,
 * and g_write_errno remembers the first failure across calls. close_report_stream must run last,
 * since only there is an -o file put in place.
 */
#include "output/report.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "run/std_descriptors.hpp"
#include "output/psl_blocks.hpp"
#include "output/record_values.hpp"
#include "output/report_file.hpp"
#include "output/standard_formats.hpp"
#include "output/text_display.hpp"
#include "sequence/seqset.hpp"
#include "stats/karlin.hpp"
#include "stats/search_space.hpp"

namespace vesk {

namespace {

// errno of the first report write that failed, 0 while every write succeeded.
int g_write_errno = 0;

// Keeps the first error, as later ones are often just its consequences. EIO stands in when the
// failing call left errno at 0, because 0 here means that nothing failed.
void note_write_failure() {
  if (!g_write_errno) g_write_errno = errno ? errno : EIO;
}

void put(const char* format, ...) __attribute__((format(printf, 1, 2)));
void put(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // Cleared so that a failure is not recorded with an errno left over from some earlier call.
  errno = 0;
  const int written = std::vfprintf(report_stream(), format, ap);
  va_end(ap);
  if (written < 0) note_write_failure();
}

void put_char(char c) {
  errno = 0;
  if (std::fputc(c, report_stream()) == EOF) note_write_failure();
}

// Needs g_write_errno to be set already, since the message is built from it.
[[noreturn]] void report_write_error() {
  const std::string text = std::string("cannot write the report: ") + std::strerror(g_write_errno);
  error_exit(text.c_str());
}

// Stops at the first failed write instead of producing the rest of a report nobody receives.
// Writes made by the display and PSL stages show up through the stream's error flag.
void check_report_stream() {
  FILE* s = report_stream();
  if (s == stdout && std_descriptor_was_closed(STDOUT_FILENO) && !g_write_errno) {
    g_write_errno = EBADF;  // standard output was closed: the null device only holds its place
    report_write_error();
  }
  // Two sources are combined: failures that put and put_char recorded, and the stream flag, which
  // also covers code that writes to the stream directly.
  if (!g_write_errno && !std::ferror(s)) return;
  if (!g_write_errno) {
    errno = 0;
    std::fflush(s);  // repeats the failing write to learn its errno
    note_write_failure();
  }
  report_write_error();
}

char strand_letter(const MA* ma) { return ma->reverse ? 'r' : 'f'; }
char strand_sign(const MA* ma) { return ma->reverse ? '-' : '+'; }

// Serves as the whole of format 0 and as the first line of each record in format 1.
void write_positions_line(const MA* ma, const RecordValues& v, const Coords& c) {
  put("*(%ld-%ld)(%ld-%ld)", c.q1, c.q2, c.t1, c.t2);
  put(" Ev: %g s: %ld/%ld %c\n", v.evalue, static_cast<long>(v.query_len),
      static_cast<long>(v.text_len), strand_letter(ma));
}

void write_full(const MA* ma, const RecordValues& v, const Coords& c) {
  write_positions_line(ma, v, c);
  const SeqSet& first = gv_seqset[0];
  const SeqSet& second = gv_seqset[1];
  put("* \"%s\" (%ld bp) / \"%s\" (%ld bp)\n", first.chunkname[ma->query_chunk].c_str(),
      static_cast<long>(first.chunksize[ma->query_chunk]), second.chunkname[ma->text_chunk].c_str(),
      static_cast<long>(second.chunksize[ma->text_chunk]));
  // The bit score is narrowed to float before printing, so its decimals are those of the float
  // value; dropping the cast could change the text of large scores.
  put("* score = %ld : bitscore = %.2f\n", static_cast<long>(ma->score),
      static_cast<double>(static_cast<float>(v.bits)));
  const int* tm = ma->query_triplet_mutations;
  const float triplet = static_cast<float>(computeTripletProbability(tm[0], tm[1], tm[2]));
  put("* mutations per triplet %ld, %ld, %ld (%.2e) | ts : %ld tv : %ld | entropy : %g\n\n",
      static_cast<long>(tm[0]), static_cast<long>(tm[1]), static_cast<long>(tm[2]),
      static_cast<double>(triplet), static_cast<long>(ma->transitions),
      static_cast<long>(ma->transversions), static_cast<double>(ma->entropy));
  display_alignment_MA(query_stretch(ma), text_stretch(ma), ma);
}

void write_blast_tabular(const MA* ma, const RecordValues& v, const Coords& c) {
  put("%s\t%s\t", gv_seqset[0].chunkname[ma->query_chunk].c_str(),
      gv_seqset[1].chunkname[ma->text_chunk].c_str());
  put("%3.2f\t", v.identity);
  put("%ld\t", static_cast<long>(v.align_len));
  put("%ld\t%ld\t", static_cast<long>(v.mismatches), static_cast<long>(v.gap_opens));
  put("%ld\t%ld\t%ld\t%ld\t", c.q1, c.q2, c.t1, c.t2);
  // E-value comes before bit score here, while the light tabular and BED writers put the bit score
  // first; each order matches the header line of its format.
  put("%.2g\t%.3g\n", v.evalue, v.bits);
}

void write_light_tabular(const MA* ma, const RecordValues& v, const Coords& c) {
  put("%ld\t%ld\t%ld\t%ld", c.q1, c.q2, c.t1, c.t2);
  put("\t%ld\t%ld\t%c\t%2g\t%3g\n", static_cast<long>(v.query_len), static_cast<long>(v.text_len),
      strand_letter(ma), v.bits, v.evalue);
}

void write_bed(const MA* ma, const RecordValues& v, const Coords& c) {
  put("%s\t", gv_seqset[0].chunkname[ma->query_chunk].c_str());
  put("%ld\t%ld\t%c\t%ld\t%ld\t", c.q1, c.q2, strand_sign(ma), c.t1, c.t2);
  put("%.3g\t%.2g\t", v.bits, v.evalue);
  put("%3.2f\n", v.identity);
}

}  // namespace

// Expects c in the 0-based half-open form that coords_of gives for formats 4 and 5, and does not
// convert it. The names are parameters, so a caller may print others than the chunk names.
void write_psl_line(const MA* ma, const RecordValues& v, const Coords& c, const char* qname,
                    const char* tname) {
  const unsigned char* query = query_stretch(ma);
  const unsigned char* text = text_stretch(ma);
  put("%ld\t", static_cast<long>(v.matches));
  put("%ld\t", static_cast<long>(v.mismatches));
  // Both counts cover the query side only, over the raw query_left on the searched strand rather
  // than the printed coordinates.
  put("%ld\t%ld\t", static_cast<long>(count_lowercase(query, ma->query_left, v.query_len)),
      static_cast<long>(count_N(query, ma->query_left, v.query_len)));
  put("%ld\t%ld\t", static_cast<long>(ma->query_gap_opens), static_cast<long>(ma->query_gaps));
  put("%ld\t%ld\t", static_cast<long>(ma->text_gap_opens), static_cast<long>(ma->text_gaps));
  put("%c\t", strand_sign(ma));
  put("%s\t%ld\t%ld\t%ld\t", qname, static_cast<long>(v.L), c.q1, c.q2);
  put("%s\t%ld\t%ld\t%ld\t", tname, static_cast<long>(gv_seqset[1].chunksize[ma->text_chunk]),
      c.t1, c.t2);
  // The selectors run 4, 3, 1, 2 to give block count, sizes, query starts and text starts. Each
  // call walks the record's columns again and streams its list straight to the report, so the
  // separators have to be written between the calls.
  alignment_PSL_MA(query, text, ma, 4);
  put_char('\t');
  alignment_PSL_MA(query, text, ma, 3);
  put_char('\t');
  alignment_PSL_MA(query, text, ma, 1);
  put_char('\t');
  alignment_PSL_MA(query, text, ma, 2);
  put_char('\n');
}

namespace {

void write_psl(const MA* ma, const RecordValues& v, const Coords& c) {
  write_psl_line(ma, v, c, gv_seqset[0].chunkname[ma->query_chunk].c_str(),
                 gv_seqset[1].chunkname[ma->text_chunk].c_str());
}

// Formats 0, 1 and 5 have no header line. In cases 2 and 4 the text is itself the printf format,
// so a literal percent sign must be doubled.
void write_header(int format) {
  switch (format) {
    case 2:
      put("# Fields: Query id, Subject id, %% identity, alignment length, mismatches, gap openings, "
          "q. start, q. end, s. start, s. end, e-value, bit score\n");
      break;
    case 3:
      put("%s", "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n");
      break;
    case 4:
      put("# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%%identity\n");
      break;
    default:
      break;
  }
}

// Formats 4 and 5 start a track at every change of first-set chunk along the list.
void track_rule(const MA* ma, int* previous_chunk) {
  // The caller starts *previous_chunk at -1, which matches no chunk index, so the first record
  // opens a track. Chunks 0, 0, 1, 0 give three tracks, as a chunk that comes back is announced
  // again.
  if (ma->query_chunk == *previous_chunk) return;
  put("track name=\"%s\" description=\"%s\"\n", gv_seqset[0].chunkname[ma->query_chunk].c_str(),
      "empty");
  *previous_chunk = ma->query_chunk;
}

void write_record(const MA* ma, int format, int* previous_chunk) {
  // The values come first because coords_of needs the chunk size L to mirror reversed query
  // positions.
  const RecordValues v = values_of(ma);
  const Coords c = coords_of(ma, v.L, format);
  switch (format) {
    case 0: write_positions_line(ma, v, c); break;
    case 1: write_full(ma, v, c); break;
    case 2: write_blast_tabular(ma, v, c); break;
    case 3: write_light_tabular(ma, v, c); break;
    case 4:
      track_rule(ma, previous_chunk);
      write_bed(ma, v, c);
      break;
    case 5:
      track_rule(ma, previous_chunk);
      write_psl(ma, v, c);
      break;
    default: break;
  }
}

// -O keeps only the first records of the list, which are not the best ones: say how many were
// left out and the -O value that writes the whole list.
void warn_cut_records(const MA* rest, long written) {
  // rest is the first record not written. If 10 were written and 5 remain, the message suggests -O
  // 15; when the limit falls exactly on the end of the list, rest is null and no warning appears.
  long cut = 0;
  for (; rest; rest = rest->next) ++cut;
  if (cut == 0) return;
  char text[160];
  std::snprintf(text, sizeof text,
                "-O %ld cut the report: %ld records not written => -O %ld writes them all", written,
                cut, written + cut);
  warning(text);
}

}  // namespace

// Looked up on each call, so output follows gp_output as soon as it is set and returns to standard
// output once it is null.
FILE* report_stream() { return gp_output ? gp_output : stdout; }

// Flushes, closes, then publishes or discards, and reports an error only at the end, so that a
// failed report's temporary file is removed first. Standard output is flushed but not closed.
void close_report_stream() {
  FILE* s = report_stream();
  errno = 0;
  if (std::fflush(s) != 0 || std::ferror(s)) note_write_failure();
  if (gp_output) {
    if (!g_write_errno) {
      // sync_report_file returns an error number instead of setting errno, so the result is stored
      // there for note_write_failure to pick up; publish_report_file is handled the same way
      // below.
      errno = sync_report_file(gp_output);
      if (errno) note_write_failure();
    }
    errno = 0;
    // Closing can still fail after a good flush, since a compressed stream writes the end of its
    // gzip member only now. That is why publishing waits for this result.
    if (std::fclose(gp_output) != 0) note_write_failure();
    // The stream is gone after fclose even if it failed; clearing the pointer keeps report_stream
    // from handing it out again.
    gp_output = nullptr;
    // Only a whole report replaces the -o file; after a failed write the temporary file goes.
    if (g_write_errno) {
      discard_report_file();
    } else {
      // Syncs the file to disk and renames it over the target. A failure here counts as a failed
      // write, although every byte was accepted.
      errno = publish_report_file();
      if (errno) note_write_failure();
    }
  }
  if (g_write_errno) report_write_error();
}

// The header is written even for an empty list or a limit of 0 or less. gp_display_mode matters
// only for ReportFormat::Display; other formats go through the standard writers.
void display_MA_list(MA* head) {
  const int format = gp_display_mode;
  const ReportFormat standard = gp_format;
  if (standard == ReportFormat::Display) {
    write_header(format);
  } else {
    // Runs before any output and receives the same limit as the loop below, so that the
    // preparation can cover just the records that will be written.
    prepare_standard_records(head, gp_max_ungapped, standard);
    write_standard_header(standard);
  }
  check_report_stream();
  if (!head || gp_max_ungapped <= 0) return;
  int previous_chunk = -1;
  int counter = 1;
  for (const MA* ma = head; ma; ma = ma->next, ++counter) {
    if (standard == ReportFormat::Display)
      write_record(ma, format, &previous_chunk);
    else
      write_standard_record(ma, standard);
    // Checked after each record, so a closed pipe or a full disk ends the run early instead of
    // after the whole list.
    check_report_stream();
    // counter starts at 1 and equals the number of records written so far, so the loop stops right
    // after record gp_max_ungapped.
    if (counter == gp_max_ungapped) {
      warn_cut_records(ma->next, counter);
      break;
    }
  }
}

// Codes above 15 count. offset is a position within the stretch, and n of 0 or less gives 0.
int count_lowercase(const unsigned char* codes, int offset, int n) {
  int count = 0;
  for (int i = 0; i < n; ++i) count += codes[offset + i] > 15;
  return count;
}

// Counts codes 6 and 22. As 22 is above 15, such a letter is counted by count_lowercase too, so
// the two PSL columns can overlap.
int count_N(const unsigned char* codes, int offset, int n) {
  int count = 0;
  for (int i = 0; i < n; ++i) count += codes[offset + i] == 6 || codes[offset + i] == 22;
  return count;
}

}  // namespace vesk
