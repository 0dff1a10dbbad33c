#include "ProgramSettings.h"
#include "Step2VztSettings.h"

int main(int argc, char** argv) { return progsettings::ExitStatus(step2vzt::Run(argc, argv)); }
