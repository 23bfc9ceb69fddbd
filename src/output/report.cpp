// Placeholder until this stage is built.
#include "output/report.hpp"

#include "cli/config.hpp"

namespace vesk {

FILE* report_stream() { return gp_output ? gp_output : stdout; }
void close_report_stream() {}
void display_MA_list(MA*) {}
int count_lowercase(const unsigned char*, int, int) { return 0; }
int count_N(const unsigned char*, int, int) { return 0; }

}  // namespace vesk
