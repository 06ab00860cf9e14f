// The tavro executable: everything it does lives in the run driver.
#include "main.h"

int main(int argc, char** argv) { return tavro::runTavro(argc, argv); }
