/*
 * Entry point: passes the command line to RunCli and exits with its result.
 */
#include "cli/Cli.h"

int main(int argc, char** argv) { return orvel::cli::RunCli(argc, argv); }
