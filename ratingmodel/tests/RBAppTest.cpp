// The rate-book application object: rate books after start-up, quote and user folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/FixedFolders.h"
#include "platform/tests/TestFolder.h"
#include "ratingmodel/RBApp.h"
#include "ratingmodel/tests/RatingFixture.h"

using namespace ratingtest;

namespace {

class RateBookApp : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own App/Data/ tree inside a temporary folder. Both program-folder
        // variables point at App/, so Data/ becomes the data folder.
        App = Dir.Path() + "App/";
        Data = App + "Data/";
        std::filesystem::create_directories(Data);
    }
    // Points the data folder at Folder through the preferences.
    void UseDataFolder(TKvyRateBookApp& app, const std::string& Folder) {
        // The preferences file goes into the Windows folder. Setting the preferences key
        // afterwards makes the application read it, which switches the data folder to Folder.
        std::ofstream(WindowsFolder() + "Tessar.Ini")
            << "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=" << Folder << "\n";
        app.SetUserPreferencesKey("Tessar.Ini");
    }
    TTestFolder Dir;
    std::string App, Data;
    TScopedEnv ProgramDir{"TESS_PROGRAM_DIR", nullptr};
};

TEST_F(RateBookApp, WithoutAQuoteFolderDefinitionEveryLineUsesTheQuoteFolder) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    std::vector<std::string> steps;
    // The callback collects the start-up progress messages, and the last one reported is the
    // settings load.
    auto app = TKvyRateBookApp::Create("", [&](const std::string& s) { steps.push_back(s); });
    EXPECT_EQ(steps.back(), "Load Application Settings...");
    ASSERT_NE(app->RateBookList(), nullptr);
    EXPECT_EQ(app->RateBookList()->DataPath(), Data);
    // Without a Books.st file, no rate books are listed and no plans are loaded.
    EXPECT_EQ(app->RatingPlans().GetCount(), 0);
    // Without a qtfolder.def file, the quote folder is the data folder itself, and so is every
    // line's quote path.
    EXPECT_EQ(app->QuotePath(), Data);
    for (int line = RateBookTypeFirst; line <= RateBookTypeLast; ++line) {
        EXPECT_EQ(app->GetRateBookQuotePath(static_cast<TRateBookType>(line)), Data);
        EXPECT_EQ(app->GetRateBookQuoteFolderName(static_cast<TRateBookType>(line)), "");
    }
    std::vector<std::string> paths{"kept"};
    // Both calls append to the list they are given. "kept" surviving alone shows that they add
    // nothing here and clear nothing.
    app->GetRateBookQuotePaths(paths);
    app->GetRateBookUserPaths(paths);
    EXPECT_EQ(paths, std::vector<std::string>{"kept"});
    // With no company table present, an unknown name comes back as an empty string.
    EXPECT_EQ(app->GetCompanyName(1), "");
}

