// Command line: walks the arguments once, sets the run configuration, checks every value with
// its fixed error text followed by the usage text, prints the usage (-h) and the version (-v),
// and records and open-checks the one or two input file names.
#pragma once

namespace vesk {

// Runs the argument loop; ends the process on -h, -v or any bad argument.
void parse_command_line(int argc, char** argv);

// Writes the usage text to standard error (without exiting).
void write_usage();

// After the loop: "No file found" check, -l masking, ratios, rho, delta and hit window; and the
// check that no -o file is one of the input files.
void derive_run_values();

}  // namespace vesk
