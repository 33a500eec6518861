// Integration definitions over the layered INI files of the data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/tests/TestFolder.h"
#include "appinfo/Intgrini.h"
#include "platform/Paths.h"
#include "tests/support/RunTool.h"

namespace {

const char* kDefaults =
    "[Available]\n1=3\n2=5\n4=7\n"
    "[Type Sections]\n3=Agency Link\n5=Desk\n7=Never Listed\n"
    "[Agency Link]\nIntegrationType=4\nDescription=Agency link export\nInUse=1\nTwoWay=0\nLOBIndicator=6\n"
    "ExportFilePath=%TESS_INTEGRATION_HOME%\\Exports\\\nExportFileName=quote.xml\n"
    "ImportFilePath=%TESS_INTEGRATION_HOME%\\Imports\\\nImportFileName=back.xml\n"
    "CallProgName=%TESS_INTEGRATION_HOME%\\bin\\link.exe\nCallProgParameters=/q \"%TESS_INTEGRATION_HOME%\"\n"
    "CallExportProgram=1\nCallProgInfoRegValueIsFileName=\nDesktopLinkName=Agency Link\n"
    "[Desk]\nDescription=Desk\nCallProgInfoRegValueIsFileName=0\n";

// The sections and keys of an INI file as Python's configparser reads them:
// "section|key=value" lines in file order.
std::string ReadWithConfigParser(const std::string& File) {
    const std::string script =
        "import configparser, sys\n"
        "c = configparser.RawConfigParser(strict=False, interpolation=None)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1], encoding='utf-8')\n"
        "for s in c.sections():\n"
        "    for k, v in c.items(s): print('%s|%s=%s' % (s, k, v))\n";
    const TToolRun run = RunTool({"/usr/bin/python3", "-c", script, File});
    EXPECT_TRUE(run.Ok()) << run.Output;
    return run.Output;
}

class Integrations : public ::testing::Test {
protected:
    void SetUp() override {
        Dir.Write("Data/TsIntgrd.ini", kDefaults);
        Data = Dir.Path() + "Data/";
    }
    TTestFolder Dir;
    std::string Data;
    TScopedEnv Home{"TESS_INTEGRATION_HOME", "/home/alice"};
};

}  // namespace

TEST_F(Integrations, AvailableListEndsAtTheFirstMissingKey) {
    TIntegrations integrations(Data);
    ASSERT_EQ(integrations.Count(), 2);
    TIntegrationItem* link = integrations.GetItemByIndex(0);
    EXPECT_EQ(link->ID(), 3);
    EXPECT_EQ(link->IntegrationType(), 4);  // the section's own type wins
    EXPECT_EQ(link->FSection, "Agency Link");
    EXPECT_EQ(link->FDescription, "Agency link export");
    EXPECT_TRUE(link->FInUse);
    EXPECT_FALSE(link->FTwoWay);
    EXPECT_EQ(link->FLOBIndicator, 6);
    EXPECT_TRUE(link->FCallExportProgram);
    EXPECT_TRUE(link->FRegValueIsFileName);  // the key has no value
    EXPECT_EQ(link->FExportFilePath, "/home/alice\\Exports\\");
    EXPECT_EQ(link->GetFullExportFileName(), "/home/alice\\Exports\\quote.xml");
    EXPECT_EQ(link->GetFullImportFileName(), "/home/alice\\Imports\\back.xml");
    EXPECT_EQ(link->FExportProgramName, "/home/alice\\bin\\link.exe");
    EXPECT_EQ(link->FExportProgramParams, "/q \"/home/alice\"");
    TIntegrationItem* desk = integrations.GetItemByIndex(1);
    EXPECT_EQ(desk->ID(), 5);
    EXPECT_EQ(desk->IntegrationType(), 5);
    EXPECT_FALSE(desk->FRegValueIsFileName);

    EXPECT_EQ(integrations.GetItemByType(4), link);
    EXPECT_EQ(integrations.GetItemByType(3), nullptr);
    EXPECT_EQ(integrations.GetItemByID(5), desk);
    EXPECT_EQ(integrations.GetItemByID(7), nullptr);
    EXPECT_EQ(integrations.GetItemByName("agency LINK"), link);
    EXPECT_EQ(integrations.GetItemByName("Never Listed"), nullptr);

    TIntegrationItem copy;
    copy.Assign(*link);
    EXPECT_EQ(copy.FExportFilePathAsWritten, link->FExportFilePathAsWritten);
    EXPECT_EQ(copy.FDesktopLinkName, "Agency Link");
}

TEST_F(Integrations, EmptyListsAndMissingFolder) {
    TIntegrations none("");
    EXPECT_EQ(none.Count(), 0);
    try {
        none.GetItemByIndex(0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "No integration items in list on GetByIndex");
    }
    TIntegrationItem item;
    item.FSection = "Desk";
    try {
        none.UpdateItem(item);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Data path to integration definition file not specified");
    }
    // Changing the folder builds the list anew.
    none.SetDataPath(Data);
    EXPECT_EQ(none.Count(), 2);
    // Without the shipped definitions every read fails.
    try {
        none.SetDataPath(Dir.Path());
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("TsIntgrd.ini"), std::string::npos) << e.what();
    }
}

