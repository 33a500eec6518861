/*
 * Runs the cleanup, then runs the conversion only when the cleanup returned true and no failure
 * was tallied, and turns the tally into the exit status.
 */
#include "conversion/FenwarkRun.h"

#include "appshell/TsProgramRun.h"
#include "conversion/CleanDatabaseU.h"
#include "conversion/ConversionLock.h"

int RunFenwark(ISplash& Splash, IProgressWindow& CleanupForm, IProgressWindow& ConvertForm,
               const conversion::TAppFactory& MakeApp) {
    TFailureTally failures;
    // Both steps hold the agency's conversion lock, without a gap between them.
    conversion::TConversionSession session;
    int removed = 0;
    const bool convert = CleanDatabase(Splash, CleanupForm, MakeApp, &removed);
    // A cleanup that returned true but reported a failure still stops the conversion, because the
    // tally is checked here as well.
    if (convert && failures.Failures() == 0) ConvertDatabase(Splash, ConvertForm, MakeApp, removed);
    return failures.Failures() == 0 ? 0 : 1;
}
