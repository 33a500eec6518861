// The restructure entries over the rate-book application object: its folders and its
// database.
#include "backup/Restructure.h"
#include "platform/Exceptions.h"
#include "ratingmodel/RBApp.h"
#include "tables/Cbdb.h"

namespace {

template <class F>
THollimerAccessType WithApplication(bool WorkFolder, F Run) {
    auto app = TKvyRateBookApp::Create();
    app->SetUserPreferencesKey("Tessar.Ini");
    TRestructureEnv env;
    env.DataPath = app->DataPath();
    env.QuotePath = app->QuotePath();
    env.DB = app->DB();
    if (WorkFolder) env.WorkFolder = GetRestructureFolder();
    return Run(env);
}

}  // namespace

THollimerAccessType Restructure(const std::string& Root, bool Force) {
    return WithApplication(false, [&](const TRestructureEnv& Env) { return Restructure(Root, Force, Env); });
}

THollimerAccessType RestructurePlus(const std::string& Root, bool Force) {
    return WithApplication(true, [&](const TRestructureEnv& Env) { return RestructurePlus(Root, Force, Env); });
}
