// The restructure entries over the rate-book application object: its folders and its
// database.
#include "backup/Restructure.h"
#include "platform/Exceptions.h"
#include "ratingmodel/RBApp.h"
#include "tables/Cbdb.h"

namespace {

// Creates the rate-book application and sets its preferences key. It then passes the application's
// data path, quote path and database to Run as a TRestructureEnv and returns Run's code unchanged.
template <class F>
THollimerAccessType WithApplication(F Run) {
    auto app = TKvyRateBookApp::Create();
    app->SetUserPreferencesKey("Tessar.Ini");
    TRestructureEnv env;
    env.DataPath = app->DataPath();
    env.QuotePath = app->QuotePath();
    env.DB = app->DB();
    return Run(env);
}

}  // namespace

THollimerAccessType Restructure(const std::string& Root, bool Force) {
    // Both entries differ only in the overload that the lambda forwards to. Capturing Root and
    // Force by reference holds because Run is called before WithApplication returns.
    return WithApplication([&](const TRestructureEnv& Env) { return Restructure(Root, Force, Env); });
}

THollimerAccessType RestructurePlus(const std::string& Root, bool Force) {
    return WithApplication([&](const TRestructureEnv& Env) { return RestructurePlus(Root, Force, Env); });
}
