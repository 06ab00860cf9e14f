// The run driver: the command line, the loop over configurations, and the
// pipeline that turns one configuration into its six reports.
#ifndef TAVRO_MAIN_H_
#define TAVRO_MAIN_H_

#include "config.h"

// Prints the title line.
void showversion();

// Prints how to call the program.
void showusage();

// Loads the user database named by |cfg|, ranks its users by each of the
// six statistics and renders each statistic's template into its report.
// Returns 0 when the user database cannot be opened, sized or loaded into
// memory (no report is then written), 1 otherwise.
int dealwithconfig(const cfgfile& cfg);

// The whole program: processes every configuration named on the command
// line, the last one first. Returns the exit status: 1 when no
// configuration is named, 0 otherwise.
int runTavro(int argc, char** argv);

#endif  // TAVRO_MAIN_H_