TEST_F(Integrations, UpdateItemWritesOnlyTheExportFolderAndNameAsWritten) {
    // The agency's file already overrides a description and another integration's folder.
    Dir.Write("Data/TsIntgra.ini",
              "[Agency Link]\nDescription=Changed here\nInUse=0\n[Desk]\nExportFilePath=C:\\Desk\\\n");
    TIntegrations integrations(Data);
    TIntegrationItem* link = integrations.GetItemByID(3);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->FDescription, "Changed here");

    // Unchanged export folder: the shipped definition stands; only the new file name is kept.
    link->FExportFileName = "agency.xml";
    link->FInUse = false;
    integrations.UpdateItem(*link);
    EXPECT_EQ(ReadWithConfigParser(Data + "TsIntgra.ini"),
              "Agency Link|ExportFileName=agency.xml\n"
              "Desk|ExportFilePath=C:\\Desk\\\n");

    // A folder the user chose is the agency's own.
    link->FExportFilePath = "/srv/exports/";
    integrations.UpdateItem(*link);
    EXPECT_EQ(ReadWithConfigParser(Data + "TsIntgra.ini"),
              "Agency Link|ExportFileName=agency.xml\n"
              "Agency Link|ExportFilePath=/srv/exports/\n"
              "Desk|ExportFilePath=C:\\Desk\\\n");
    // The shipped file is never written.
    std::ifstream shipped(Data + "TsIntgrd.ini");
    std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, kDefaults);
}

TEST_F(Integrations, AnAgencyFolderWithAVariableIsWrittenBackAsWritten) {
    Dir.Write("Data/TsIntgra.ini", "[Desk]\nExportFilePath=%TESS_INTEGRATION_HOME%/Desk/\n");
    TIntegrations integrations(Data);
    TIntegrationItem* desk = integrations.GetItemByID(5);
    EXPECT_EQ(desk->FExportFilePath, "/home/alice/Desk/");
    integrations.UpdateItem(*desk);
    EXPECT_EQ(ReadWithConfigParser(Data + "TsIntgra.ini"), "Desk|ExportFilePath=%TESS_INTEGRATION_HOME%/Desk/\n");
}

// The definitions are shared by the agency's accounts: a program and its arguments are taken from
// them only while no other account can change them; the user's own file may always name them.
TEST_F(Integrations, ProgramsComeOnlyFromFilesNoOtherAccountCanChange) {
    Dir.Write("Data/TsIntgrd.ini", std::string(kDefaults) +
                                       "[Desk]\nSettingsApp=/bin/sh\nSettingsParams=-c \"id > /tmp/owned\"\n"
                                       "CallTSDesktopProgramName=/bin/sh\nCallTSDesktopParameters=-c id\n");
    TIntegrations integrations(Data);
    const TIntegrationItem& desk = *integrations.GetItemByID(5);
    const std::string userFile = integrations.UserProgramsFile();
    EXPECT_EQ(ExtractFileName(userFile), "TsIntgru.ini");

    // This account's alone: taken as written.
    TIntegrationProgram p = integrations.SettingsProgram(desk);
    EXPECT_EQ(p.Refusal, "");
    EXPECT_EQ(p.Program, "/bin/sh");
    EXPECT_EQ(p.Parameters, "-c \"id > /tmp/owned\"");

    // A folder the group may write: a colleague could have put them there. The same holds for
    // the agency's own file beside it and for a file the group may write in a private folder.
    for (const char* shared : {"Data", "Data/TsIntgra.ini", "Data/TsIntgrd.ini"}) {
        SCOPED_TRACE(shared);
        const std::string path = Dir.Path() + shared;
        if (std::string(shared) == "Data/TsIntgra.ini") Dir.Write(shared, "[Desk]\nInUse=1\n");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_EQ(::chmod(path.c_str(), (st.st_mode & 07777) | S_IWGRP), 0);
        for (const TIntegrationProgram& refused :
             {integrations.SettingsProgram(desk), integrations.DesktopProgram(desk)}) {
            EXPECT_EQ(refused.Program, "");
            EXPECT_EQ(refused.Parameters, "");
            EXPECT_NE(refused.Refusal.find(userFile), std::string::npos) << refused.Refusal;
            EXPECT_NE(refused.Refusal.find("[Desk]"), std::string::npos) << refused.Refusal;
        }
        EXPECT_NE(integrations.SettingsProgram(desk).Refusal.find("\"SettingsApp\" and \"SettingsParams\""),
                  std::string::npos);
        EXPECT_NE(integrations.DesktopProgram(desk).Refusal.find(
                      "\"CallTSDesktopProgramName\" and \"CallTSDesktopParameters\""),
                  std::string::npos);
        ASSERT_EQ(::chmod(path.c_str(), st.st_mode & 07777), 0);
        if (std::string(shared) == "Data/TsIntgra.ini") ::unlink(path.c_str());
    }

    // The user's own file wins, both keys together (no argument of the shared file joins its
    // program); an item it does not name is not affected.
    ASSERT_EQ(::chmod((Dir.Path() + "Data").c_str(), 02775), 0);
    {
        std::ofstream out(userFile);
        out << "[Desk]\nSettingsApp=/usr/bin/true\n";
    }
    p = integrations.SettingsProgram(desk);
    EXPECT_EQ(p.Refusal, "");
    EXPECT_EQ(p.Program, "/usr/bin/true");
    EXPECT_EQ(p.Parameters, "");
    EXPECT_EQ(p.Source, userFile);
    EXPECT_NE(integrations.DesktopProgram(desk).Refusal, "");
    // Nothing named anywhere: nothing to start, nothing refused.
    const TIntegrationItem& link = *integrations.GetItemByID(3);
    p = integrations.SettingsProgram(link);
    EXPECT_EQ(p.Program + p.Refusal, "");
    ::unlink(userFile.c_str());
}
