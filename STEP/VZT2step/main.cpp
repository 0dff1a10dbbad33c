#include "ProgramSettings.h"
#include "Vzt2StepSettings.h"

int main(int argc, char** argv) { return progsettings::ExitStatus(vzt2step::Run(argc, argv)); }
