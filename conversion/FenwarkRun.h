#pragma once
// One run of the conversion program behind its windows: the cleanup step, then, when it
// lets the conversion run and reported no failure, the conversion. Failures are reported
// to the user by the steps as error boxes; the run counts them for the exit status.
#include "conversion/ConversionUI.h"
#include "conversion/ConvertDatabaseU.h"

// 0 when no step reported a failure (also when the user cancelled), 1 otherwise.
int RunFenwark(ISplash& Splash, IProgressWindow& CleanupForm, IProgressWindow& ConvertForm,
               const conversion::TAppFactory& MakeApp);
