// Placeholder until this stage is built.
#include "cli/cmdline.hpp"

namespace vesk {

void parse_command_line(int, char**) {}
void write_usage() {}
void derive_run_values() {}

}  // namespace vesk
