// The checkout's scripts as a newcomer first meets them: each says how it is used, and
// the ones that make a device or run the demo refuse what they cannot use before they
// spend minutes on it.
#include <gtest/gtest.h>

#include "tests/programs/program_run.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace programs_test {
namespace {

// A script that went on to build, test or install instead of answering is stopped.
testing_support::ToolRun RunScript(const std::string& script, const std::string& args,
                                   const fs::path& work) {
    return testing_support::RunTool(
        "timeout -k 5 120 " + Quoted(testing_support::RepositoryFolder() / script), args, work);
}

// Each script answers --help with its usage and status 0, and refuses an option it does
// not know with status 2 and its usage line: `scripts/demo --help` ran the demo in a
// folder named "--help", `scripts/test --help` the whole suite.
TEST(ScriptsTest, EachScriptSaysHowItIsUsedAndRefusesAnUnknownOption) {
    testing_support::TempRoots temp;
    const struct {
        const char* script;
        const char* usage;  // the line its help shows how it is called by
    } scripts[] = {
        {"scripts/demo", "scripts/demo [DIR]"},
        {"scripts/make-device", "scripts/make-device [--town SEED,SIZE"},
        {"scripts/make-desktop", "scripts/make-desktop [--town SEED,SIZE"},
        {"scripts/setup-deps", "scripts/setup-deps [--bench]"},
        {"scripts/test", "scripts/test\n"},
        {"scripts/check-format", "scripts/check-format\n"},
        {".ci/run", ".ci/run\n"},
        {"bench/startup.sh", "bench/startup.sh [--vs REV] [RUNS]"},
        {"bench/region_chain.sh", "bench/region_chain.sh [SIZE [WORK]]"},
    };
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.script);
        testing_support::ToolRun run = RunScript(s.script, "--help", temp.base());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(s.usage), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        run = RunScript(s.script, "--no-such-option", temp.base());
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_NE(run.err.find("--no-such-option"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: " + std::string(s.script)), std::string::npos) << run.err;
    }
    // Nothing was made where they ran.
    EXPECT_FALSE(fs::exists(temp.base() / "--help"));
    EXPECT_FALSE(fs::exists(temp.base() / "--no-such-option"));
}

// An extract the disc maker cannot read fails make-device before the voice prompts,
// which take minutes, and leaves no root: it failed only after 138 s of them.
TEST(ScriptsTest, MakeDeviceRefusesABadExtractBeforeTheVoicePrompts) {
    testing_support::TempRoots temp;
    const fs::path extract = temp.base() / "notosm.osm";
    std::ofstream(extract) << "this is no OpenStreetMap extract\n";
    const fs::path root = temp.base() / "town-device";
    const testing_support::ToolRun run = RunScript(
        "scripts/make-device",
        "--preset debug --words all --osm " + Quoted(extract) + " " + Quoted(root), temp.base());
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("make-device: failed: discmaker"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(extract.string()), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("voice prompts"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(root));
}

// The demo refuses a folder that holds files no demo made, naming them, before it
// builds anything: a registry devroot had written there was refused unnamed.
TEST(ScriptsTest, TheDemoNamesTheFilesThatAreNotItsOwn) {
    testing_support::TempRoots temp;
    const fs::path out = temp.base() / "demo";
    fs::create_directories(out / "device");
    std::ofstream(out / ".pathlume-demo");
    std::ofstream(out / ".pl-registry");
    testing_support::ToolRun run = RunScript("scripts/demo", Quoted(out), temp.base());
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(out.string() + " holds files no demo made: .pl-registry"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");

    fs::remove(out / ".pathlume-demo");
    run = RunScript("scripts/demo", Quoted(out), temp.base());
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("no earlier demo's output"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(".pl-registry"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(out / ".pl-registry"));
}

}  // namespace
}  // namespace programs_test