TEST_F(RateBookApp, QuoteAndUserFoldersOfTheLinesInUse) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    // Homeowners in use in MA and CT, Personal Auto in CT only, Businessowners listed but
    // in use nowhere, Dwelling Fire in MA only.
    WriteText(
        Data + "Books.st",
        "[Books]\n1=2\n2=0\n3=3\n4=4\n[States]\n1=MA\n2=CT\n"
        "[MA]\nStatePath=%Relative%\\MA\\\nHomeownersInUse=1\nHomeowners=%Relative%\\Home\\\n"
        "BusinessownersInUse=0\nBusinessowners=%Relative%\\Bop\\\nDwellingFireInUse=1\nDwellingFire=%Relative%\\DFire\n"
        "[CT]\nHomeownersInUse=1\nHomeowners=%Relative%\\CTHome\nPersonalAutoInUse=1\nPersonalAuto=%Relative%"
        "\\CTAuto\\\n");
    const std::string maHome = Dir.Path() + "App/Data/MA/Home/";
    std::filesystem::create_directories(maHome + "User");
    std::filesystem::create_directories(Data + "CTHome/User");
    std::filesystem::create_directories(Data + "CTAuto");
    BuildTable(TRatingTableKind::PlanPro2, maHome, {{{"Desc", "MA Home"}, {"ID", 1}, {"Active", 1}}});
    BuildTable(TRatingTableKind::UserData, maHome + "User/", {});
    BuildTable(TRatingTableKind::PlanPro2, Data + "CTHome/", {{{"Desc", "CT Home"}, {"ID", 2}, {"Active", 1}}});
    BuildTable(TRatingTableKind::UserData, Data + "CTHome/User/", {});
    BuildTable(TRatingTableKind::PlanProf, Data + "CTAuto/", {{{"Desc", "CT Auto"}, {"ID", 3}, {"Active", true}}});
    // Dwelling Fire in MA gets an empty plan table.
    std::filesystem::create_directories(Data + "MA/DFire/User");
    BuildTable(TRatingTableKind::PlanPro2, Data + "MA/DFire/", {});
    BuildTable(TRatingTableKind::UserData, Data + "MA/DFire/User/", {});
    // With DistinctLobPaths on, Homeowners quotes go to Quotes/HOME/ and Personal Auto quotes to
    // Quotes/PAUTO/. The folder names come back in upper case.
    WriteText(Data + "qtfolder.def",
              "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\nHomeowners=%Relative%\\Home\\\n"
              "PersonalAuto=%Relative%\\PAuto\\\nBusinessowners=%Relative%\\PAuto\\\n");
    BuildTable(TRatingTableKind::Company, Data, {{{"ID", "5"}, {"NAME", "Granite Mutual"}}}, "Company.DBF");

    auto app = TKvyRateBookApp::Create();
    const std::string quotes = Data + "Quotes/";
    EXPECT_EQ(app->QuotePath(), quotes);
    EXPECT_EQ(app->RatingPlans().GetCount(), 4);  // Homeowners MA, CT; Personal Auto CT; Dwelling Fire MA
    EXPECT_EQ(app->GetCompanyName(5), "Granite Mutual");
    EXPECT_EQ(app->GetRateBookQuotePath(rtPersonalAuto), quotes + "PAUTO/");
    // The folder name has the same upper-case form as the path.
    EXPECT_EQ(app->GetRateBookQuoteFolderName(rtPersonalAuto), "PAUTO");
    // Umbrella has no entry in qtfolder.def, so it uses the main quote folder.
    EXPECT_EQ(app->GetRateBookQuotePath(rtPLUmbrella), quotes);
    // Dwelling Fire is also absent from qtfolder.def. Its folder name still comes from its
    // rate-book path, "DFire", while its quote path stays the main quote folder, as the list below
    // shows.
    EXPECT_EQ(app->GetRateBookQuoteFolderName(rtDwellingFire), "DFire");

    std::vector<std::string> quotePaths;
    app->GetRateBookQuotePaths(quotePaths);  // lines 0, 2 and 4; Businessowners is in use nowhere
    // The paths are ordered by line: Homeowners (0), Personal Auto (2), then Dwelling Fire (4)
    // with the main quote folder.
    EXPECT_EQ(quotePaths, (std::vector<std::string>{quotes + "HOME/", quotes + "PAUTO/", quotes}));

    std::vector<std::string> userPaths;
    app->GetRateBookUserPaths(userPaths);
    // CT before MA (state-table order); Homeowners counted once per state.
    EXPECT_EQ(userPaths, (std::vector<std::string>{Data + "CTHome/User/", Data + "CTAuto/User/", maHome + "User/",
                                                   Data + "MA/DFire/User/"}));

    // Rate-book messages reach the application log.
    app->InitiateAppLog();
    // OnAddAppLog returns a callable, and calling it is expected to append the text to the
    // application log list.
    app->RateBookList()->OnAddAppLog()("rate book note");
    ASSERT_NE(app->LogList(), nullptr);
    EXPECT_EQ(app->LogList()->back(), "rate book note");
}

TEST_F(RateBookApp, TheRateBooksFollowTheDataFolderAndKeepWhatTheyRead) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    const std::string other = Dir.Path() + "Other/";
    std::filesystem::create_directories(other);
    BuildTable(TRatingTableKind::Company, Data, {{{"ID", "5"}, {"NAME", "First"}}});
    // Each of the two data folders has its own company table with a different name for id 5.
    BuildTable(TRatingTableKind::Company, other, {{{"ID", "5"}, {"NAME", "Second"}}});
    auto app = TKvyRateBookApp::Create();
    EXPECT_EQ(app->GetCompanyName(5), "First");
    UseDataFolder(*app, other);
    // Switching folders through the preferences moves the rate-book list's data path as well.
    EXPECT_EQ(app->DataPath(), other);
    EXPECT_EQ(app->RateBookList()->DataPath(), other);
    // What the rate books read stays with them, the company table included.
    EXPECT_EQ(app->GetCompanyName(5), "First");
    // Setting the data path directly derives the user-data folder as Data + "User/".
    app->SetDataPath(Data);
    EXPECT_EQ(app->UserDataPath(), Data + "User/");
    EXPECT_EQ(app->GetCompanyName(5), "First");
}

}  // namespace
