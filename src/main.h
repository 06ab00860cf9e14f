// The run driver: the loop over configurations and the pipeline that turns
// one configuration into its six reports (the command line itself is the
// executable's, tavro.cc). It alone tells the sysop what went wrong: every
// failure the other modules report becomes one line on standard error,
// worded by messages.h.
#ifndef TAVRO_MAIN_H_
#define TAVRO_MAIN_H_

#include <span>
#include <vector>

#include "config.h"
#include "fileio.h"
#include "messages.h"
#include "replace.h"
#include "slips.h"

namespace tavro {

// Prints the title line.
void showversion();

// Prints how to call the program.
void showusage();

// What one configuration's pipeline needs beside its record.
struct cfgrun {
  cfgnames names;                    // what its messages name
  bool countIsNumber = true;         // false: warn that the rank count is 0
  sliplist slips;                    // the slips to warn of
  std::span<const guarded> inputs;   // every file the run reads, which no
                                     // report may replace
  inplacebudget* inPlace = nullptr;  // the run's time for reports written
                                     // in place; null: this configuration's
                                     // own
};

// Loads the user database named by |cfg|, ranks its users by each of the
// six statistics and renders each statistic's template into its report.
// A report that would replace a file that the run reads (a configuration,
// a user database or a template of any of its configurations) is not
// written. Returns 0 when the user database cannot be opened, sized or
// loaded into memory (no report is then written), 1 otherwise.
int dealwithconfig(const cfgfile& cfg, const cfgrun& run);

// Notes in |inputs| what no report of a run may replace: each of the
// configuration files |paths| (as configuration i of the run), and then,
// for configuration |config| once it is loaded as |cfg|, its user database
// and its six templates. Files are known by identity, taken now.
void guardConfigurations(std::span<const char* const> paths,
                         std::vector<guarded>& inputs);
void guardInputsOf(const cfgfile& cfg, int config,
                   std::vector<guarded>& inputs);

// Holds memory back (again), given back the moment an allocation fails, so
// that the failure can still be thrown, caught and told: throwing takes
// memory too. False when there is not even that much memory. tavro's run
// and tavro-check's hold it before each configuration.
bool holdReserve();

// Processes every configuration of |paths| (the command line's arguments
// after the program's name), the last one first, reading them all before
// the first is processed.
void runConfigurations(std::span<const char* const> paths);

}  // namespace tavro

#endif  // TAVRO_MAIN_H_
